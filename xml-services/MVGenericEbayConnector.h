#pragma once

#include <platform/Error.h>
#include <platform/Guarded.h>
#include <platform/HttpTransport.h>

#include <QDateTime>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

// Access tokens are refreshed when they expire less than this many seconds ahead.
inline constexpr double kMVEbayRefreshTokenBeforeExpirationTimeInterval = 300.0;

// The header that carries the OAuth access token (Shopping and Trading).
inline const QString kMVEbayAccessTokenHeaderName = QStringLiteral("X-EBAY-API-IAF-TOKEN");

// The built-in service endpoints. Each can be replaced by a setting (for a
// staging host, or a local server in tests); MVESAPIURL() and friends below
// answer the effective URL.
inline const QString kMVESAPIURL = QStringLiteral("https://open.api.ebay.com/shopping?");
inline const QString kMVESSandboxAPIURL = QStringLiteral("https://open.api.sandbox.ebay.com/shopping?");
inline const QString kMVEFAPIURL = QStringLiteral("https://svcs.ebay.com/services/search/FindingService/v1");

// Settings (UserDefaults string keys) that override the endpoints above;
// an absent or empty value means the built-in URL.
inline const QString kMVESAPIURLDefaultsKey = QStringLiteral("eBayShoppingAPIURL");
inline const QString kMVESSandboxAPIURLDefaultsKey = QStringLiteral("eBayShoppingSandboxAPIURL");
inline const QString kMVEFAPIURLDefaultsKey = QStringLiteral("eBayFindingAPIURL");

QString MVESAPIURL();
QString MVESSandboxAPIURL();
QString MVEFAPIURL();
// The setting's text under key, or fallback when it is absent or empty.
QString MVEbayURLFromDefaults(const QString& key, const QString& fallback);

// Answers fresh access tokens for the connectors that carry one.
class MVEbayConnectorDelegate
{
public:
    virtual ~MVEbayConnectorDelegate() = default;
    // expirationDate is in and out; true with a valid token and its expiry,
    // false with an error.
    virtual bool refreshAccessTokenForEbayAccount(const QString& accountID, QDateTime* expirationDate,
                                                  QString* accessToken, qv::Error* error) = 0;
};

// Base of the eBay service connectors: endpoint, site, version, application
// ID, the account's access token with its expiry and the delegate that
// refreshes it. Every field is guarded (qv::Guarded or atomic), so a
// connector may be configured on one thread and used on another.
class MVGenericEbayConnector
{
public:
    MVGenericEbayConnector(const QString& APIURL, qint64 siteID, qint64 apiVersion);
    virtual ~MVGenericEbayConnector();
    MVGenericEbayConnector(const MVGenericEbayConnector&) = delete;
    MVGenericEbayConnector& operator=(const MVGenericEbayConnector&) = delete;

    // The one process-wide lock under which every connector checks and
    // refreshes its token. Not recursive.
    static std::mutex& refreshTokenLock();
    // Host and path of the service; subclasses answer their own.
    static QString APIServerName();

    // Before a call that carries an access token: refreshes the token through
    // the delegate when it expires within 300 s (or has no expiry). False
    // with the delegate's error when that refresh failed; the token and
    // expiry then stay as they were. Never on the main thread.
    bool validateAccessTokenExpirationDate(qv::Error* error);
    // The check the Trading and Shopping connectors make before every call:
    // with an access token, account ID and delegate the token is validated
    // (false with the error when its refresh failed); an access token
    // without them is logged and sent as it is.
    bool prepareAccessTokenForCall(const QString& verb, qv::Error* error);
    // A non-empty access token, a non-empty account ID and a delegate.
    bool hasOpenAPICredentials() const;

    // The one way a connector sends: the request text under the call's name
    // (verb); answers the bytes received and fills error when the call
    // failed. Each service's connector answers it.
    virtual QByteArray sendRequestString(const QString& requestString, const QString& verb, qv::Error* error) = 0;
    // The base sets no field.
    virtual void setHeaderFieldsForRequest(qv::HttpRequest& request, const QString& verb);
    virtual void setHeaderFieldsForRequest(qv::HttpRequest& request);

    std::shared_ptr<MVEbayConnectorDelegate> delegate() const { return m_delegate.get().lock(); }
    void setDelegate(const std::shared_ptr<MVEbayConnectorDelegate>& delegate) { m_delegate.set(delegate); }
    qint64 siteID() const { return m_siteID.load(); }
    void setSiteID(qint64 siteID) { m_siteID.store(siteID); }
    qint64 apiVersion() const { return m_apiVersion.load(); }
    void setApiVersion(qint64 apiVersion) { m_apiVersion.store(apiVersion); }
    bool loggingEnabled() const { return m_loggingEnabled.load(); }
    void setLoggingEnabled(bool enabled) { m_loggingEnabled.store(enabled); }
    QString APIURL() const { return m_APIURL.get(); }
    void setAPIURL(const QString& url) { m_APIURL.set(url); }
    QString ebayApplicationID() const { return m_ebayApplicationID.get(); }
    void setEbayApplicationID(const QString& applicationID) { m_ebayApplicationID.set(applicationID); }
    QString accountID() const { return m_accountID.get(); }
    void setAccountID(const QString& accountID) { m_accountID.set(accountID); }
    QString accessToken() const { return m_accessToken.get().token; }
    void setAccessToken(const QString& accessToken);
    QDateTime accessTokenExpirationDate() const { return m_accessToken.get().expirationDate; }
    void setAccessTokenExpirationDate(const QDateTime& date);

protected:
    // "host/path" of an endpoint URL, with a trailing "?" kept.
    static QString serverNameOfURL(const QString& url);
    // Text for the traffic log: UTF-8 with token values masked.
    static QString logText(const QByteArray& bytes);

private:
    // A refresh replaces both at once.
    struct AccessToken
    {
        QString token;
        QDateTime expirationDate;
    };

    qv::Guarded<std::weak_ptr<MVEbayConnectorDelegate>> m_delegate;
    std::atomic<qint64> m_siteID;
    std::atomic<qint64> m_apiVersion;
    std::atomic<bool> m_loggingEnabled{false};
    qv::Guarded<QString> m_APIURL;
    qv::Guarded<QString> m_ebayApplicationID;
    qv::Guarded<QString> m_accountID;
    qv::Guarded<AccessToken> m_accessToken;
};
