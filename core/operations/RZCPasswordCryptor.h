#pragma once

#include <platform/Error.h>

#include <QByteArray>
#include <QString>

// The published password-based data format, version 3: a two-byte header
// (version 3, options 1), the encryption-key salt (8 bytes), the HMAC-key
// salt (8 bytes), the IV (16 bytes), the AES-256-CBC/PKCS#7 ciphertext and
// an HMAC-SHA256 of everything before it. Both keys come from the
// password's UTF-8 bytes through PBKDF2-HMAC-SHA1, 10,000 rounds. Other
// programs read and write the same bytes, so the layout stays as it is.
// Any thread.
namespace RZCPasswordCryptor {

inline const QString ErrorDomain = QStringLiteral("RZCPasswordCryptorErrorDomain");
enum ErrorCode : int {
    UnknownHeader = 1,  // too short, or not version 3 with a password
    HMACMismatch = 2,   // wrong password or changed bytes
    DecryptFailed = 3,  // the ciphertext does not decrypt (padding)
    EncryptFailed = 4,  // key derivation, randomness or the cipher failed
};

inline constexpr int kRounds = 10000;
inline constexpr int kSaltSize = 8;
inline constexpr int kIVSize = 16;
inline constexpr int kHMACSize = 32;
inline constexpr int kHeaderSize = 2 + kSaltSize + kSaltSize + kIVSize;

// With fresh random salts and IV. Null with an error on failure.
QByteArray encryptData(const QByteArray& plaintext, const QString& password, qv::Error* error = nullptr);
// With the given salts and IV (the format's test vectors).
QByteArray encryptData(const QByteArray& plaintext, const QString& password, const QByteArray& encryptionSalt,
                       const QByteArray& hmacSalt, const QByteArray& iv, qv::Error* error = nullptr);
// The HMAC is checked before anything is decrypted. Null with an error on
// failure; the empty plaintext is a non-null empty array.
QByteArray decryptData(const QByteArray& data, const QString& password, qv::Error* error = nullptr);

} // namespace RZCPasswordCryptor
