/*
 * Turns a plaintext into one password-protected byte block and back, keeping no state between
 * calls. Encryption draws random salts and an IV, then hands them to the overload that derives two
 * keys, encrypts and appends a MAC over all the bytes before it. Decryption cuts the same layout
 * at fixed offsets and checks the MAC before it touches the ciphertext. Failures leave through one
 * helper.
 */
#include "RZCPasswordCryptor.h"

#include <platform/Crypto.h>

namespace RZCPasswordCryptor {

namespace {
constexpr char kVersion = 3;
constexpr char kOptionsPassword = 1;

// Called once per salt, so one password gives separate encryption and HMAC keys. AES-256 needs
// exactly 32 key bytes.
QByteArray keyFor(const QString& password, const QByteArray& salt)
{
    return qv::crypto::pbkdf2(qv::crypto::Digest::SHA1, password.toUtf8(), salt, kRounds, 32);
}

// Returns the null array itself, so a caller can fail in one statement; without an error pointer
// the details are dropped.
QByteArray fail(qv::Error* error, int code, const QString& text)
{
    if (error)
        *error = qv::Error::withDescription(ErrorDomain, code, text);
    return QByteArray();
}
} // namespace

QByteArray encryptData(const QByteArray& plaintext, const QString& password, qv::Error* error)
{
    const QByteArray encryptionSalt = qv::crypto::randomBytes(kSaltSize);
    const QByteArray hmacSalt = qv::crypto::randomBytes(kSaltSize);
    const QByteArray iv = qv::crypto::randomBytes(kIVSize);
    if (encryptionSalt.size() != kSaltSize || hmacSalt.size() != kSaltSize || iv.size() != kIVSize)
        return fail(error, EncryptFailed, QStringLiteral("No random bytes for the encryption"));
    return encryptData(plaintext, password, encryptionSalt, hmacSalt, iv, error);
}

QByteArray encryptData(const QByteArray& plaintext, const QString& password, const QByteArray& encryptionSalt,
                       const QByteArray& hmacSalt, const QByteArray& iv, qv::Error* error)
{
    // Decryption finds fields by offset alone, so a 7-byte salt would shift everything after it.
    if (encryptionSalt.size() != kSaltSize || hmacSalt.size() != kSaltSize || iv.size() != kIVSize)
        return fail(error, EncryptFailed, QStringLiteral("Wrong salt or IV size"));
    const QByteArray encryptionKey = keyFor(password, encryptionSalt);
    const QByteArray hmacKey = keyFor(password, hmacSalt);
    if (encryptionKey.isEmpty() || hmacKey.isEmpty())
        return fail(error, EncryptFailed, QStringLiteral("Key derivation failed"));
    const QByteArray ciphertext = qv::crypto::aes256CbcEncrypt(encryptionKey, iv, plaintext);
    if (ciphertext.isNull())
        return fail(error, EncryptFailed, QStringLiteral("Encryption failed"));
    QByteArray out;
    out.reserve(kHeaderSize + ciphertext.size() + kHMACSize);
    out.append(kVersion).append(kOptionsPassword).append(encryptionSalt).append(hmacSalt).append(iv);
    out.append(ciphertext);
    // The MAC is taken before it is appended. A 5-byte plaintext pads to 16: 34 + 16 = 50 bytes
    // are authenticated, 82 returned.
    out.append(qv::crypto::hmac(qv::crypto::Digest::SHA256, hmacKey, out));
    return out;
}

// The shortest accepted input is 34 + 16 + 32 = 82 bytes. Size is tested first, which keeps at(0)
// and at(1) in range.
QByteArray decryptData(const QByteArray& data, const QString& password, qv::Error* error)
{
    // At least one cipher block: PKCS#7 always pads.
    if (data.size() < kHeaderSize + 16 + kHMACSize || data.at(0) != kVersion || data.at(1) != kOptionsPassword)
        return fail(error, UnknownHeader, QStringLiteral("Unknown header of the encrypted data"));
    // The salts start at bytes 2 and 10, the IV at 18, the ciphertext at 34.
    const QByteArray encryptionSalt = data.mid(2, kSaltSize);
    const QByteArray hmacSalt = data.mid(2 + kSaltSize, kSaltSize);
    const QByteArray iv = data.mid(2 + 2 * kSaltSize, kIVSize);
    const QByteArray signedPart = data.left(data.size() - kHMACSize);
    const QByteArray hmacKey = keyFor(password, hmacSalt);
    const QByteArray mac = qv::crypto::hmac(qv::crypto::Digest::SHA256, hmacKey, signedPart);
    if (hmacKey.isEmpty() || !qv::crypto::constantTimeEquals(mac, data.right(kHMACSize)))
        return fail(error, HMACMismatch, QStringLiteral("The HMAC of the encrypted data does not match"));
    // Derived only after the MAC matches, so a wrong password costs one PBKDF2 run instead of two.
    const QByteArray encryptionKey = keyFor(password, encryptionSalt);
    const QByteArray plaintext =
        qv::crypto::aes256CbcDecrypt(encryptionKey, iv, signedPart.mid(kHeaderSize));
    // Tests null, not empty, because an encrypted empty plaintext is a valid result.
    if (plaintext.isNull())
        return fail(error, DecryptFailed, QStringLiteral("The encrypted data could not be decrypted"));
    return plaintext;
}

} // namespace RZCPasswordCryptor
