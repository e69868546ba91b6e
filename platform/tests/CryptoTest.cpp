#include <platform/Crypto.h>

#include <gtest/gtest.h>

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
