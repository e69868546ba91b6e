#pragma once

#include <QByteArray>
#include <cstddef>

// Digests, HMAC and random bytes through OpenSSL's EVP interface: the one
// crypto library of the code base. Results are raw bytes.
namespace qv::crypto {

enum class Digest { MD5, SHA1, SHA256, SHA512 };

QByteArray digest(Digest kind, const QByteArray& data);
QByteArray hmac(Digest kind, const QByteArray& key, const QByteArray& data);

inline QByteArray md5(const QByteArray& d) { return digest(Digest::MD5, d); }
inline QByteArray sha1(const QByteArray& d) { return digest(Digest::SHA1, d); }
inline QByteArray sha256(const QByteArray& d) { return digest(Digest::SHA256, d); }
inline QByteArray sha512(const QByteArray& d) { return digest(Digest::SHA512, d); }
inline QByteArray hmacSha512(const QByteArray& key, const QByteArray& d) { return hmac(Digest::SHA512, key, d); }

// Cryptographically strong random bytes (empty on failure).
QByteArray randomBytes(int count);

// PBKDF2 with HMAC of the digest: keyLength bytes (empty on failure).
QByteArray pbkdf2(Digest kind, const QByteArray& password, const QByteArray& salt, int rounds, int keyLength);

// AES-256 in CBC mode with PKCS#7 padding; key 32 bytes, iv 16 bytes. Null
// on failure (wrong sizes, bad padding on decryption).
QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext);
QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& ciphertext);

// Overwrites a secret with zeros in a way the compiler keeps.
void wipe(void* data, size_t size);

// Compares in time that depends on the length only (MACs).
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace qv::crypto
