#pragma once

#include "RZCAccount.h"

#include <xml-services/MVESConnector.h>

#include <QString>
#include <memory>

using MVESConnectorPtr = std::shared_ptr<MVESConnector>;

// The Shopping connector factories: a new connector on every call, version
// 1027, the preferences' site, the affiliate tracking of that site, and
// logging when the log level admits the connectors' traffic. An account with
// an OAuth access token is called for with that token (renewed through the
// connector manager); without one the application ID identifies the call.
// The endpoint and the application ID follow the account's sandbox flag, or
// the preferences' mode when there is no account. Any thread (see the
// Trading factories on RZCAppDelegate()).
struct MVESConnectorStandardConnector
{
    MVESConnectorStandardConnector() = delete;

    // The effective sandbox or production Shopping URL.
    static QString apiURLForSandbox(bool sandbox);
    // With an ID the account of that ID (null when unknown); without one the
    // default account while the user is signed in, else null.
    static RZCAccountPtr ebayAccountForConnectorWithAccountID(const QString& accountID);
    static MVESConnectorPtr standardConnectorForAccountID(const QString& accountID);
    static MVESConnectorPtr standardConnectorForAccount(const RZCAccountPtr& account);
};
