#include <platform/Crypto.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv::crypto;

TEST(Crypto, KnownDigestsAndHmac)
{
    struct Case
    {
        Digest kind;
        QByteArray data;
        const char* hex;
    } cases[] = {
        {Digest::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Digest::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Digest::SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digest(c.kind, c.data).toHex(), QByteArray(c.hex));
    // RFC 4231 test case 2.
    EXPECT_EQ(hmacSha512("Jefe", "what do ya want for nothing?").toHex(),
              QByteArray("164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdc"
                         "aeab1a34d4a6b4b636e070a38bce737"));
    EXPECT_EQ(randomBytes(32).size(), 32);
    EXPECT_NE(randomBytes(16), randomBytes(16));
}

TEST(Crypto, WipeZeroesTheBytes)
{
    QByteArray secret("hunter2 and more");
    wipe(secret.data(), size_t(secret.size()));
    EXPECT_EQ(secret, QByteArray(16, '\0'));
    wipe(nullptr, 0);
    wipe(secret.data(), 0);
}

TEST(Crypto, ADigestInPiecesIsTheDigestOfTheWhole)
{
    const QByteArray data = QByteArray("The quick brown fox jumps over the lazy dog").repeated(300);
    for (Digest kind : {Digest::MD5, Digest::SHA1, Digest::SHA256, Digest::SHA512}) {
        for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(data.size())}) {
            SCOPED_TRACE(piece);
            DigestStream stream(kind);
            for (qsizetype at = 0; at < data.size(); at += qsizetype(piece))
                stream.update(data.constData() + at, std::min(piece, size_t(data.size() - at)));
            EXPECT_EQ(stream.finish(), digest(kind, data));
        }
    }
}

// RFC 8032, 7.1, test 1 (the empty message).
TEST(Crypto, Ed25519SignsAndVerifiesTheStandardVector)
{
    const QByteArray seed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const QByteArray pem = "-----BEGIN PRIVATE KEY-----\n" +
                           (QByteArray::fromHex("302e020100300506032b657004220420") + seed).toBase64() +
                           "\n-----END PRIVATE KEY-----\n";
    const QByteArray publicKey =
        QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray signature =
        QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                            "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_EQ(ed25519PublicKey(pem), publicKey);
    EXPECT_EQ(ed25519Sign(pem, QByteArray()), signature);
    EXPECT_TRUE(ed25519Verify(publicKey, QByteArray(), signature));
    QByteArray altered = signature;
    altered[5] = char(altered[5] ^ 1);
    EXPECT_FALSE(ed25519Verify(publicKey, QByteArray(), altered));
    EXPECT_FALSE(ed25519Verify(publicKey, "x", signature));
    EXPECT_FALSE(ed25519Verify(publicKey.left(31), QByteArray(), signature));
    // No key, or not an Ed25519 one.
    EXPECT_TRUE(ed25519PublicKey("not a key").isEmpty());
    EXPECT_TRUE(ed25519Sign("not a key", "x").isEmpty());
}
