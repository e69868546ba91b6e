#include "MVCrypter.h"

#include <platform/Assert.h>
#include <platform/Crypto.h>
#include <platform/OpenSsl.h>
#include <platform/PropertyList.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct KeyFree
{
    void operator()(EVP_PKEY* k) const { qv::ossl().EVP_PKEY_free(k); }
};
struct CtxFree
{
    void operator()(EVP_PKEY_CTX* c) const { qv::ossl().EVP_PKEY_CTX_free(c); }
};
struct BioFree
{
    void operator()(BIO* b) const { qv::ossl().BIO_free(b); }
};

// Never asks for a pass phrase: an enciphered key file simply does not import.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

QString opensslReason()
{
    const unsigned long code = qv::ossl().ERR_get_error();
    qv::ossl().ERR_clear_error();
    if (!code)
        return QStringLiteral("unknown reason");
    char text[256];
    qv::ossl().ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

qv::Error kitError(const QString& text)
{
    return qv::Error::withDescription(MVKitErrorDomain, 0, text);
}

QString pathString(const char* path)
{
    return QFile::decodeName(path);
}

EVP_PKEY* importKey(const unsigned char* bytes, long length, bool isPrivate)
{
    EVP_PKEY* key = nullptr;
    const bool pem = length > 10 && std::memcmp(bytes, "-----BEGIN", 10) == 0;
    if (pem) {
        std::unique_ptr<BIO, BioFree> bio(qv::ossl().BIO_new_mem_buf(bytes, int(length)));
        if (bio)
            key = isPrivate ? qv::ossl().PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassphrase, nullptr)
                            : qv::ossl().PEM_read_bio_PUBKEY(bio.get(), nullptr, &noPassphrase, nullptr);
        return key;
    }
    const unsigned char* p = bytes;
    if (isPrivate)
        return qv::ossl().d2i_AutoPrivateKey(nullptr, &p, length);
    key = qv::ossl().d2i_PUBKEY(nullptr, &p, length);
    if (!key) {
        p = bytes;
        key = qv::ossl().d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length);
    }
    return key;
}

} // namespace

extern "C" {

MVCrypter* MVCrypterNew(const char* path, int32_t kind)
{
    QV_ASSERT_PARAM(path, "NULL != path");
    std::unique_ptr<QByteArray> data(mvCreateDataFromFile(path));
    if (!data || data->size() > qsizetype(UINT32_MAX))
        return nullptr;
    MVCrypter* c = MVCrypterNewWithData(data->constData(), uint32_t(data->size()), kind);
    qv::crypto::wipe(data->data(), size_t(data->size()));
    return c;
}

MVCrypter* MVCrypterNewWithData(const void* data, uint32_t length, int32_t kind)
{
    QV_ASSERT_PARAM(data, "NULL != data");
    auto* c = new MVCrypter;
    c->kind = kind;
    c->keyLength = length;
    c->keyBytes = new unsigned char[length ? length : 1];
    if (length)
        std::memcpy(c->keyBytes, data, length);
    return c;
}

void MVCrypterFree(MVCrypter* crypter)
{
    QV_ASSERT_PARAM(crypter, "NULL != crypter");
    if (crypter->keyBytes && crypter->keyLength)
        qv::crypto::wipe(crypter->keyBytes, size_t(crypter->keyLength));
    delete[] crypter->keyBytes;
    delete crypter;
}

EVP_PKEY* MVCrypterCopyKey(const MVCrypter* crypter)
{
    QV_ASSERT_PARAM(crypter, "NULL != crypter");
    if (!crypter->keyBytes || crypter->keyLength == 0 || crypter->keyLength > 1u << 20) {
        std::fprintf(stderr, "key import failed (no key material)\n");
        return nullptr;
    }
    EVP_PKEY* key = importKey(crypter->keyBytes, long(crypter->keyLength), crypter->kind == 0);
    if (!key) {
        std::fprintf(stderr, "key import failed (%s)\n", qPrintable(opensslReason()));
        return nullptr;
    }
    qv::ossl().ERR_clear_error();
    return key;
}

QByteArray* mvCreateDataFromFile(const char* path)
{
    if (!path)
        return nullptr;
    const QString p = pathString(path);
    const QFileInfo info(p);
    if (!info.exists() || !info.isFile())
        return nullptr;
    QFile file(p);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        return nullptr;
    }
    auto* data = new QByteArray(file.readAll());
    if (file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        delete data;
        return nullptr;
    }
    return data;
}

