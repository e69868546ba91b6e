/*
 * Gives the eBay connectors their effective endpoint URLs and the shared handling of the account's
 * access token. Before a call, prepareAccessTokenForCall decides whether the token can be checked
 * at all, and validateAccessTokenExpirationDate then asks the delegate for a new one when too
 * little time is left. That check runs under one lock shared by all connectors, and its result
 * lands in the guarded token that later reads pick up.
 */
#include "MVGenericEbayConnector.h"

#include <MVKit/MVLog.h>
#include <MVKit/MVLogMasking.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/UserDefaults.h>

#include <QUrl>

QString MVEbayURLFromDefaults(const QString& key, const QString& fallback)
{
    const QString value = qv::UserDefaults::standard().stringForKey(key);
    return value.isEmpty() ? fallback : value;
}

QString MVESAPIURL()
{
    return MVEbayURLFromDefaults(kMVESAPIURLDefaultsKey, kMVESAPIURL);
}

QString MVESSandboxAPIURL()
{
    return MVEbayURLFromDefaults(kMVESSandboxAPIURLDefaultsKey, kMVESSandboxAPIURL);
}

QString MVEFAPIURL()
{
    return MVEbayURLFromDefaults(kMVEFAPIURLDefaultsKey, kMVEFAPIURL);
}

MVGenericEbayConnector::MVGenericEbayConnector(const QString& APIURL, qint64 siteID, qint64 apiVersion)
    : m_siteID(siteID), m_apiVersion(apiVersion), m_APIURL(APIURL)
{
}

MVGenericEbayConnector::~MVGenericEbayConnector() = default;

std::mutex& MVGenericEbayConnector::refreshTokenLock()
{
    static std::mutex lock;
    return lock;
}

QString MVGenericEbayConnector::APIServerName()
{
    QV_ASSERT_TEXT(false,
                   QStringLiteral("[MVGenericEbayConnector APIURL] needs to be overwritten in subclass"));
    return QString();
}

QString MVGenericEbayConnector::serverNameOfURL(const QString& url)
{
    const QUrl parsed(url);
    QString name = parsed.host();
    if (parsed.port() != -1)
        name += QLatin1Char(':') + QString::number(parsed.port());
    name += parsed.path();
    // QUrl's path leaves out the query and its "?", so the mark has to be looked for in the
    // original text.
    if (url.endsWith(QLatin1Char('?')))
        name += QLatin1Char('?');
    return name;
}

QString MVGenericEbayConnector::logText(const QByteArray& bytes)
{
    return MVMaskTokensForLog(bytes);
}

bool MVGenericEbayConnector::prepareAccessTokenForCall(const QString& verb, qv::Error* error)
{
    // Without a token there is nothing to refresh, so the call goes ahead and the delegate is not
    // asked.
    if (accessToken().isEmpty())
        return true;
    if (accountID().isEmpty() || !delegate()) {
        MVLog("Got oauth token request without delegate and accountID for verb %@", verb);
        return true;
    }
    qv::Error refreshError;
    if (!validateAccessTokenExpirationDate(&refreshError)) {
        qv::setError(error, refreshError);
        return false;
    }
    return true;
}

bool MVGenericEbayConnector::validateAccessTokenExpirationDate(qv::Error* error)
{
    const QString account = accountID();
    QV_ASSERT_TEXT(!account.isEmpty(), QStringLiteral("need account id"));
    // The connector holds the delegate only weakly; this shared pointer keeps it alive until the
    // refresh has returned.
    const std::shared_ptr<MVEbayConnectorDelegate> refresher = delegate();
    QV_ASSERT_TEXT(refresher != nullptr, QStringLiteral("need refresh token delegate"));

    // Held for the whole check, so a second connector of the same account
    // waits and then gets the token the first refresh stored.
    std::lock_guard lock(refreshTokenLock());
    const QDateTime expiry = accessTokenExpirationDate();
    // A missing expiry counts as 0 seconds left and so forces a refresh; 299.5 seconds also does,
    // exactly 300 does not.
    const double secondsLeft =
        expiry.isValid() ? double(qv::now().msecsTo(expiry)) / 1000.0 : 0.0;
    if (secondsLeft < kMVEbayRefreshTokenBeforeExpirationTimeInterval) {
        // The delegate writes to locals, so a failed refresh cannot leave a half-changed token
        // behind.
        QDateTime newExpiry = expiry;
        QString newToken;
        qv::Error refreshError;
        if (!refresher->refreshAccessTokenForEbayAccount(account, &newExpiry, &newToken, &refreshError)) {
            // A delegate that fails without saying why still fails the call.
            if (!refreshError)
                refreshError =
                    qv::Error::withDescription(QStringLiteral("com.tessarine.error.mvkit"), 0,
                                               QStringLiteral("The access token could not be refreshed."));
            qv::setError(error, refreshError);
            return false;
        }
        m_accessToken.set({newToken, newExpiry});
    }
    return true;
}

bool MVGenericEbayConnector::hasOpenAPICredentials() const
{
    return !accessToken().isEmpty() && !accountID().isEmpty() && delegate() != nullptr;
}

void MVGenericEbayConnector::setHeaderFieldsForRequest(qv::HttpRequest& request, const QString& verb)
{
    Q_UNUSED(request);
    Q_UNUSED(verb);
}

void MVGenericEbayConnector::setHeaderFieldsForRequest(qv::HttpRequest& request)
{
    // Goes through the virtual overload with a null verb, so a subclass's override of that one is
    // reached from here too.
    setHeaderFieldsForRequest(request, QString());
}

void MVGenericEbayConnector::setAccessToken(const QString& accessToken)
{
    // Only the token changes; the old expiry stays and keeps deciding the next refresh until it is
    // set as well.
    m_accessToken.with([&](AccessToken& t) { t.token = accessToken; });
}

void MVGenericEbayConnector::setAccessTokenExpirationDate(const QDateTime& date)
{
    m_accessToken.with([&](AccessToken& t) { t.expirationDate = date; });
}
