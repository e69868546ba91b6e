#include "Crypto.h"

#include "OpenSsl.h"

#include <cstring>

#include <memory>

namespace qv::crypto {

namespace {
const EVP_MD* md(Digest kind)
{
    switch (kind) {
    case Digest::MD5:
        return ossl().EVP_md5();
    case Digest::SHA1:
        return ossl().EVP_sha1();
    case Digest::SHA256:
        return ossl().EVP_sha256();
    case Digest::SHA512:
        return ossl().EVP_sha512();
    }
    return ossl().EVP_sha256();
}
} // namespace

QByteArray digest(Digest kind, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (ossl().EVP_Digest(data.constData(), size_t(data.size()), out, &len, md(kind), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(len));
}

QByteArray hmac(Digest kind, const QByteArray& key, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ossl().HMAC(md(kind), key.constData(), int(key.size()),
                     reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out,
                     &len))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(len));
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    if (count > 0 && ossl().RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        return {};
    return out;
}

QByteArray pbkdf2(Digest kind, const QByteArray& password, const QByteArray& salt, int rounds, int keyLength)
{
    if (keyLength <= 0 || rounds <= 0)
        return {};
    QByteArray out(keyLength, '\0');
    if (ossl().PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                 reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                 rounds, md(kind), keyLength,
                                 reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

namespace {
QByteArray aes256Cbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    if (key.size() != 32 || iv.size() != 16)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(openssl::Crypto::EVP_CIPHER_CTX_free)> ctx(
        ossl().EVP_CIPHER_CTX_new(), ossl().EVP_CIPHER_CTX_free);
    if (!ctx)
        return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (ossl().EVP_CipherInit_ex(ctx.get(), ossl().EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        return {};
    QByteArray out(input.size() + 16, '\0');
    int len = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (ossl().EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.constData()),
                                int(input.size())) != 1)
        return {};
    total = len;
    if (ossl().EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1)
        return {};
    total += len;
    out.resize(total);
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

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && ossl().CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

void wipe(void* data, size_t size)
{
    // Without loading OpenSSL for it: secrets are wiped on the window's
    // thread too, at every start.
    if (data && size)
        ::explicit_bzero(data, size);
}

} // namespace qv::crypto
