/*
 * Reads an account's buying lists page by page and files each accepted page in the shared item
 * store. The run loops on the operation's thread: request, raw check, parsing, acknowledgement
 * check, filing, then the paging object decides whether another page follows. Work on the store is
 * passed to the main thread, first the one-time clearing, then the pages. A failed check or a
 * cancellation ends the loop and withdraws the success flag.
 */
#include "RZCGetMyeBayBuyingOperation.h"

#include "RZCTradingCallSupport.h"

#include <core/items/RZCItemStorage.h>
#include <core/items/RZCResponseDecoder.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <trading-records/EBayMyeBayPaging.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>

namespace {

// Two empty texts do not match, so operations that both lack an account ID or token are not taken
// for the same one.
bool sameText(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && a == b;
}

} // namespace

RZCGetMyeBayBuyingOperation::RZCGetMyeBayBuyingOperation(std::shared_ptr<MVEbayConnector> connector)
    : RZCGenericEbayOperation(std::move(connector))
{
    setName(QStringLiteral("GetMyeBayBuying"));
}

RZCGetMyeBayBuyingOperationPtr
RZCGetMyeBayBuyingOperation::operationWithConnector(std::shared_ptr<MVEbayConnector> connector)
{
    return std::make_shared<RZCGetMyeBayBuyingOperation>(std::move(connector));
}

std::shared_ptr<EBayItemListCustomizationType>
RZCGetMyeBayBuyingOperation::customizationTypeWithDuration(qint64 days, qint64 pageIndex,
                                                           const QString& sortOrder)
{
    return EBayItemListCustomizationType::customizationTypeWithDuration(days, pageIndex, sortOrder);
}

void RZCGetMyeBayBuyingOperation::internalMain()
{
    // Set in advance and withdrawn by each failing exit, so the flag means something only once the
    // run has ended.
    setWasSuccessful(true);
    const auto tradingConnector = connector();
    EBayGetMyeBayBuyingPaging paging(ebayWarningLevel());
    for (;;) {
        // Cancellation is noticed only between pages: a request under way is completed and its
        // page filed first. This exit sets no envelope.
        if (isCancelled()) {
            setWasSuccessful(false);
            return;
        }
        const auto& request = paging.requestForCurrentPage();
        qv::Error transportError;
        // A missing connector is treated like an empty answer: the check below records the failure
        // and the run ends.
        const QByteArray data = tradingConnector
                                    ? tradingConnector->sendRequestWithToken(
                                          *request, QStringLiteral("GetMyeBayBuying"), &transportError)
                                    : QByteArray();
        if (!validateReceivedXMLData(data, transportError)) {
            setWasSuccessful(false);
            return;
        }
        const auto response = EBayGetMyeBayBuyingResponseType::requestWithXMLData(data);
        if (!validateResponse(response, true)) {
            MVLog("%@ failed: %@", QStringLiteral("RZCGetMyeBayBuyingOperation"),
                  RZCTradingCallSupport::firstErrorMessage(response));
            setWasSuccessful(false);
            return;
        }
        processResponse(response);
        // Asked only after the page was filed, so the last page is kept too. This return leaves
        // the success flag true.
        if (!paging.advanceAfterResponse(*response))
            return;
    }
}

void RZCGetMyeBayBuyingOperation::processResponse(
    const std::shared_ptr<EBayGetMyeBayBuyingResponseType>& response)
{
    const QString account = accountID();
    const QString username = accountUsername();
    QV_ASSERT_TEXT(!account.isEmpty(), QStringLiteral("No accountID"));
    QV_ASSERT_TEXT(!username.isEmpty(), QStringLiteral("No accountUsername"));
    // Reached only with an accepted page, so a run whose first page fails leaves the old lists in
    // place. The clearing is waited for, so the stages are empty before the first page is handed
    // over.
    if (!clearedMyEBayBuyingStages()) {
        if (!dontClearStorageStages())
            qv::runOnMainThread(
                [] { RZCItemStorage::sharedRZCItemStorage()->clearMyEBayBuyingStagesDeletingItems(false); },
                true);
        setClearedMyEBayBuyingStages(true);
    }
    // Not waited for, so the lambda may run after this method has returned; it therefore holds its
    // own copies of the response and the account texts.
    qv::runOnMainThread(
        [response, account, username] {
            RZCResponseDecoder::processGetMyEBayBuyingResponse(response, account, username);
        },
        false);
}

bool RZCGetMyeBayBuyingOperation::isEqualToOperation(const RZCGetMyeBayBuyingOperation& other) const
{
    // Different account IDs do not settle the matter: operations for "A" and "B" still count as
    // equal if their connectors share an access token or a legacy token.
    if (sameText(accountID(), other.accountID()))
        return true;
    const auto mine = connector();
    const auto theirs = other.connector();
    if (!mine || !theirs)
        return false;
    return sameText(mine->accessToken(), theirs->accessToken()) || sameText(mine->token(), theirs->token());
}
