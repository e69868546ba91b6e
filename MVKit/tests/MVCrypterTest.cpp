/*
 * Enciphers known content with OpenSSL directly and expects the crypter to give the same content
 * back, as a property list, as text or as raw bytes. The helpers make an RSA key, export it as DER
 * and encipher block by block; a crypter built from that DER then reads the result from memory or
 * from a file in the temp home. The failure tests vary the key, the cipher text and the list
 * inside, and look at result, type and error together. Objects returned by the create functions
 * belong to the caller, so the tests hold them in unique_ptr. The hex helpers are tested at the
 * end without keys or files.
 */
#include <MVKit/MVCrypter.h>
#include <MVKit/MVHexExtension.h>
#include <platform/Assert.h>
#include <platform/AtomicFile.h>
#include <platform/PropertyList.h>
#include <testing/PropertyListSamples.h>
#include <testing/TempHome.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// An EVP_PKEY is an opaque, reference-counted C object, so it has to be released through its own
// function and not with delete.
struct KeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// MVCrypterFree raises on a null pointer, as NullArgumentsRaise shows. unique_ptr calls its
// deleter for non-null pointers only, so an empty Crypter can still be destroyed.
struct CrypterFree
{
    void operator()(MVCrypter* c) const { MVCrypterFree(c); }
};
using Crypter = std::unique_ptr<MVCrypter, CrypterFree>;

// A throw-away key made for the test; nothing is kept on disk but the temp home.
Key generateKey()
{
    // 512 bits give blocks of 64 bytes with at most 53 plain bytes in each, so even a small
    // property list spans several blocks.
    return Key(EVP_RSA_gen(512));
}

QByteArray pkcs8Der(EVP_PKEY* key)
{
    // This returns a new structure that the caller owns, apart from the key itself, hence the
    // separate free below.
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
    unsigned char* buf = nullptr;
    // With a null buffer pointer OpenSSL allocates the output. QByteArray copies it, and the
    // original must then go back through OPENSSL_free.
    const int len = i2d_PKCS8_PRIV_KEY_INFO(p8, &buf);
    QByteArray out(reinterpret_cast<char*>(buf), len);
    OPENSSL_free(buf);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return out;
}

QByteArray publicDer(EVP_PKEY* key)
{
    unsigned char* buf = nullptr;
    // This writes the public half with its algorithm identifier (SubjectPublicKeyInfo), under the
    // same buffer ownership as above.
    const int len = i2d_PUBKEY(key, &buf);
    QByteArray out(reinterpret_cast<char*>(buf), len);
    OPENSSL_free(buf);
    return out;
}

// Enciphers as the resource was made: PKCS #1 v1.5 over blocks of at most
// key size - 11 bytes. With the private key the blocks are signature-padded,
// for readers holding the public key.
QByteArray encipher(EVP_PKEY* key, const QByteArray& plain, bool withPrivateKey = false)
{
    const int k = EVP_PKEY_get_size(key);
    // For the 512-bit key k is 64 and chunk is 53, so 120 plain bytes split into 53, 53 and 14 and
    // become 192 enciphered bytes.
    const int chunk = k - 11;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // No digest is set for signing, so the raw bytes are padded as they are and the public key can
    // recover them.
    EXPECT_GT(withPrivateKey ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_encrypt_init(ctx), 0);
    EXPECT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 0);
    QByteArray out;
    for (qsizetype off = 0; off < plain.size(); off += chunk) {
        const QByteArray part = plain.mid(off, chunk);
        QByteArray block(k, Qt::Uninitialized);
        // The length goes in as the room available and comes back as the bytes written, so it is
        // set afresh for every block.
        size_t outLen = size_t(k);
        const auto* in = reinterpret_cast<const unsigned char*>(part.constData());
        auto* o = reinterpret_cast<unsigned char*>(block.data());
        const int ok = withPrivateKey ? EVP_PKEY_sign(ctx, o, &outLen, in, size_t(part.size()))
                                      : EVP_PKEY_encrypt(ctx, o, &outLen, in, size_t(part.size()));
        EXPECT_GT(ok, 0);
        out.append(block.constData(), qsizetype(outLen));
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// The nested list makes the comparison cover a container inside the map as well as plain strings.
const QVariantMap kCredentials{
    {QStringLiteral("devID"), QStringLiteral("dev-1234")},
    {QStringLiteral("appID"), QStringLiteral("Quorvane-app-5678")},
    {QStringLiteral("certID"), QStringLiteral("cert-9abc")},
    {QStringLiteral("scopes"), QVariantList{QStringLiteral("https://api.example/oauth/scope/a"),
                                            QStringLiteral("https://api.example/oauth/scope/b")}},
};

class MVCrypterTest : public qv::test::HomeTest
{
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        // Tests reuse a name such as credentials.data within one run and rely on the later write
        // replacing the earlier content.
        const QString path = home.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(qv::writeFileAtomically(path, bytes));
        return path;
    }
};

} // namespace

