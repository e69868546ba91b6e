#pragma once

#include <platform/Error.h>

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <memory>

// Error domain of the OAuth token client.
inline const QString kMVERErrorDomain = QStringLiteral("com.tessarine.error.openapi");

class MVERTokenCredentials;
using MVERTokenCredentialsPtr = std::shared_ptr<const MVERTokenCredentials>;

// The tokens of one answer of the token endpoint; fixed at construction.
class MVERTokenCredentials
{
public:
    // The access token and its expiry are required.
    MVERTokenCredentials(const QString& accessToken, const QDateTime& accessTokenExpires,
                         const QString& refreshToken = QString(),
                         const QDateTime& refreshTokenExpires = QDateTime());

    // From a checked answer of the code grant: both tokens with their expiries.
    static MVERTokenCredentialsPtr withAuthorizationResponse(const QVariantMap& response);
    // From a checked answer of the refresh grant: the access token only (a
    // refresh token in the answer is ignored).
    static MVERTokenCredentialsPtr withRefreshResponse(const QVariantMap& response);

    // No error when the answer holds a non-empty "access_token" and an
    // "expires_in" above 0.
    static qv::Error refreshResponseValid(const QVariantMap& response);
    // As refreshResponseValid, and a non-empty "refresh_token" with a
    // "refresh_token_expires_in" above 0.
    static qv::Error authorizationResponseValid(const QVariantMap& response);

    // The integer value of an answer's number or text; 0 when it has none.
    static qint64 integerValue(const QVariant& value);

    QString accessToken() const { return m_accessToken; }
    QDateTime accessTokenExpires() const { return m_accessTokenExpires; }
    QString refreshToken() const { return m_refreshToken; }
    QDateTime refreshTokenExpires() const { return m_refreshTokenExpires; }

private:
    QString m_accessToken;
    QDateTime m_accessTokenExpires;
    QString m_refreshToken;
    QDateTime m_refreshTokenExpires;
};
