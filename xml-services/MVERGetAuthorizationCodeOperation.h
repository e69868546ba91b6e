#pragma once

#include "MVERTokenCredentials.h"

#include <MVKit/MVNSOperation.h>
#include <platform/Guarded.h>
#include <platform/HttpTransport.h>

#include <QList>
#include <QPair>
#include <atomic>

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

    qv::Error error() const { return m_error.get(); }
    void setError(const qv::Error& error) { m_error.set(error); }
    MVERTokenCredentialsPtr tokenCredentials() const { return m_tokenCredentials.get(); }
    void setTokenCredentials(const MVERTokenCredentialsPtr& credentials) { m_tokenCredentials.set(credentials); }
    bool useSandbox() const { return m_useSandbox.load(); }
    void setUseSandbox(bool useSandbox) { m_useSandbox.store(useSandbox); }
    QString appID() const { return m_appID.get(); }
    void setAppID(const QString& value) { m_appID.set(value); }
    QString clientSecret() const { return m_clientSecret.get(); }
    void setClientSecret(const QString& value) { m_clientSecret.set(value); }
    QString code() const { return m_code.get(); }
    void setCode(const QString& value) { m_code.set(value); }
    QString ruName() const { return m_ruName.get(); }
    void setRuName(const QString& value) { m_ruName.set(value); }
    QString refreshToken() const { return m_refreshToken.get(); }
    void setRefreshToken(const QString& value) { m_refreshToken.set(value); }
    // Space-separated scope URLs; text that arrives percent-encoded is
    // decoded before the form encodes it, so both forms are sent right.
    QString accessTokenScopes() const { return m_accessTokenScopes.get(); }
    void setAccessTokenScopes(const QString& value) { m_accessTokenScopes.set(value); }

private:
    void fail(const qv::Error& error);

    qv::Guarded<qv::Error> m_error;
    qv::Guarded<MVERTokenCredentialsPtr> m_tokenCredentials;
    std::atomic<bool> m_useSandbox{false};
    qv::Guarded<QString> m_appID, m_clientSecret, m_code, m_ruName, m_refreshToken, m_accessTokenScopes;
};