TEST_F(MVCrypterTest, DecryptsAPropertyListResourceInBothFormats)
{
    Key key = generateKey();
    ASSERT_TRUE(key);
    const QByteArray der = pkcs8Der(key.get());
    // The last argument tells the key forms apart: 0 goes with a private key in PKCS #8 form, 1
    // with a public key.
    Crypter crypter(MVCrypterNewWithData(der.constData(), uint32_t(der.size()), 0));

    for (auto format : {qv::PropertyList::Format::Xml, qv::PropertyList::Format::Binary}) {
        const QByteArray plain = qv::PropertyList::toData(kCredentials, format);
        const QByteArray enciphered = encipher(key.get(), plain);
        ASSERT_GT(enciphered.size(), 64); // several blocks
        const QString path = write(QStringLiteral("credentials.data"), enciphered);

        // Starting from -1, which is no type these tests expect, shows whether the call has set
        // the type.
        int type = -1;
        qv::Error error;
        // The encoded name is a temporary that lives until the end of the full expression, so its
        // pointer stays valid during the call.
        std::unique_ptr<QVariant> list(
            MVCCreateDecryptedPropertyList(crypter.get(), QFile::encodeName(path).constData(), &type, &error));
        ASSERT_TRUE(list) << error.description().toStdString();
        EXPECT_EQ(type, QMetaType::QVariantMap);
        EXPECT_EQ(list->toMap(), kCredentials);

        // This form stops after decryption, so the bytes must equal the serialized list and not
        // the parsed one.
        std::unique_ptr<QByteArray> data(MVCreateDecryptedDataFromData(crypter.get(), &enciphered));
        ASSERT_TRUE(data);
        EXPECT_EQ(*data, plain);
    }

    // The key may also come from a file the user points the setting at.
    const QString keyPath = write(QStringLiteral("key.der"), der);
    Crypter fromFile(MVCrypterNew(QFile::encodeName(keyPath).constData(), 0));
    ASSERT_TRUE(fromFile);
    // The crypter keeps the bytes of the key file unchanged, so they compare equal to the DER that
    // was written.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fromFile->keyBytes), qsizetype(fromFile->keyLength)), der);
    // The copied key has its own owner: imported releases it separately from the crypter it came
    // from.
    Key imported(MVCrypterCopyKey(fromFile.get()));
    EXPECT_TRUE(imported);
    // An unreadable path gives a null pointer, whereas a null path raises an assertion.
    EXPECT_FALSE(MVCrypterNew(QFile::encodeName(home.path() + QStringLiteral("/none.der")).constData(), 0));
}

