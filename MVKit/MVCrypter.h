#pragma once

#include <platform/Error.h>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>

// Decryption of enciphered resources with an RSA key (PKCS #1 v1.5 padding on
// whole key-length blocks). Plain functions with C linkage; every function
// whose name holds "Create" or "Copy" hands its caller a new object to delete
// (EVP_PKEY_free for the key), or null. The key never is part of the program:
// callers pass the bytes they hold as a setting.

typedef struct evp_pkey_st EVP_PKEY;

inline const QString MVKitErrorDomain = QStringLiteral("com.tessarine.error.mvkit");

extern "C" {

typedef struct MVCrypter
{
    int32_t kind;            // 0: the key bytes are a private key; otherwise a public key
    unsigned char* keyBytes; // owned copy, DER (PEM is accepted too)
    uint64_t keyLength;
} MVCrypter;

// A decryptor holding the key file's bytes, or null when it cannot be read.
MVCrypter* MVCrypterNew(const char* path, int32_t kind);
MVCrypter* MVCrypterNewWithData(const void* data, uint32_t length, int32_t kind);
// Wipes the key copy and frees the record.
void MVCrypterFree(MVCrypter* crypter);

QByteArray* mvCreateDataFromFile(const char* path);

// A key that cannot be imported or used gives null and an error; the caller
// shows it.
QByteArray* MVCreateDecryptedDataFromData(const MVCrypter* crypter, const QByteArray* data,
                                          qv::Error* error = nullptr);
QByteArray* MVCCreateDecryptedDataFromFileAtPath(const MVCrypter* crypter, const char* path,
                                                 qv::Error* error = nullptr);
// typeID, when given, receives the list's QMetaType id (QMetaType::QVariantMap
// for a dictionary); it is left alone when nothing is returned.
QVariant* MVCCreateDecryptedPropertyListFromData(const MVCrypter* crypter, const QByteArray* data, int* typeID,
                                                 qv::Error* error = nullptr);
QVariant* MVCCreateDecryptedPropertyList(const MVCrypter* crypter, const char* path, int* typeID,
                                         qv::Error* error = nullptr);
// UTF-8 (a byte-order mark is honoured); null for text that does not decode.
QString* MVCCreateDecryptedStringFromFileAtPath(const MVCrypter* crypter, const char* path,
                                                qv::Error* error = nullptr);

// The key imported from the decryptor's bytes, or null (the reason goes to
// standard error).
EVP_PKEY* MVCrypterCopyKey(const MVCrypter* crypter);
// Whether the decryptor's bytes import as a key (the reason goes to standard
// error when not).
bool MVCrypterHasUsableKey(const MVCrypter* crypter);

} // extern "C"
