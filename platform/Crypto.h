#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <functional>

typedef struct evp_pkey_st EVP_PKEY;

// Digests, HMAC, random bytes, signatures, the RSA key of enciphered
// resources and the TLS trust check through OpenSSL's EVP interface: the one
// crypto library of the code base, and the one place that calls it. Results
// are raw bytes.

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

// A digest over data given in pieces (a file read in blocks).
class DigestStream
{
public:
    explicit DigestStream(Digest kind);
    ~DigestStream();
    DigestStream(const DigestStream&) = delete;
    DigestStream& operator=(const DigestStream&) = delete;

    void update(const void* data, size_t size);
    // The digest of everything given; empty when a step failed.
    QByteArray finish();

private:
    void* m_context = nullptr; // EVP_MD_CTX
    bool m_ok = false;
};

// Ed25519 signatures. A public key is its 32 raw bytes; a private key is PEM
// (PKCS #8).
bool ed25519Verify(const QByteArray& rawPublicKey, const QByteArray& message, const QByteArray& signature);
// The raw public key of the private key; empty when it is no Ed25519 private key.
QByteArray ed25519PublicKey(const QByteArray& privateKeyPem);
// Empty when it is no Ed25519 private key or signing failed.
QByteArray ed25519Sign(const QByteArray& privateKeyPem, const QByteArray& message);

// An RSA key for whole blocks with PKCS #1 v1.5 padding: a private key
// decrypts them, a public key recovers what its private key enciphered.
class RsaKey
{
public:
    RsaKey() = default;
    ~RsaKey();
    RsaKey(RsaKey&& other) noexcept;
    RsaKey& operator=(RsaKey&& other) noexcept;

    // From DER or PEM (a PEM key with a pass phrase does not import): a
    // private key, or a public key (SubjectPublicKeyInfo or PKCS #1). A null
    // key, with OpenSSL's reason, when it does not import.
    static RsaKey import(const unsigned char* bytes, size_t length, bool isPrivate, QString* why);

    bool isNull() const { return m_key == nullptr; }
    // Hands the key over to a caller that frees it with EVP_PKEY_free; the
    // key is null then.
    EVP_PKEY* release();
    // The key's block size in bytes.
    int blockSize() const;
    // Sets the key up for decryptBlock(); false with OpenSSL's reason.
    bool prepare(QString* why);
    // One block of blockSize() bytes into out (blockSize() bytes of room):
    // its length, or -1 with OpenSSL's reason.
    qsizetype decryptBlock(const unsigned char* block, unsigned char* out, QString* why) const;

private:
    void* m_key = nullptr;     // EVP_PKEY
    void* m_context = nullptr; // EVP_PKEY_CTX, once prepared
    bool m_private = false;
};

// Overwrites a secret with zeros in a way the compiler keeps.
void wipe(void* data, size_t size);

// OpenSSL keeps its state to the end of the process instead of freeing it
// at exit, under transfers still running then. Set as the program loads;
// called again before a library that sets OpenSSL up itself (libcurl).
void keepToTheEnd();

// For a TLS connection's context (libssl's SSL_CTX, as libcurl hands it
// over): once OpenSSL's own verification of the server's chain passed,
// check(chain: DER certificates, the server's first) decides; false fails
// the handshake. check outlives the connection.
void askAfterVerifying(void* sslContext, const std::function<bool(const QList<QByteArray>&)>* check);

// Compares in time that depends on the length only (MACs).
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace qv::crypto
