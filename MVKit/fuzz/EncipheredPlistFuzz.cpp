// The enciphered property-list reader (the credentials resource). The first
// byte chooses: even, the rest is a property list that the target enciphers
// as the resource is made (PKCS #1 v1.5 blocks signed with the private key)
// and reads back with the public key, so the list parser and the block
// joining see the input; odd, the rest is handed over as enciphered bytes.
#include <MVKit/MVCrypter.h>
#include <MVKit/MVLog.h>
#include <testing/fuzz/FuzzSupport.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace {

EVP_PKEY* g_key = nullptr;
MVCrypter* g_private = nullptr;
MVCrypter* g_public = nullptr;

QByteArray der(EVP_PKEY* key, bool publicPart)
{
    unsigned char* buf = nullptr;
    int len = 0;
    if (publicPart) {
        len = i2d_PUBKEY(key, &buf);
    } else {
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
        len = i2d_PKCS8_PRIV_KEY_INFO(p8, &buf);
        PKCS8_PRIV_KEY_INFO_free(p8);
    }
    QByteArray out(reinterpret_cast<char*>(buf), len);
    OPENSSL_free(buf);
    return out;
}

QByteArray encipher(const QByteArray& plain)
{
    const int k = EVP_PKEY_get_size(g_key);
    const int chunk = k - 11;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(g_key, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY_sign_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    QByteArray out;
    for (qsizetype off = 0; off < plain.size(); off += chunk) {
        const QByteArray part = plain.mid(off, chunk);
        QByteArray block(k, Qt::Uninitialized);
        size_t outLen = size_t(k);
        if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(block.data()), &outLen,
                          reinterpret_cast<const unsigned char*>(part.constData()), size_t(part.size())) <= 0)
            return {};
        out.append(block.constData(), qsizetype(outLen));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    MVSetLogLevel(0);
    g_key = EVP_RSA_gen(512); // small: the target enciphers every input
    const QByteArray privateDer = der(g_key, false);
    const QByteArray publicDer = der(g_key, true);
    g_private = MVCrypterNewWithData(privateDer.constData(), uint32_t(privateDer.size()), 0);
    g_public = MVCrypterNewWithData(publicDer.constData(), uint32_t(publicDer.size()), 1);
    if (!g_key || !g_private || !g_public) {
        std::fprintf(stderr, "no key for the enciphered reader\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest = qv::fuzz::bytes(data + 1, size - 1);
    int type = -1;
    qv::Error error;
    if (data[0] % 2 == 0) {
        const QByteArray enciphered = encipher(rest);
        delete MVCCreateDecryptedPropertyListFromData(g_public, &enciphered, &type, &error);
    } else {
        delete MVCCreateDecryptedPropertyListFromData(g_private, &rest, &type, &error);
        delete MVCreateDecryptedDataFromData(g_public, &rest, &error);
    }
    return 0;
}
