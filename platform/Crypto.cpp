/*
 * Wraps OpenSSL in calls over QByteArray, and hooks a caller's trust check into TLS handshakes.
 * The one-shot functions keep nothing between calls and report failure as an empty result or
 * false. Two classes hold an OpenSSL context across calls and free it in their destructors: a
 * DigestStream is constructed, updated and finished once, and an RsaKey is imported, prepared and
 * then used block by block. Private helpers choose the digest, run both directions of AES and read
 * keys.
 */
#include "Crypto.h"

#include <QList>
#include <QtGlobal>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace qv::crypto {

namespace {

// Transfers run on operations' threads, which may still be inside OpenSSL
// (libcurl's set-up, a handshake) when the process exits; OpenSSL's own
// clean-up at exit would free its state under them. The memory goes with
// the process anyway. Set as the program loads, before OpenSSL's first use.
void keepOpenSslToTheEnd()
{
    keepToTheEnd();
}
Q_CONSTRUCTOR_FUNCTION(keepOpenSslToTheEnd)

using TrustCheck = std::function<bool(const QList<QByteArray>&)>;

// OpenSSL's own verification first; only a chain that passed it is shown to
// the trust check.
int verifyThenAsk(X509_STORE_CTX* store, void* user)
{
    const auto* check = static_cast<const TrustCheck*>(user);
    const int verified = X509_verify_cert(store);
    // 1 is success; 0 and negative values are failures whose reason is already in the store, so
    // they go back unchanged.
    if (verified != 1)
        return verified;
    QList<QByteArray> chain;
    // Borrowed from the store, so it is not freed here; the server's certificate comes first.
    STACK_OF(X509)* certificates = X509_STORE_CTX_get0_chain(store);
    for (int i = 0; certificates && i < sk_X509_num(certificates); ++i) {
        X509* certificate = sk_X509_value(certificates, i);
        // With no output buffer the call only measures the encoding.
        const int length = i2d_X509(certificate, nullptr);
        if (length <= 0)
            continue;
        QByteArray der(length, Qt::Uninitialized);
        // i2d_X509 moves the pointer it is given past what it wrote, so it gets a separate
        // variable.
        auto* out = reinterpret_cast<unsigned char*>(der.data());
        i2d_X509(certificate, &out);
        chain.append(der);
    }
    if ((*check)(chain))
        return 1;
    // The verification that passed left no error in the store; without this the refusal would
    // carry no reason.
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// The returned objects belong to OpenSSL and are not freed. The last return covers a value outside
// the enumerators.
const EVP_MD* md(Digest kind)
{
    switch (kind) {
    case Digest::MD5:
        return EVP_md5();
    case Digest::SHA1:
        return EVP_sha1();
    case Digest::SHA256:
        return EVP_sha256();
    case Digest::SHA512:
        return EVP_sha512();
    }
    return EVP_sha256();
}
} // namespace

// Even empty data has a digest of full length (32 bytes for SHA256), so an empty result can only
// mean failure.
QByteArray digest(Digest kind, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &len, md(kind), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(len));
}

QByteArray hmac(Digest kind, const QByteArray& key, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(md(kind), key.constData(), int(key.size()),
                     reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out,
                     &len))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(len));
}

// A count of 0 gives an empty array without asking OpenSSL. A caller that wants bytes must check
// for an empty result, the only sign of failure.
QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        return {};
    return out;
}

// keyLength need not match the digest's size: 40 bytes with SHA256 are one whole 32-byte block and
// the first 8 bytes of a second. The same inputs give the same key.
QByteArray pbkdf2(Digest kind, const QByteArray& password, const QByteArray& salt, int rounds, int keyLength)
{
    if (keyLength <= 0 || rounds <= 0)
        return {};
    QByteArray out(keyLength, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                 reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                 rounds, md(kind), keyLength,
                                 reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

namespace {
// Both directions share this code; EVP takes the direction as a flag. A null result means failure,
// an empty one a success without bytes.
QByteArray aes256Cbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    // EVP reads 32 and 16 bytes through bare pointers, so a shorter array would be read past its
    // end.
    if (key.size() != 32 || iv.size() != 16)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(
        EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        return {};
    // Padding adds 1 to 16 bytes: 5 bytes of input become 16, and 16 become 32. One extra block is
    // therefore always room enough.
    QByteArray out(input.size() + 16, '\0');
    int len = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.constData()),
                                int(input.size())) != 1)
        return {};
    total = len;
    // When encrypting this writes the last, padded block. When decrypting it checks and strips the
    // padding, so a wrong key or an incomplete ciphertext usually fails here.
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1)
        return {};
    total += len;
    out.resize(total);
    // Null stands for failure, so a success that ended with no bytes must not be null. A 16-byte
    // ciphertext holding padding alone deciphers to this.
    if (out.isNull())
        out = QByteArray("");
    return out;
}
} // namespace

QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext)
{
    return aes256Cbc(true, key, iv, plaintext);
}

QByteArray aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& ciphertext)
{
    return aes256Cbc(false, key, iv, ciphertext);
}

// Different sizes answer at once; for equal sizes CRYPTO_memcmp goes through every byte, wherever
// the first difference is. Two empty arrays compare equal, and hmac() returns an empty one on
// failure.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// m_ok records whether every step so far worked, so a failed set-up turns the later calls into
// no-ops and finish() into an empty result.
DigestStream::DigestStream(Digest kind) : m_context(EVP_MD_CTX_new())
{
    m_ok = m_context && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), md(kind), nullptr) == 1;
}

DigestStream::~DigestStream()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
}

void DigestStream::update(const void* data, size_t size)
{
    // Once false, m_ok stays false and the context is not touched again.
    m_ok = m_ok && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, size) == 1;
}

QByteArray DigestStream::finish()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!m_ok || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), out, &len) != 1)
        return {};
    // A finished context takes no more data: later updates are ignored and a second finish()
    // returns an empty array.
    m_ok = false;
    return QByteArray(reinterpret_cast<const char*>(out), int(len));
}

namespace {

struct PKeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Null when the text holds no readable private key or one of another kind.
PKey ed25519PrivateKey(const QByteArray& pem)
{
    // The BIO reads from the array's own memory without a copy, so pem has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    if (!bio)
        return nullptr;
    PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // The PEM reader takes any key type, an RSA key for instance, so the type is checked
    // separately.
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

// A raw key that is not 32 bytes long gives no key object, and a malformed signature fails like a
// wrong one: both come out as false. The digest argument is null because Ed25519 does its own
// hashing.
bool ed25519Verify(const QByteArray& rawPublicKey, const QByteArray& message, const QByteArray& signature)
{
    PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(rawPublicKey), size_t(rawPublicKey.size())));
    MdCtx ctx(EVP_MD_CTX_new());
    return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), bytes(signature), size_t(signature.size()), bytes(message),
                            size_t(message.size())) == 1;
}

QByteArray ed25519PublicKey(const QByteArray& privateKeyPem)
{
    const PKey key = ed25519PrivateKey(privateKeyPem);
    if (!key)
        return {};
    QByteArray raw(32, '\0');
    // Goes in as the room available and comes back as the number of bytes written.
    size_t len = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &len) != 1 ||
        len != 32)
        return {};
    return raw;
}

// Signs in two calls: the first, without a buffer, only asks for the length, and the second writes
// the signature. Ed25519 takes the whole message at once, so there is no update step.
QByteArray ed25519Sign(const QByteArray& privateKeyPem, const QByteArray& message)
{
    const PKey key = ed25519PrivateKey(privateKeyPem);
    MdCtx ctx(EVP_MD_CTX_new());
    size_t len = 0;
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, bytes(message), size_t(message.size())) != 1)
        return {};
    QByteArray signature(int(len), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &len, bytes(message),
                       size_t(message.size())) != 1)
        return {};
    signature.truncate(int(len));
    return signature;
}

namespace {

// Never asks for a pass phrase: an enciphered key file simply does not import.
int noPassphrase(char*, int, int, void*)
{
    // A length of 0 means that there is no pass phrase. With no callback given, OpenSSL would use
    // its own, which asks at the terminal.
    return 0;
}

QString opensslReason()
{
    // Takes the oldest entry of this thread's error queue; the rest is then dropped, so that a
    // later failure does not report leftovers of this one.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return QStringLiteral("unknown reason");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// Text that starts with a PEM header is read as PEM, everything else as DER. The caller owns the
// key returned; null means that no form matched.
EVP_PKEY* importKey(const unsigned char* bytes, long length, bool isPrivate)
{
    EVP_PKEY* key = nullptr;
    // The length is tested first, so memcmp never reads beyond a short input.
    const bool pem = length > 10 && std::memcmp(bytes, "-----BEGIN", 10) == 0;
    if (pem) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes, int(length)), BIO_free);
        if (bio)
            key = isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassphrase, nullptr)
                            : PEM_read_bio_PUBKEY(bio.get(), nullptr, &noPassphrase, nullptr);
        return key;
    }
    const unsigned char* p = bytes;
    if (isPrivate)
        return d2i_AutoPrivateKey(nullptr, &p, length);
    // SubjectPublicKeyInfo is tried first, then the bare PKCS #1 form. The first attempt may move
    // p, so it is set back. It also leaves an error in the queue even when the second succeeds,
    // which import() clears.
    key = d2i_PUBKEY(nullptr, &p, length);
    if (!key) {
        p = bytes;
        key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length);
    }
    return key;
}

} // namespace

