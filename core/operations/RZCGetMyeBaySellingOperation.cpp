/*
 * Refreshes an account's selling lists and then its best offers, each with a page loop on the
 * operation's thread. Accepted selling pages are filed in the shared item store one by one, while
 * best offers are gathered over all pages and handed over together. The second loop starts however
 * the first one ended. The stores are changed on the main thread, and the best offers are posted
 * last because they are matched with items already in the item store.
 */
#include "RZCGetMyeBaySellingOperation.h"

#include "RZCTradingCallSupport.h"

#include <core/items/RZCBestOfferStorage.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCResponseDecoder.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <trading-records/EBayMyeBayPaging.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>

namespace {

// Used for the log lines of both loops, so a failed GetBestOffers call is also logged under this
// name.
const QString kClassName = QStringLiteral("RZCGetMyeBaySellingOperation");

} // namespace

RZCGetMyeBaySellingOperation::RZCGetMyeBaySellingOperation(std::shared_ptr<MVEbayConnector> connector)
    : RZCGenericEbayOperation(std::move(connector))
{
    setName(QStringLiteral("GetMyeBaySelling"));
}

RZCGetMyeBaySellingOperationPtr
RZCGetMyeBaySellingOperation::operationWithConnector(std::shared_ptr<MVEbayConnector> connector)
{
    return std::make_shared<RZCGetMyeBaySellingOperation>(std::move(connector));
}

void RZCGetMyeBaySellingOperation::internalMain()
{
    const auto tradingConnector = connector();
    EBayGetMyeBaySellingPaging paging(ebayWarningLevel());
    // Without a connector no request is sent and no envelope is set; control goes straight on to
    // the best offers.
    while (tradingConnector) {
        const auto& request = paging.requestForCurrentPage();
        qv::Error transportError;
        const QByteArray data = tradingConnector->sendRequestWithToken(
            *request, QStringLiteral("GetMyeBaySelling"), &transportError);
        // The raw check and the acknowledgement check both leave their envelope behind, and that
        // is the record of the failure, since this class has no success flag of its own.
        if (!validateReceivedXMLData(data, transportError))
            break;
        const auto response = EBayGetMyeBaySellingResponseType::requestWithXMLData(data);
        if (!validateResponse(response, true)) {
            MVLog("%@ failed: %@", kClassName, RZCTradingCallSupport::firstErrorMessage(response));
            break;
        }
        processResponse(response);
        if (!paging.advanceAfterResponse(*response))
            break;
    }
    // Each way out of the loop leads here. A check that fails in the second loop replaces the
    // envelope the first one left, so the envelope then describes the later failure.
    performGetBestOffers();
}

void RZCGetMyeBaySellingOperation::processResponse(
    const std::shared_ptr<EBayGetMyeBaySellingResponseType>& response)
{
    // Runs for the first accepted page only, so a failure before that keeps the old selling lists.
    // Waiting for the main thread makes sure the stages are empty before the page is handed over
    // below.
    if (!clearedMyEBaySellingStages()) {
        qv::runOnMainThread(
            [] { RZCItemStorage::sharedRZCItemStorage()->clearMyEBaySellingStagesDeletingItems(false); },
            true);
        setClearedMyEBaySellingStages(true);
    }
    const QString account = accountID();
    const QString username = accountUsername();
    QV_ASSERT_TEXT(!account.isEmpty(), QStringLiteral("No accountID"));
    QV_ASSERT_TEXT(!username.isEmpty(), QStringLiteral("No accountUsername"));
    // Posted without waiting, so the lambda owns copies of all it needs and does not touch the
    // operation.
    qv::runOnMainThread(
        [response, account, username] {
            RZCResponseDecoder::processGetMyEBaySellingResponse(response, account, username);
        },
        false);
}

void RZCGetMyeBaySellingOperation::performGetBestOffers()
{
    const auto tradingConnector = connector();
    EBayGetBestOffersPaging paging(ebayWarningLevel());
    while (tradingConnector) {
        qv::Error transportError;
        const QByteArray data = tradingConnector->sendRequestWithToken(
            *paging.request(), QStringLiteral("GetBestOffers"), &transportError);
        if (!validateReceivedXMLData(data, transportError))
            break;
        const auto response = EBayGetBestOffersResponseType::requestWithXMLData(data);
        // Unlike the selling pages, a page answered with "Warning" is accepted here. It still
        // leaves an envelope, so errorOccurred() can be true although all pages were read.
        if (!validateResponse(response, false)) {
            MVLog("%@ failed: %@", kClassName, RZCTradingCallSupport::firstErrorMessage(response));
            break;
        }
        if (!paging.advanceAfterResponse(*response))
            break;
    }
    // The lambda below may run after the operation has ended; this shared pointer keeps the object
    // alive until then.
    const auto self = std::static_pointer_cast<RZCGetMyeBaySellingOperation>(sharedSelf());
    const auto collected = paging.collected();
    qv::runOnMainThread([self, collected] { self->processItemBestOffersType(collected); }, false);
}

void RZCGetMyeBaySellingOperation::processItemBestOffersType(
    const QList<std::shared_ptr<EBayItemBestOffersType>>& records)
{
    const QString account = accountID();
    const QString username = accountUsername();
    QV_ASSERT_TEXT(!account.isEmpty(), QStringLiteral("No accountID"));
    QV_ASSERT_TEXT(!username.isEmpty(), QStringLiteral("No accountUsername"));
    const auto offers = RZCBestOfferStorage::sharedRZCBestOfferStorage();
    // Emptied before it is refilled, so the new records replace the old offers rather than add to
    // them. An empty list of records therefore leaves no best offers.
    offers->removeAllBestOffers();
    offers->addBestOffers(records);
    const auto store = RZCItemStorage::sharedRZCItemStorage();
    // The IDs come from the refilled store, not from the records, so the loop files what that
    // store now holds.
    for (const QString& itemID : offers->idsOfItemsWithBestOffers()) {
        // After a failed selling run the store may not hold the item: then
        // there is nothing to file, the offer stays in the best-offer store.
        const auto item = store->databaseItemWithStorageKey(itemID);
        if (!item) {
            MVLog("Best offer for item %@, which the item store does not hold", itemID);
            continue;
        }
        store->storeItem(item, kRZCItemStageBestOffer, account, username, false);
    }
}
