// The account-side Trading calls the manager starts: GetUser with the
// token-error check, GetAllBidders, and the queuing of the My eBay refresh.
#include "RZCOperationManager.h"

#include "RZCAccount.h"
#include "RZCAccountManagerProtocol.h"
#include "RZCAppDelegate.h"
#include "RZCGetMyeBayBuyingOperation.h"
#include "RZCOperationManagerSupport.h"
#include "RZCPreferencesManager.h"
#include "RZCTradingAPIBlockOperation.h"
#include "RZCTradingCallSupport.h"

#include <core/searches/RZCSynchronizer.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>

namespace {

using namespace RZCTradingCallSupport;

// Sends the request with the operation's connector; false (the envelope
// set) when no XML came back.
bool sendTrading(const RZCGenericEbayOperationPtr& op, EBayAbstractRequestType& request, const QString& verb,
                 QByteArray* data)
{
    qv::Error transportError;
    // Without a connector the data stays empty and goes through the same validation as a failed
    // transfer, so callers have one result to test.
    const auto connector = op->connector();
    *data = connector ? connector->sendRequestWithToken(request, verb, &transportError) : QByteArray();
    return op->validateReceivedXMLData(*data, transportError);
}

// On the main thread: an empty postal code and country come from the
// registration address; the cloud preferences are told in every case (no
// object: the manager is no notification object, and the synchroniser
// listens to every poster).
void takePostalCodeFromUser(const std::shared_ptr<EBayUserType>& user)
{
    const auto preferences = RZCPreferencesManager::sharedInstance();
    // Only the postal code is tested. A stored one protects both fields; when it is empty, the
    // country is replaced together with it, so that the two come from the same address.
    if (preferences && preferences->defaultPostalCode().isEmpty() && user) {
        const auto address = user->registrationAddress();
        if (address) {
            preferences->setDefaultPostalCode(address->postalCode());
            preferences->setDefaultCountryAbb(address->country());
        }
    }
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZCCloudPreferencesChangedLocallyNotification);
}

} // namespace

// Background form: the account's own connector, and no completion, which selects the default one
// that checks for token errors and updates the account.
RZCTradingAPIBlockOperationPtr RZCOperationManager::addGetUserOperationForAccountID(const QString& accountID)
{
    return addGetUserOperationForAccountID(accountID, false, tradingConnectorForAccountID(accountID),
                                           nullptr);
}

// The operation block does the transfer and parsing, the completion then handles the result on the
// main thread. A completion passed in replaces the default entirely, so such a caller must do the
// token check and the account update itself if it wants them.
RZCTradingAPIBlockOperationPtr
RZCOperationManager::addGetUserOperationForAccountID(const QString& accountID, bool userInitiated,
                                                     const std::shared_ptr<MVEbayConnector>& connector,
                                                     CompletionBlock completion)
{
    auto op = RZCTradingAPIBlockOperation::operationWithConnector(connector);
    op->setContext(kRZCGetUserOperationContext);
    op->setAccountID(accountID);
    if (!completion) {
        completion = [this](const MVNSOperationPtr& finished) {
            const auto trading = std::dynamic_pointer_cast<RZCTradingAPIBlockOperation>(finished);
            if (!trading || trading->isCancelled())
                return;
            // Comes before the user is looked at: a call refused for its token leaves no user in
            // the user info, and returning first would hide the token error.
            validateTokenError(trading);
            const auto user = qv::objectCast<EBayUserType>(trading->userInfo().value(kRZCUserType));
            if (!user)
                return;
            const auto accounts = accountManager();
            // Looked up by ID once the call has ended, because the account list may have changed
            // while it ran. An account that is gone is skipped.
            const RZCAccountPtr account = accounts ? accounts->accountWithID(trading->accountID()) : nullptr;
            if (account)
                accounts->updateEbayAccount(account, *user);
        };
    }
    op->setMainThreadCompletionBlock(std::move(completion));
    op->setOperationBlock([](const RZCTradingAPIBlockOperationPtr& self) {
        auto request = EBayGetUserRequestType::getUserRequestType();
        request->setIncludeFeatureEligibility(true);
        request->addDetailLevel(QStringLiteral("ReturnAll"));
        // Tested before the request goes out and again after the answer, so an operation cancelled
        // early sends nothing and one cancelled during the transfer publishes no user.
        if (self->isCancelled())
            return;
        QByteArray data;
        const bool received = sendTrading(self, *request, QStringLiteral("GetUser"), &data);
        if (self->isCancelled() || !received)
            return;
        const auto response = EBayGetUserResponseType::requestWithXMLData(data);
        // On failure the user info stays unset; the default completion then stops after its token
        // check and leaves the account as it was.
        if (!self->validateResponse(response, false))
            return;
        const auto user = response->user();
        // Preferences are handled on the main thread, while this block is not tied to it. The
        // lambda holds the user by shared pointer, so it outlives the block. This step does not
        // depend on which completion was chosen.
        qv::runOnMainThread([user] { takePostalCodeFromUser(user); }, false);
        self->setUserInfo({{kRZCUserType, qv::objectVariant(user)}});
    });
    // The call type is the sole thing userInitiated changes; request and result handling are the
    // same.
    addOperation(op, userInitiated ? RZCEbayCall::GetUserUserInitiated : RZCEbayCall::GetUser);
    return op;
}

