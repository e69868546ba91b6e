// The mirror's token encryption against the published vectors of the format.
#include <core/operations/RZCPasswordCryptor.h>

#include <QFile>
#include <QList>
#include <QMap>
#include <gtest/gtest.h>

namespace {

// One record of the vector file. The hex fields are already decoded to bytes, while the password
// stays text because the cryptor takes it as such.
struct Vector
{
    QString title, password;
    QByteArray encSalt, hmacSalt, iv, plaintext, ciphertext;
};

// Takes its text by value so that the spaces between byte groups can be removed from the copy. A
// missing field arrives as an empty string and gives an empty array.
QByteArray hex(QString text)
{
    text.remove(QLatin1Char(' '));
    return QByteArray::fromHex(text.toLatin1());
}

QList<Vector> loadVectors()
{
    QFile file(QStringLiteral(QV_TEST_SOURCE_DIR "/data/cryptor/password-v3.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<Vector> out;
    QMap<QString, QString> fields;
    // Closes one record. Without a title nothing is added, so repeated blank lines make no empty
    // vectors; the fields are cleared in any case, so no value leaks into the next record.
    const auto flush = [&] {
        if (fields.contains(QStringLiteral("title")))
            out.append({fields.value("title"), fields.value("password"), hex(fields.value("enc_salt_hex")),
                        hex(fields.value("hmac_salt_hex")), hex(fields.value("iv_hex")),
                        hex(fields.value("plaintext_hex")), hex(fields.value("ciphertext_hex"))});
        fields.clear();
    };
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        if (line.trimmed().isEmpty()) {
            flush();
            continue;
        }
        // Only the first colon separates name and value, so a value may itself contain colons.
        const int colon = line.indexOf(QLatin1Char(':'));
        fields.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // The last record may end with the file instead of a blank line. If it was already closed,
    // this adds nothing.
    flush();
    return out;
}

} // namespace

TEST(PasswordCryptor, EncryptsAndDecryptsThePublishedVectors)
{
    const QList<Vector> vectors = loadVectors();
    // Also catches a file that could not be read, where the loop would otherwise pass without
    // checking anything.
    ASSERT_EQ(vectors.size(), 5);
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.title.toStdString());
        qv::Error error;
        // Passing in the salts and the IV makes the result repeatable, so it can be compared byte
        // for byte.
        EXPECT_EQ(RZCPasswordCryptor::encryptData(v.plaintext, v.password, v.encSalt, v.hmacSalt, v.iv, &error).toHex(),
                  v.ciphertext.toHex());
        const QByteArray plain = RZCPasswordCryptor::decryptData(v.ciphertext, v.password, &error);
        // Failure is a null array; an empty but non-null one is a valid plaintext.
        EXPECT_FALSE(plain.isNull()) << error.description().toStdString();
        EXPECT_EQ(plain.toHex(), v.plaintext.toHex());
    }
}

TEST(PasswordCryptor, RefusesEveryChangedByteAndTheWrongPassword)
{
    const Vector v = loadVectors().at(3);
    // Header, salts, IV, ciphertext and the HMAC itself are all covered.
    for (int i = 0; i < v.ciphertext.size(); ++i) {
        QByteArray tampered = v.ciphertext;
        // Flips the lowest bit, so the byte is sure to change whatever its value was.
        tampered[i] = char(tampered.at(i) ^ 0x01);
        qv::Error error;
        EXPECT_TRUE(RZCPasswordCryptor::decryptData(tampered, v.password, &error).isNull()) << "byte " << i;
        EXPECT_TRUE(error.isValid());
    }
    qv::Error error;
    EXPECT_TRUE(RZCPasswordCryptor::decryptData(v.ciphertext, QStringLiteral("otherpassword"), &error).isNull());
    EXPECT_EQ(error.code(), RZCPasswordCryptor::HMACMismatch);
    // A message cut to 40 bytes is reported as an unknown header, although its first bytes are
    // intact.
    EXPECT_TRUE(RZCPasswordCryptor::decryptData(v.ciphertext.left(40), v.password, &error).isNull());
    EXPECT_EQ(error.code(), RZCPasswordCryptor::UnknownHeader);
    EXPECT_TRUE(RZCPasswordCryptor::decryptData(QByteArray(), v.password, &error).isNull());
}

TEST(PasswordCryptor, FreshSaltsAndIVEachTime)
{
    const QByteArray token = "v^1.1#i^1#r^1#f^0#p^3#t^Ul4xMF8w";
    const QByteArray a = RZCPasswordCryptor::encryptData(token, QStringLiteral("buyer1X7#q"));
    const QByteArray b = RZCPasswordCryptor::encryptData(token, QStringLiteral("buyer1X7#q"));
    ASSERT_FALSE(a.isNull());
    // After the two header bytes come two salts of 8 bytes and an IV of 16, hence 32 bytes from
    // offset 2.
    EXPECT_NE(a.mid(2, 32), b.mid(2, 32));
    EXPECT_EQ(a.at(0), 3);
    EXPECT_EQ(a.at(1), 1);
    EXPECT_EQ(RZCPasswordCryptor::decryptData(a, QStringLiteral("buyer1X7#q")), token);
    EXPECT_FALSE(a.contains(token));
}
