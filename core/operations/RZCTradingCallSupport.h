#pragma once

// Helpers shared by the files that start and run the Trading calls.

#include "RZCAccount.h"
#include "RZCAccountManagerProtocol.h"
#include "RZCAppDelegate.h"

#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>

namespace RZCTradingCallSupport {

inline std::shared_ptr<RZCAccountManagerProtocol> accountManager()
{
    const RZCAppDelegatePtr services = RZCAppDelegate();
    return services ? services->accountManager() : nullptr;
}

// The account's Trading connector; null without services or account.
inline std::shared_ptr<MVEbayConnector> tradingConnectorForAccountID(const QString& accountID)
{
    const RZCAppDelegatePtr services = RZCAppDelegate();
    return services ? services->ebayConnectorForAccountID(accountID) : nullptr;
}

inline QString ebayUserIDForAccountID(const QString& accountID)
{
    const auto accounts = accountManager();
    const RZCAccountPtr account = accounts ? accounts->accountWithID(accountID) : nullptr;
    return account ? account->ebayUserID() : QString();
}

// The first message of the answer's errors, for log lines; empty when it
// has none.
inline QString firstErrorMessage(const std::shared_ptr<EBayAbstractResponseType>& response)
{
    if (!response)
        return QStringLiteral("unreadable answer");
    const MVArrayPtr& errors = response->errorss();
    for (qsizetype i = 0; errors && i < errors->count(); ++i) {
        const auto error = errors->objectAt<EBayErrorType>(i);
        if (error)
            return !error->longMessage().isEmpty() ? error->longMessage() : error->shortMessage();
    }
    return QString();
}

} // namespace RZCTradingCallSupport