RZCTradingAPIBlockOperationPtr
RZCOperationManager::addGetAllBiddersOperationForItemWithID(const QString& itemID, const QString& accountID)
{
    // No completion is set here: whoever watches the operation reads the outcome from its user
    // info or its error envelope.
    auto op = RZCTradingAPIBlockOperation::operationWithConnector(tradingConnectorForAccountID(accountID));
    op->setContext(kRZCGetAllBiddersOperationContext);
    op->setAccountID(accountID);
    op->setAccountUsername(ebayUserIDForAccountID(accountID));
    op->setOperationBlock([itemID](const RZCTradingAPIBlockOperationPtr& self) {
        auto request = EBayGetAllBiddersRequestType::getAllBiddersRequestType();
        request->setItemID(itemID);
        request->setCallMode(QStringLiteral("ViewAll"));
        if (self->isCancelled())
            return;
        QByteArray data;
        const bool received = sendTrading(self, *request, QStringLiteral("GetAllBidders"), &data);
        if (self->isCancelled() || !received)
            return;
        const auto response = EBayGetAllBiddersResponseType::requestWithXMLData(data);
        if (!self->validateResponse(response, false))
            return;
        // The item ID travels with the response, so a receiver can assign the bidders to an item
        // without keeping the request.
        self->setUserInfo({{kRZCResponse, qv::objectVariant(response)}, {kRZCItemID, itemID}});
    });
    addOperation(op, RZCEbayCall::GetAllBidders);
    return op;
}

std::shared_ptr<RZCGetMyeBayBuyingOperation>
RZCOperationManager::addGetMyEBayBuyingOperationWithAccount(const RZCAccountPtr& account,
                                                            CompletionBlock completion)
{
    // The account is dereferenced from here on, so callers resolve it first, as
    // RZCOperationManagerServices does.
    QV_ASSERT_PARAM(account != nullptr, "account");
    const RZCAppDelegatePtr services = RZCAppDelegate();
    auto op = RZCGetMyeBayBuyingOperation::operationWithConnector(
        services ? services->ebayConnectorForAccount(account) : nullptr);
    op->setAccountID(account->accountID());
    op->setAccountUsername(account->ebayUserID());
    op->setMainThreadCompletionBlock(std::move(completion));
    // The new operation is filled in before this search because it is itself the object compared.
    // If an equal one is queued, the new one is discarded together with its completion, which then
    // does not run; callers must accept a null result.
    for (const qv::OperationPtr& queued : m_serial.operations()) {
        const auto buying = std::dynamic_pointer_cast<RZCGetMyeBayBuyingOperation>(queued);
        if (buying && buying->isEqualToOperation(*op)) {
            MVLogDebug("GetMyeBayBuying for %@ dropped: one is already queued", account->ebayUserID());
            return nullptr;
        }
    }
    addOperation(op, RZCEbayCall::GetMyeBayBuying);
    return op;
}

// Compared as numbers with RZCIntegerValue() of the code text: "931" and " 0931" both match 931,
// while a code without leading digits reads as 0 and matches nothing.
QList<qint64> RZCOperationManager::tradingTokenErrors()
{
    return {930, 931, 932, 16110, 16119, 16125, 16126, 16127, 17470, 17476, 17569};
}

// Can open an alert panel, so it belongs on the main thread; the default GetUser completion calls
// it there. An operation without an envelope or without errors is left alone.
void RZCOperationManager::validateTokenError(const RZCGenericEbayOperationPtr& operation)
{
    const RZCErrorEnvelopePtr envelope = operation ? operation->errorEnvelope() : nullptr;
    if (!envelope || envelope->errors().isEmpty())
        return;
    const QList<qint64> tokenErrors = tradingTokenErrors();
    bool tokenError = false;
    // One listed code is enough, wherever it stands among the errors.
    for (const RZCErrorPtr& error : envelope->errors()) {
        if (error && !error->code().isEmpty() && tokenErrors.contains(RZCIntegerValue(error->code()))) {
            tokenError = true;
            break;
        }
    }
    if (!tokenError)
        return;
    const auto accounts = accountManager();
    const RZCAccountPtr account = accounts ? accounts->accountWithID(operation->accountID()) : nullptr;
    if (!account)
        return;
    // The panel appears once for as long as the shown flag stays set. First token error: panel,
    // both flags set, account saved. The next one, with both flags still true: no panel and no
    // save.
    if (!account->tokenErrorShown())
        showTokenErrorForAccount(account);
    // Saves only when a flag really changes. If the panel was shown before but the error flag has
    // been cleared since, the flag is set again without a second panel.
    if (!account->tokenError() || !account->tokenErrorShown()) {
        account->setTokenError(true);
        account->setTokenErrorShown(true);
        accounts->saveAccount(account);
    }
}

// The text is translated first and filled afterwards, so the lookup key contains the %@ and each
// translation has to keep it. A null account leaves the name empty.
void RZCOperationManager::showTokenErrorForAccount(const RZCAccountPtr& account)
{
    const QString message = mvFormat(
        MVLocalizedString(QStringLiteral(
            "The token of the account %@ has expired. Please renew the token in Quorvane's Preferences.")),
        account ? account->ebayUserID() : QString());
    // Already filled: passed as plain text, never read as a format.
    MVRunAlertPanel(MVLocalizedString(QStringLiteral("Account not Authorized")), message,
                    MVLocalizedString(QStringLiteral("OK")), QString(), QString());
}
