#pragma once

#include <core/operations/RZCCredentialsManager.h>

#include <QString>
#include <QVariantMap>
#include <mutex>

inline const QString kRZCredentialsFileName = QStringLiteral("ebay.enc");
// The name of the private key (DER or PEM bytes) the file is enciphered
// for: a keychain item (qv::SecretSettings); earlier versions kept it in the
// settings file, from where the start moves it. Never in the source, never logged.
inline const QString kRZCredentialsPrivateKeyKey = QStringLiteral("credentialsPrivateKey");

// The application's eBay credentials from the enciphered file "ebay.enc":
// the user's configuration folder first (where `quorvane --set-credentials`
// puts one), then the core's resources. Decrypted once per process, on the
// first request from any thread. We ship no keys: a missing file, a missing
// key or a file that does not decrypt to a dictionary gives an empty
// dictionary, logged once; sign-in then says the credentials are missing.
class RZCredentialsManager : public RZCCredentialsManager
{
public:
    QVariantMap eBayInfoDict() const override;
    // Whether the dictionary holds anything (decrypting it when not yet done).
    bool hasCredentials() const { return !eBayInfoDict().isEmpty(); }

    // The user's configuration folder's file, and the one found (empty when none).
    static QString userCredentialsPath();
    static QString credentialsPath();

    // Copies file into the user's configuration folder (atomically); false
    // with a message when it cannot be read or written.
    static bool installCredentialsFile(const QString& file, QString* message);
    // Stores the key file's bytes in the keychain; false with a message when
    // it is unreadable, no private key, or the keychain does not take it.
    static bool installPrivateKeyFile(const QString& file, QString* message);

    // The dictionary in path, deciphered with key; empty on any failure,
    // with the reason in *why.
    static QVariantMap decryptCredentials(const QString& path, const QByteArray& key, QString* why);

    // Values that replace the file's (the demo's consent-page address, whose
    // port is known only at run time). Set before the first look-up.
    static void setValueOverrides(const QVariantMap& values);

private:
    mutable std::once_flag m_once;
    mutable QVariantMap m_dict;
};
