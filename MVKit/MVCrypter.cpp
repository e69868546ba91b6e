/*
 * Holds a copy of RSA key bytes and decrypts data or files with it, giving raw bytes, a property
 * list or text through C-linkage functions. The key is stored unparsed and imported afresh for
 * each use, so an unusable key shows up then and not at creation. The file variants read their
 * file first, and each decryption ends up in MVCreateDecryptedDataFromData. Results are heap
 * objects that the caller must delete, null meaning failure; a crypter goes back through
 * MVCrypterFree.
 */
#include "MVCrypter.h"

#include <platform/Assert.h>
#include <platform/Crypto.h>
#include <platform/PropertyList.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Each error carries code 0, so callers can tell failures apart only by the text.
qv::Error kitError(const QString& text)
{
    return qv::Error::withDescription(MVKitErrorDomain, 0, text);
}

QString pathString(const char* path)
{
    return QFile::decodeName(path);
}

qv::crypto::RsaKey importKey(const MVCrypter* crypter)
{
    QV_ASSERT_PARAM(crypter, "NULL != crypter");
    // Empty keys and keys above 1048576 bytes are refused before parsing. Failures give a null key
    // and a line on stderr; callers that have an error argument must fill it themselves.
    if (!crypter->keyBytes || crypter->keyLength == 0 || crypter->keyLength > 1u << 20) {
        std::fprintf(stderr, "key import failed (no key material)\n");
        return {};
    }
    QString why;
    qv::crypto::RsaKey key =
        qv::crypto::RsaKey::import(crypter->keyBytes, size_t(crypter->keyLength), crypter->kind == 0, &why);
    if (key.isNull())
        std::fprintf(stderr, "key import failed (%s)\n", qPrintable(why));
    return key;
}

} // namespace

extern "C" {

MVCrypter* MVCrypterNew(const char* path, int32_t kind)
{
    QV_ASSERT_PARAM(path, "NULL != path");
    std::unique_ptr<QByteArray> data(mvCreateDataFromFile(path));
    // The crypter keeps its length in 32 bits, so a larger file is refused rather than cut short.
    // An empty file passes and is refused later by importKey.
    if (!data || data->size() > qsizetype(UINT32_MAX))
        return nullptr;
    MVCrypter* c = MVCrypterNewWithData(data->constData(), uint32_t(data->size()), kind);
    // MVCrypterNewWithData has made its own copy by now, so the bytes read from the file are
    // cleared before the array is freed.
    qv::crypto::wipe(data->data(), size_t(data->size()));
    return c;
}

MVCrypter* MVCrypterNewWithData(const void* data, uint32_t length, int32_t kind)
{
    QV_ASSERT_PARAM(data, "NULL != data");
    auto* c = new MVCrypter;
    c->kind = kind;
    c->keyLength = length;
    // Length 0 still allocates one byte, left unset; keyLength, not the pointer, tells whether
    // there is key material.
    c->keyBytes = new unsigned char[length ? length : 1];
    if (length)
        std::memcpy(c->keyBytes, data, length);
    return c;
}

void MVCrypterFree(MVCrypter* crypter)
{
    QV_ASSERT_PARAM(crypter, "NULL != crypter");
    // keyLength must still be the allocated length here, since it bounds the wipe. Wiping has to
    // come before delete[], which frees memory without clearing it.
    if (crypter->keyBytes && crypter->keyLength)
        qv::crypto::wipe(crypter->keyBytes, size_t(crypter->keyLength));
    delete[] crypter->keyBytes;
    delete crypter;
}

EVP_PKEY* MVCrypterCopyKey(const MVCrypter* crypter)
{
    // release() passes ownership of the key to the caller; the result is null when the import
    // failed.
    return importKey(crypter).release();
}

bool MVCrypterHasUsableKey(const MVCrypter* crypter)
{
    // Runs a full import and discards the key. True means the bytes parse as a key; decryption can
    // still fail at the later prepare() step.
    return !importKey(crypter).isNull();
}

// A null path, a missing file or a directory gives null silently, while open and read errors also
// print to stderr. An empty file gives an empty array, not null.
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
    // readAll() returns whatever it got before a failure, so only this check tells a partial read
    // from a complete one.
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
    // Null data returns null without touching *error, unlike the failures below.
    if (!data)
        return nullptr;
    qv::crypto::RsaKey key = importKey(crypter);
    if (key.isNull()) {
        qv::setError(error, kitError(QStringLiteral("Couldn't load crypt key")));
        return nullptr;
    }
    QString reason;
    if (!key.prepare(&reason)) {
        std::fprintf(stderr, "cannot make the decryptor (%s)\n", qPrintable(reason));
        qv::setError(error, kitError(QStringLiteral("The key cannot decrypt: %1").arg(reason)));
        return nullptr;
    }
    const int blockSize = key.blockSize();
    // The input must be a whole number of blocks: with a 256-byte block, 512 bytes make two rounds
    // and 300 are refused. The check also keeps the loop from reading past the end.
    if (blockSize <= 0 || data->isEmpty() || data->size() % blockSize != 0) {
        std::fprintf(stderr, "the enciphered data does not fit the key\n");
        qv::setError(error, kitError(QStringLiteral("The enciphered data does not fit the key.")));
        return nullptr;
    }

    auto plain = std::make_unique<QByteArray>();
    // Each round adds at most one block, so this capacity suffices and append never reallocates,
    // which would leave an unwiped copy of plain text in freed memory.
    plain->reserve(data->size());
    QByteArray block(blockSize, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const unsigned char*>(data->constData());
    for (qsizetype offset = 0; offset < data->size(); offset += blockSize) {
        auto* out = reinterpret_cast<unsigned char*>(block.data());
        const qsizetype outLength = key.decryptBlock(in + offset, out, &reason);
        // Negative means failure; zero is a valid empty block. Blocks already decrypted are wiped
        // too, so no partial result gets out.
        if (outLength < 0) {
            qv::crypto::wipe(block.data(), size_t(block.size()));
            qv::crypto::wipe(plain->data(), size_t(plain->size()));
            std::fprintf(stderr, "decryption failed (%s)\n", qPrintable(reason));
            qv::setError(error, kitError(QStringLiteral("The data could not be decrypted.")));
            return nullptr;
        }
        plain->append(block.constData(), outLength);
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
    // Wiped right after parsing and before the validity check, so that both outcomes clear the
    // plain bytes.
    qv::crypto::wipe(plain->data(), size_t(plain->size()));
    if (!list.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(parseError.localizedDescription()));
        qv::setError(error, kitError(parseError.localizedDescription()));
        return nullptr;
    }
    // Written only on success, as a QMetaType id; after a failure the caller's variable keeps its
    // old value.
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
    // The QString type matters: decode() returns a lazy object that converts on assignment. With
    // auto, the conversion would run after the wipe below and read cleared bytes.
    QString text = decoder.decode(*plain);
    qv::crypto::wipe(plain->data(), size_t(plain->size()));
    // Meaningful only once the conversion has run; invalid sequences, such as a lone 0xFF byte in
    // UTF-8, end here.
    if (decoder.hasError()) {
        qv::setError(error, kitError(QStringLiteral("The decrypted data is not text.")));
        return nullptr;
    }
    return new QString(std::move(text));
}

} // extern "C"