TEST_F(MVCrypterTest, DecryptsTextAndPublicKeyResources)
{
    Key key = generateKey();
    // The text starts with a UTF-8 byte order mark, which must be gone from the result, and holds
    // letters that take two bytes each.
    const QByteArray text = QByteArray("\xEF\xBB\xBF") + QStringLiteral("Grüße aus dem Lager").toUtf8();
    const QByteArray der = pkcs8Der(key.get());
    Crypter crypter(MVCrypterNewWithData(der.constData(), uint32_t(der.size()), 0));
    const QString path = write(QStringLiteral("text.data"), encipher(key.get(), text));
    std::unique_ptr<QString> s(MVCCreateDecryptedStringFromFileAtPath(crypter.get(), QFile::encodeName(path).constData()));
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, QStringLiteral("Grüße aus dem Lager"));

    const QByteArray pub = publicDer(key.get());
    Crypter publicCrypter(MVCrypterNewWithData(pub.constData(), uint32_t(pub.size()), 1));
    // Enciphered with the private key, this is the form a crypter holding the public key can read.
    const QByteArray signedForm = encipher(key.get(), QByteArray("public readers"), true);
    std::unique_ptr<QByteArray> plain(MVCreateDecryptedDataFromData(publicCrypter.get(), &signedForm));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, QByteArray("public readers"));
}

TEST_F(MVCrypterTest, BadKeysAndDataGiveAnErrorAndTheProcessGoesOn)
{
    Key key = generateKey();
    Key other = generateKey();
    const QByteArray enciphered = encipher(key.get(), qv::PropertyList::toData(kCredentials, qv::PropertyList::Format::Binary));
    const QByteArray otherDer = pkcs8Der(other.get());
    const QByteArray goodDer = pkcs8Der(key.get());
    // Long enough to be passed as a key, but with no DER structure to parse.
    const QByteArray garbage("this is no key at all, just some bytes");

    struct Case
    {
        const char* name;
        QByteArray key;
        QByteArray data;
        // An empty message means that the error text is not checked for that case.
        QString message;
    };
    // Each case spoils one thing. The 64 bytes of x have the length of exactly one block, so a
    // length check cannot reject them, while the cut data is no longer a multiple of 64.
    const std::vector<Case> cases = {
        {"not a key", garbage, enciphered, QStringLiteral("Couldn't load crypt key")},
        {"cut key", goodDer.left(goodDer.size() / 2), enciphered, QStringLiteral("Couldn't load crypt key")},
        {"other key", otherDer, enciphered, QString()},
        {"cut data", goodDer, enciphered.left(enciphered.size() - 5), QString()},
        {"flipped data", goodDer, [&] { QByteArray d = enciphered; d[3] = char(d[3] ^ 0x40); return d; }(), QString()},
        {"plain data", goodDer, QByteArray(64, 'x'), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crypter crypter(MVCrypterNewWithData(c.key.constData(), uint32_t(c.key.size()), 0));
        int type = -1;
        qv::Error error;
        // The error object goes to this call, so an unusable key has to be reported here and not
        // when the crypter is built.
        std::unique_ptr<QVariant> list(MVCCreateDecryptedPropertyListFromData(crypter.get(), &c.data, &type, &error));
        // Some OpenSSL releases answer bad PKCS #1 v1.5 padding with made-up bytes instead of an
        // error. The check therefore asks that the credentials do not come back, and demands an
        // error when there is no list.
        EXPECT_FALSE(list && list->metaType().id() == QMetaType::QVariantMap && list->toMap() == kCredentials);
        if (!list) {
            EXPECT_TRUE(error);
            EXPECT_EQ(type, -1);
        }
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
    }

    Crypter crypter(MVCrypterNewWithData(goodDer.constData(), uint32_t(goodDer.size()), 0));
    int type = -1;
    // The error argument is left out here; a missing file must still give no list and leave the
    // type alone.
    EXPECT_FALSE(std::unique_ptr<QVariant>(MVCCreateDecryptedPropertyList(
        crypter.get(), QFile::encodeName(home.path() + QStringLiteral("/missing")).constData(), &type)));
    EXPECT_EQ(type, -1);
}

TEST_F(MVCrypterTest, EncipheredListWithANulInAStringOrKeyGivesAnError)
{
    Key key = generateKey();
    const QByteArray der = pkcs8Der(key.get());
    Crypter crypter(MVCrypterNewWithData(der.constData(), uint32_t(der.size()), 0));
    const auto sound = qv::test::propertyListsWithNul('-');
    const auto faulty = qv::test::propertyListsWithNul();
    // Both sample lists are walked by one index, so they must hold the same cases in the same
    // order.
    for (size_t i = 0; i < faulty.size(); ++i) {
        SCOPED_TRACE(faulty[i].first);
        const QByteArray good = encipher(key.get(), sound[i].second);
        // The dash samples have to decrypt and parse, which shows that the failure below comes
        // from the NUL. The type pointer may be null.
        std::unique_ptr<QVariant> list(MVCCreateDecryptedPropertyListFromData(crypter.get(), &good, nullptr));
        EXPECT_TRUE(list && list->isValid());

        const QString path = write(QStringLiteral("credentials.data"), encipher(key.get(), faulty[i].second));
        int type = -1;
        qv::Error error;
        list.reset(MVCCreateDecryptedPropertyList(crypter.get(), QFile::encodeName(path).constData(), &type, &error));
        EXPECT_FALSE(list);
        EXPECT_EQ(type, -1);
        // The parser's own message has to reach the caller through the crypter unchanged.
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("The property list holds a string or key with a NUL character."));
    }
}