// Both calls accept null, so a moved-from, released or never imported key needs no special case.
RsaKey::~RsaKey()
{
    EVP_PKEY_CTX_free(static_cast<EVP_PKEY_CTX*>(m_context));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

// The source is left with null pointers, so each handle is freed once.
RsaKey::RsaKey(RsaKey&& other) noexcept
    : m_key(std::exchange(other.m_key, nullptr)), m_context(std::exchange(other.m_context, nullptr)),
      m_private(other.m_private)
{
}

RsaKey& RsaKey::operator=(RsaKey&& other) noexcept
{
    if (this != &other) {
        // Takes over the old handles and frees them at the end of this block. Without the test for
        // self-assignment, the key would be freed here and lost.
        RsaKey gone(std::move(*this));
        m_key = std::exchange(other.m_key, nullptr);
        m_context = std::exchange(other.m_context, nullptr);
        m_private = other.m_private;
    }
    return *this;
}

// Writes to why only on failure; why may be null.
RsaKey RsaKey::import(const unsigned char* bytes, size_t length, bool isPrivate, QString* why)
{
    RsaKey key;
    key.m_private = isPrivate;
    key.m_key = importKey(bytes, long(length), isPrivate);
    if (!key.m_key) {
        if (why)
            *why = opensslReason();
        return key;
    }
    ERR_clear_error();
    return key;
}

// The context goes too, since it was set up for a key this object no longer has. Afterwards
// prepare() answers "no key".
EVP_PKEY* RsaKey::release()
{
    EVP_PKEY_CTX_free(static_cast<EVP_PKEY_CTX*>(std::exchange(m_context, nullptr)));
    return static_cast<EVP_PKEY*>(std::exchange(m_key, nullptr));
}

int RsaKey::blockSize() const
{
    // For RSA this is the size of the modulus: 256 bytes for a 2048-bit key.
    return m_key ? EVP_PKEY_get_size(static_cast<const EVP_PKEY*>(m_key)) : 0;
}

// Must succeed before decryptBlock(). It may be called again: the context is kept and only
// initialised anew.
bool RsaKey::prepare(QString* why)
{
    if (!m_key) {
        if (why)
            *why = QStringLiteral("no key");
        return false;
    }
    if (!m_context)
        m_context = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(m_key), nullptr);
    auto* ctx = static_cast<EVP_PKEY_CTX*>(m_context);
    // The padding can be set only once the operation is chosen, so the initialisation comes first.
    // Failures may be 0 or negative, hence the comparison with <= 0.
    if (!ctx || (m_private ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_verify_recover_init(ctx)) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0) {
        if (why)
            *why = opensslReason();
        return false;
    }
    return true;
}

// Although const, it works through the shared context, so one key serves one thread at a time.
// With a 2048-bit key, 256 bytes go in and at most 245 come out, as the padding takes at least 11.
qsizetype RsaKey::decryptBlock(const unsigned char* block, unsigned char* out, QString* why) const
{
    auto* ctx = static_cast<EVP_PKEY_CTX*>(m_context);
    const size_t size = size_t(blockSize());
    size_t outLength = size;
    const int ok = !ctx           ? 0
                   : m_private    ? EVP_PKEY_decrypt(ctx, out, &outLength, block, size)
                                  : EVP_PKEY_verify_recover(ctx, out, &outLength, block, size);
    if (ok <= 0) {
        if (why)
            *why = ctx ? opensslReason() : QStringLiteral("the key was not set up");
        return -1;
    }
    return qsizetype(outLength);
}

void keepToTheEnd()
{
    // The flag counts only if it comes before OpenSSL registers its exit handler; repeating the
    // call later does no harm.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

void askAfterVerifying(void* sslContext, const std::function<bool(const QList<QByteArray>&)>* check)
{
    // The callback replaces OpenSSL's verification, which is why verifyThenAsk runs that itself.
    // Only the pointer to check is stored; the cast fits it to the void pointer, and verifyThenAsk
    // reads it as const again.
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), verifyThenAsk,
                                     const_cast<std::function<bool(const QList<QByteArray>&)>*>(check));
}

void wipe(void* data, size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

} // namespace qv::crypto
