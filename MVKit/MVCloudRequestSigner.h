#pragma once

#include <platform/HttpTransport.h>
#include <platform/UserDefaults.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Signs requests to the cloud server: "X-API-Date" (UTC) and "X-API-Digest",
// the Base64 HMAC-SHA512 over the cloud ID, the date text, the body and the
// normalised path, keyed with the request-signing key. The server holds the
// same key. The key is kept in the keychain (qv::SecretSettings, loaded at
// start; a copy in the settings file is moved there) and never goes to a log.
class MVCloudRequestSigner
{
public:
    // User-defaults key of the request-signing key (256 bytes of data).
    static inline const QString SigningKeyDefaultsKey = QStringLiteral("MVCloudRequestSigningKey");
    static inline const QByteArray CloudIdField = "X-Cloud-Id";
    static inline const QByteArray DateField = "X-API-Date";
    static inline const QByteArray DigestField = "X-API-Digest";

    // The key that stands in the registration domain unless set otherwise.
    static QByteArray defaultSigningKey();
    static void registerDefaults(qv::UserDefaults& defaults = qv::UserDefaults::standard());
    // The keychain's key, else the setting, else the default key.
    static QByteArray signingKey(const qv::UserDefaults& defaults = qv::UserDefaults::standard());

    // "yyyy-MM-dd'T'HH:mm:ss" in UTC.
    static QString timestampString(const QDateTime& date);
    // Lower-cased, every "/" removed, cut before the first "?".
    static QString normalizedPath(const QString& path);
    static QByteArray digest(const QByteArray& key, const QString& cloudID, const QString& dateText,
                             const QByteArray& body, const QString& path);

    // The given fields plus "X-API-Date" and "X-API-Digest". Without a cloud
    // ID in the fields, logs "No CloudID in request %@" and returns them
    // unchanged.
    static qv::HttpHeaders signedHeaderFields(const qv::HttpHeaders& fields, const QString& path,
                                              const QByteArray& body, const QDateTime& date,
                                              const QByteArray& key);
    static qv::HttpHeaders signedHeaderFields(const qv::HttpHeaders& fields, const QString& path,
                                              const QByteArray& body);
};
