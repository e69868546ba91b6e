/*
 * Adds a date and a keyed digest to the header fields of a cloud request. The short
 * signedHeaderFields supplies the current time and the key from signingKey, and the full one
 * formats the date, has digest cover it and adds both to a copy of the fields. Nothing is cached
 * here, so a changed key takes effect at the next short call.
 */
#include "MVCloudRequestSigner.h"

#include "MVLog.h"

#include <platform/Clock.h>
#include <platform/Crypto.h>
#include <platform/SecretSettings.h>

namespace {

// Generated once for this application; deployments may set their own key.
const char kDefaultSigningKeyHex[] =
    "14600f896663e93bf2524371ff591308097565471a5f45a7f4965d8a5ed05d0acb8ceac286b2d325a078e7937983cced"
    "e881063266888c3c29b00495f3fd38e8ec69819f56e678fceaa819049f676d83d21926e1e1caad7033e9c11876f318a4"
    "f9ea5c99812a2aebcf9704d12e8be5bbc64ef64bc451a3cf1800fb8b72b290241b3ffde7680744cc67983f91ffead0e3"
    "deb7dc61d340b85f745f0a41be62af3f8a94e3ff7c8e420b47cc3253e35e1855144c9f6958623cfef36741fbed7ba7d3"
    "6da004700785928cbe7226e9418e6eb4d3012991871c5f0c25664b8b3fc0f751b6d3acaa6cf47a5c4e6234c245185b34"
    "d59f744898050c38b0493f3e765c1460";

} // namespace

QByteArray MVCloudRequestSigner::defaultSigningKey()
{
    return QByteArray::fromHex(QByteArray(kDefaultSigningKeyHex));
}

void MVCloudRequestSigner::registerDefaults(qv::UserDefaults& defaults)
{
    defaults.registerDefaults({{SigningKeyDefaultsKey, defaultSigningKey()}});
}

QByteArray MVCloudRequestSigner::signingKey(const qv::UserDefaults& defaults)
{
    // The keychain's copy first; the settings file holds one only until the
    // start moves it there.
    const QByteArray secret = qv::SecretSettings::value(SigningKeyDefaultsKey);
    if (!secret.isEmpty())
        return secret;
    const QByteArray key = defaults.dataForKey(SigningKeyDefaultsKey);
    // An empty value counts as unset in both places, so clearing the setting brings back the
    // default key instead of signing with an empty one.
    return key.isEmpty() ? defaultSigningKey() : key;
}

QString MVCloudRequestSigner::timestampString(const QDateTime& date)
{
    // The text carries no zone mark, so the conversion to UTC must come first: 14:30:00 at UTC+2
    // ends in "T12:30:00". Milliseconds are dropped.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QString MVCloudRequestSigner::normalizedPath(const QString& path)
{
    // For example "/API/v1/Items?id=3" becomes "apiv1items".
    QString p = path.toLower();
    p.remove(QLatin1Char('/'));
    const qsizetype q = p.indexOf(QLatin1Char('?'));
    if (q >= 0)
        p.truncate(q);
    return p;
}

QByteArray MVCloudRequestSigner::digest(const QByteArray& key, const QString& cloudID, const QString& dateText,
                                        const QByteArray& body, const QString& path)
{
    // The parts are joined without separators, and the server must build the same bytes in the
    // same order, so any change here breaks its comparison.
    const QByteArray message = cloudID.toUtf8() + dateText.toUtf8() + body + normalizedPath(path).toUtf8();
    return qv::crypto::hmacSha512(key, message).toBase64();
}

qv::HttpHeaders MVCloudRequestSigner::signedHeaderFields(const qv::HttpHeaders& fields, const QString& path,
                                                         const QByteArray& body, const QDateTime& date,
                                                         const QByteArray& key)
{
    const QString cloudID = QString::fromUtf8(fields.value(CloudIdField));
    if (cloudID.isEmpty()) {
        MVLog("No CloudID in request %@", path);
        return fields;
    }
    const QString dateText = timestampString(date);
    qv::HttpHeaders out = fields;
    // The header has to carry the very text that enters the digest. Body, path and cloud ID must
    // not change after this point either; other header fields aren't covered.
    out.add(DateField, dateText.toUtf8());
    out.add(DigestField, digest(key, cloudID, dateText, body, path));
    return out;
}

qv::HttpHeaders MVCloudRequestSigner::signedHeaderFields(const qv::HttpHeaders& fields, const QString& path,
                                                         const QByteArray& body)
{
    return signedHeaderFields(fields, path, body, qv::now(), signingKey());
}
