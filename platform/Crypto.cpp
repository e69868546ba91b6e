#include "Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <memory>

namespace qv::crypto {

namespace {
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
    if (!HMAC(md(kind), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
              size_t(data.size()), out, &len))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(len));
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        return {};
    return out;
}

QByteArray pbkdf2(Digest kind, const QByteArray& password, const QByteArray& salt, int rounds, int keyLength)
{
    if (keyLength <= 0 || rounds <= 0)
        return {};
    QByteArray out(keyLength, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), rounds, md(kind),
                          keyLength, reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

namespace {
QByteArray aes256Cbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    if (key.size() != 32 || iv.size() != 16)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        return {};
    QByteArray out(input.size() + 16, '\0');
    int len = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size())) != 1)
        return {};
    total = len;
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1)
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
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace qv::crypto
