#pragma once

#include "RZCAccount.h"

#include <trading-records/MVEbayConnector.h>

#include <QDateTime>
#include <QString>
#include <memory>

using MVEbayConnectorPtr = std::shared_ptr<MVEbayConnector>;

// The Trading connector factories: a new connector on every call, filled
// with the endpoint of the given sandbox flag (the account's own, not the
// preferences'), the preferences' site, compatibility level 1131, the
// application's keys for that flag, the token, and logging when the log
// level admits the connectors' traffic (5). An OAuth token (one with an
// expiry) of an account gets the connector manager as its delegate, which
// renews it; a legacy token is sent in the request. Any thread, but the
// connectors read the application's credentials through RZCAppDelegate(),
// which waits for the main thread when called elsewhere.
struct MVEbayConnectorStandardEbayConnector
{
    MVEbayConnectorStandardEbayConnector() = delete;

    // The effective sandbox or production Trading URL (settings may point
    // them elsewhere); APIURL(): the one of the preferences' mode.
    static QString apiURLForSandbox(bool sandbox);
    static QString APIURL();
    // The connector talks to the sandbox URL.
    static bool sandboxConnector(const MVEbayConnector& connector);

    // The base factory. With an expiry the token is an OAuth access token
    // (renewed only when an account ID is given); without one it is a
    // legacy token.
    static MVEbayConnectorPtr connectorWithAccountID(const QString& accountID, bool sandboxAccount,
                                                     const QString& accessToken,
                                                     const QDateTime& accessTokenExpirationDate,
                                                     const QString& loggingPrefix);
    // From the account's ID, sandbox flag, token to use and access-token
    // expiry. An account with only a refresh token gets a connector that
    // fetches its access token before the first call.
    static MVEbayConnectorPtr connectorWithAccount(const RZCAccount& account, const QString& loggingPrefix);
    // What every account-bound Trading call uses: the user ID as logging
    // prefix. An account with neither a token to use nor a refresh token is
    // a programming error ("(0 < [inAccount.tokenToUse length]) || (0 <
    // [inAccount.refreshToken length])").
    static MVEbayConnectorPtr standardEbayConnectorForAccount(const RZCAccount& account);
    // No account, no delegate: never renewed (GetUser right after sign-in).
    static MVEbayConnectorPtr standardEbayConnectorWithAccessToken(const QString& accessToken,
                                                                   const QDateTime& accessTokenExpirationDate,
                                                                   bool sandboxAccount);
    static MVEbayConnectorPtr standardEbayConnectorWithLegacyToken(const QString& token, bool sandboxAccount);
    static MVEbayConnectorPtr standardEbayConnectorForAccountID(const QString& accountID,
                                                                const QString& accessToken,
                                                                const QDateTime& accessTokenExpirationDate,
                                                                bool sandboxAccount);
    // The default account's connector, its user ID as prefix ("-" without
    // one); without a default account (logged) a connector with no token, in
    // the preferences' mode. The flag is not used.
    static MVEbayConnectorPtr standardEbayConnectorShouldFallBackToTokenlessRelay(bool fallBack);
    static MVEbayConnectorPtr standardEbayConnector();
};
