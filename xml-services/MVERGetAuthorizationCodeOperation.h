#pragma once

#include "MVERTokenCredentials.h"

#include <MVKit/MVNSOperation.h>
#include <platform/HttpTransport.h>

#include <QList>
#include <QPair>

namespace qv {
class OperationQueue;
}

// Built-in base URLs of the identity service's token endpoint; the settings
// below replace them (an absent or empty value means the built-in one).
inline const QString kMVERAPIBaseURL = QStringLiteral("https://api.ebay.com");
inline const QString kMVERSandboxAPIBaseURL = QStringLiteral("https://api.sandbox.ebay.com");
inline const QString kMVERAPIBaseURLDefaultsKey = QStringLiteral("eBayOAuthAPIBaseURL");
inline const QString kMVERSandboxAPIBaseURLDefaultsKey = QStringLiteral("eBayOAuthSandboxAPIBaseURL");
inline const QString kMVERTokenPath = QStringLiteral("/identity/v1/oauth2/token");

class MVERGetAuthorizationCodeOperation;
using MVERGetAuthorizationCodeOperationPtr = std::shared_ptr<MVERGetAuthorizationCodeOperation>;

// Exchanges an authorization code (sign-in) or a refresh token for tokens at
// the identity service's token endpoint. After it ended exactly one of
// tokenCredentials and error is set (a cancelled operation that never ran
// sets neither; performAndWait reports that as an error).
class MVERGetAuthorizationCodeOperation : public MVNSOperation
{
public:
    static constexpr double RequestTimeoutInterval = 30;
    // performAndWait's default bound: the request's time-out twice over
    // plus room for a wait on the queue.
    static constexpr int DefaultWaitTimeoutMs = 120 * 1000;

    static MVERGetAuthorizationCodeOperationPtr operationWithCode(const QString& code, bool useSandbox,
                                                                  const QString& appID,
                                                                  const QString& clientSecret,
                                                                  const QString& ruName);
    // scopes may be empty: the service then grants the scopes of the sign-in.
    static MVERGetAuthorizationCodeOperationPtr
    operationWithRefreshToken(const QString& refreshToken, const QString& accessTokenScopes, bool useSandbox,
                              const QString& appID, const QString& clientSecret);

    // The token endpoint of production or sandbox, from the settings.
    static QString tokenURL(bool useSandbox);

    // A queue of its own for token refreshes, so a refresh never waits for a
    // slot among the calls that wait for it.
    static qv::OperationQueue& refreshQueue();
    // Adds op to queue and blocks the calling thread (never the main thread)
    // until it ended or timeoutMs passed. Answers its credentials, or none
    // with an error: its own, a cancellation, an ending with no result, or a
    // time-out (after which the operation is cancelled).
    static MVERTokenCredentialsPtr performAndWait(const MVERGetAuthorizationCodeOperationPtr& op,
                                                  qv::OperationQueue& queue, qv::Error* error,
                                                  int timeoutMs = DefaultWaitTimeoutMs);

    // "Basic " and the Base64 of "appID:clientSecret".
    QString authorizationHeader() const;
    void internalMain() override;
    // A POST of the pairs as an application/x-www-form-urlencoded body, in
    // their order; keys and values are percent-encoded.
    static qv::HttpRequest
    requestWithURLString(const QString& url, const QList<QPair<QString, QString>>& postFormURLEncodedValues);

    qv::Error error() const;
    void setError(const qv::Error& error);
    MVERTokenCredentialsPtr tokenCredentials() const;
    void setTokenCredentials(const MVERTokenCredentialsPtr& credentials);
    bool useSandbox() const;
    void setUseSandbox(bool useSandbox);
    QString appID() const;
    void setAppID(const QString& value);
    QString clientSecret() const;
    void setClientSecret(const QString& value);
    QString code() const;
    void setCode(const QString& value);
    QString ruName() const;
    void setRuName(const QString& value);
    QString refreshToken() const;
    void setRefreshToken(const QString& value);
    // Space-separated scope URLs; text that arrives percent-encoded is
    // decoded before the form encodes it, so both forms are sent right.
    QString accessTokenScopes() const;
    void setAccessTokenScopes(const QString& value);

private:
    void fail(const qv::Error& error);

    mutable std::mutex m_fieldsMutex;
    qv::Error m_error;
    MVERTokenCredentialsPtr m_tokenCredentials;
    bool m_useSandbox = false;
    QString m_appID, m_clientSecret, m_code, m_ruName, m_refreshToken, m_accessTokenScopes;
};