QByteArray* MVCreateDecryptedDataFromData(const MVCrypter* crypter, const QByteArray* data, qv::Error* error)
{
    QV_ASSERT_PARAM(crypter, "NULL != crypter");
    if (!data)
        return nullptr;
    std::unique_ptr<EVP_PKEY, KeyFree> key(MVCrypterCopyKey(crypter));
    if (!key) {
        qv::setError(error, kitError(QStringLiteral("Couldn't load crypt key")));
        return nullptr;
    }
    const bool isPrivate = crypter->kind == 0;
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(qv::ossl().EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx ||
        (isPrivate ? qv::ossl().EVP_PKEY_decrypt_init(ctx.get())
                   : qv::ossl().EVP_PKEY_verify_recover_init(ctx.get())) <= 0 ||
        qv::ossl().EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
        const QString reason = opensslReason();
        std::fprintf(stderr, "cannot make the decryptor (%s)\n", qPrintable(reason));
        qv::setError(error, kitError(QStringLiteral("The key cannot decrypt: %1").arg(reason)));
        return nullptr;
    }
    const int blockSize = qv::ossl().EVP_PKEY_get_size(key.get());
    if (blockSize <= 0 || data->isEmpty() || data->size() % blockSize != 0) {
        std::fprintf(stderr, "the enciphered data does not fit the key\n");
        qv::setError(error, kitError(QStringLiteral("The enciphered data does not fit the key.")));
        return nullptr;
    }

    auto plain = std::make_unique<QByteArray>();
    plain->reserve(data->size());
    QByteArray block(blockSize, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const unsigned char*>(data->constData());
    for (qsizetype offset = 0; offset < data->size(); offset += blockSize) {
        size_t outLength = size_t(block.size());
        auto* out = reinterpret_cast<unsigned char*>(block.data());
        const int ok = isPrivate ? qv::ossl().EVP_PKEY_decrypt(ctx.get(), out, &outLength, in + offset,
                                                               size_t(blockSize))
                                 : qv::ossl().EVP_PKEY_verify_recover(ctx.get(), out, &outLength, in + offset,
                                                                      size_t(blockSize));
        if (ok <= 0) {
            const QString reason = opensslReason();
            qv::crypto::wipe(block.data(), size_t(block.size()));
            qv::crypto::wipe(plain->data(), size_t(plain->size()));
            std::fprintf(stderr, "decryption failed (%s)\n", qPrintable(reason));
            qv::setError(error, kitError(QStringLiteral("The data could not be decrypted.")));
            return nullptr;
        }
        plain->append(block.constData(), qsizetype(outLength));
    }
    qv::crypto::wipe(block.data(), size_t(block.size()));
    return plain.release();
}

QByteArray* MVCCreateDecryptedDataFromFileAtPath(const MVCrypter* crypter, const char* path, qv::Error* error)
{
    std::unique_ptr<QByteArray> data(mvCreateDataFromFile(path));
    if (!data) {
        qv::setError(error, kitError(QStringLiteral("The file %1 cannot be read.").arg(pathString(path))));
        return nullptr;
    }
    return MVCreateDecryptedDataFromData(crypter, data.get(), error);
}

QVariant* MVCCreateDecryptedPropertyListFromData(const MVCrypter* crypter, const QByteArray* data, int* typeID,
                                                 qv::Error* error)
{
    std::unique_ptr<QByteArray> plain(MVCreateDecryptedDataFromData(crypter, data, error));
    if (!plain)
        return nullptr;
    qv::Error parseError;
    QVariant list = qv::PropertyList::fromData(*plain, &parseError);
    qv::crypto::wipe(plain->data(), size_t(plain->size()));
    if (!list.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(parseError.localizedDescription()));
        qv::setError(error, kitError(parseError.localizedDescription()));
        return nullptr;
    }
    if (typeID)
        *typeID = list.metaType().id();
    return new QVariant(std::move(list));
}

QVariant* MVCCreateDecryptedPropertyList(const MVCrypter* crypter, const char* path, int* typeID, qv::Error* error)
{
    std::unique_ptr<QByteArray> data(mvCreateDataFromFile(path));
    if (!data) {
        qv::setError(error, kitError(QStringLiteral("The file %1 cannot be read.").arg(pathString(path))));
        return nullptr;
    }
    return MVCCreateDecryptedPropertyListFromData(crypter, data.get(), typeID, error);
}

QString* MVCCreateDecryptedStringFromFileAtPath(const MVCrypter* crypter, const char* path, qv::Error* error)
{
    std::unique_ptr<QByteArray> plain(MVCCreateDecryptedDataFromFileAtPath(crypter, path, error));
    if (!plain)
        return nullptr;
    // A byte-order mark chooses the encoding; without one the text is UTF-8.
    const auto encoding = QStringConverter::encodingForData(*plain).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    QString text = decoder.decode(*plain);
    qv::crypto::wipe(plain->data(), size_t(plain->size()));
    if (decoder.hasError()) {
        qv::setError(error, kitError(QStringLiteral("The decrypted data is not text.")));
        return nullptr;
    }
    return new QString(std::move(text));
}

} // extern "C"