TEST(MVCrypter, NullArgumentsRaise)
{
    // Each lambda has a type of its own, so std::function is needed to keep them in one table.
    const std::vector<std::pair<std::function<void()>, const char*>> cases = {
        {[] { MVCrypterNew(nullptr, 0); }, "Invalid parameter not satisfying: NULL != path"},
        {[] { MVCrypterNewWithData(nullptr, 3, 0); }, "Invalid parameter not satisfying: NULL != data"},
        {[] { MVCrypterFree(nullptr); }, "Invalid parameter not satisfying: NULL != crypter"},
        {[] { QString* out = nullptr; MVHexExtension::scanAllHexCharactersIntoString(QStringLiteral("ab"), out); },
         "Invalid parameter not satisfying: NULL != stringValue"},
        {[] { MVHexExtension::valueForHexCharacter(QLatin1Char('g')); }, "non hex character in valueForHexCharacter()"},
    };
    for (const auto& [call, text] : cases) {
        try {
            call();
            // Reached when the call returns normally; the expected path leaves through the catch
            // below.
            ADD_FAILURE() << "no assertion for " << text;
        } catch (const qv::AssertionFailure& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
}

TEST(MVHexExtension, ConvertsAndCleans)
{
    using namespace MVHexExtension;
    EXPECT_EQ(dataWithHexString(QStringLiteral("DE AD be:ef")), QByteArray("\xDE\xAD\xBE\xEF"));
    // Three digits do not pair up, so the whole result is empty instead of holding one byte.
    EXPECT_TRUE(dataWithHexString(QStringLiteral("abc")).isEmpty());
    EXPECT_TRUE(dataWithHexString(QStringLiteral("xyz-+")).isEmpty());
    // The explicit length is needed because the literal starts with a NUL, where a length taken
    // from the text would be 0.
    EXPECT_EQ(hexString(QByteArray("\x00\x0F\xFF", 3)), QStringLiteral("000fff"));
    EXPECT_EQ(hexString(QByteArray()), QString(""));

    // The old content shows that a scan without a match clears the output and does not just return
    // false.
    QString out = QStringLiteral("stale");
    EXPECT_FALSE(scanAllCharactersFromSet(QStringLiteral("xyz"), QStringLiteral("ab"), &out));
    EXPECT_EQ(out, QString(""));
    // Matching runs are joined: a, b and ab become abab.
    EXPECT_TRUE(scanAllCharactersFromSet(QStringLiteral("a-b--ab!"), QStringLiteral("ab"), &out));
    EXPECT_EQ(out, QStringLiteral("abab"));

    EXPECT_EQ(cleanString(QStringLiteral(" a\tb\r\nc d\n")), QStringLiteral("abcd"));
    // Unlike cleanString, this keeps the space and drops just the line ends.
    EXPECT_EQ(stringByRemovingCarriageReturnAndLineFeed(QStringLiteral("a b\r\nc")), QStringLiteral("a bc"));
    const QString text = QStringLiteral(" x\ty\n");
    std::unique_ptr<QString> clean(MVCreateCleanString(&text));
    // This variant removes the space and the tab but keeps the line feed.
    EXPECT_EQ(*clean, QStringLiteral("xy\n"));
}
