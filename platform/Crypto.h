#pragma once

#include <QByteArray>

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

} // namespace qv::crypto
