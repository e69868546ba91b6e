/*
 * Sorts the lists of a parsed My eBay answer into stages of the shared item store. Watched, bid,
 * lost, scheduled, active and unsold entries are unwrapped into listings and handed to the store
 * as they are, while won and sold entries pass through storeTransactionType(), which builds a
 * transaction item for each purchase. Missing seller or buyer IDs are filled in from the account
 * before the selling and won entries are stored. Saved searches in a buying answer go to
 * processFavoriteSearch() instead, or to a replacement processor, which is the one piece of state
 * kept here.
 */
#include "RZCResponseDecoder.h"

#include "RZCItemStorage.h"
#include "RZCItemTexts.h"
#include "RZCItemTransaction.h"
#include "RZCItemUpdater.h"

#include <MVKit/MVLog.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/Clock.h>
#include <platform/Guarded.h>
#include <trading-records/schema/EBayRecords.h>

namespace {

// Null means processFavoriteSearch() handles the searches. Guarded, as it is shared by the whole
// process.
qv::Guarded<RZCResponseDecoder::FavoriteSearchProcessor> g_favoriteSearchProcessor;

// A null list gives an empty result, and entries that yield no record of type T are dropped.
// Callers rely on this: they dereference the records without a check.
template <typename T> QList<std::shared_ptr<T>> recordsOf(const MVArrayPtr& list)
{
    QList<std::shared_ptr<T>> result;
    for (qsizetype i = 0; list && i < list->count(); ++i)
        if (auto record = list->objectAt<T>(i))
            result.append(std::move(record));
    return result;
}

QList<std::shared_ptr<EBayItemType>> itemsOf(const std::shared_ptr<EBayPaginatedItemArrayType>& list)
{
    const auto array = list ? list->itemArray() : nullptr;
    return recordsOf<EBayItemType>(array ? array->items() : nullptr);
}

QList<std::shared_ptr<EBayOrderTransactionType>>
orderTransactionsOf(const std::shared_ptr<EBayPaginatedOrderTransactionArrayType>& list)
{
    const auto array = list ? list->orderTransactionArray() : nullptr;
    return recordsOf<EBayOrderTransactionType>(array ? array->orderTransactions() : nullptr);
}

// The listing's end time compared with now: below 0 ended, above 0 running;
// none without an end time.
std::optional<qint64> msecsUntilEnd(const EBayItemType& item)
{
    // Callers must treat "no end time" on their own: the watch list counts such a listing as
    // active, the best-offer list leaves it out.
    const auto details = item.listingDetails();
    if (!details || !details->endTime().isValid())
        return std::nullopt;
    return qv::now().msecsTo(details->endTime());
}

// The eBay user of the account: the given name, else the account's own,
// else the signed-in user's.
QString ebayUserOfAccount(const QString& accountID, const QString& accountUsername)
{
    if (!accountUsername.isEmpty())
        return accountUsername;
    const auto accounts = RZCItemTexts::accountManager();
    if (!accounts)
        return QString();
    // An account ID without a known user falls through to the signed-in user, so the result is
    // empty only when there is no account manager or that user name is empty too.
    if (!accountID.isEmpty())
        if (const QString user = accounts->ebayUserIDForAccountID(accountID); !user.isEmpty())
            return user;
    return accounts->username();
}

} // namespace

void RZCResponseDecoder::processGetMyEBayBuyingResponse(
    const std::shared_ptr<EBayGetMyeBayBuyingResponseType>& response, const QString& accountID,
    const QString& accountUsername)
{
    QV_ASSERT_MAIN_THREAD();
    // Checked before the store is touched, so an answer that arrives after signing out leaves no
    // items behind.
    const auto accounts = RZCItemTexts::accountManager();
    if (!accounts || !accounts->isSignedIn() || !response)
        return;
    const RZCItemStoragePtr store = RZCItemStorage::sharedRZCItemStorage();

    for (const auto& item : itemsOf(response->watchList())) {
        const auto untilEnd = msecsUntilEnd(*item);
        const QString& stage = untilEnd && *untilEnd < 0 ? kRZCItemStageExpired : kRZCItemStageActive;
        store->storeEBayItemType(item, stage, accountID, accountUsername, true);
    }
    // Only a listing with a known end in the future is stored; one that has ended or has no end
    // time is skipped, not filed under "Expired".
    for (const auto& item : itemsOf(response->bestOfferList())) {
        const auto untilEnd = msecsUntilEnd(*item);
        if (untilEnd && *untilEnd > 0)
            store->storeEBayItemType(item, kRZCItemStageActive, accountID, accountUsername, true);
    }
    // Bids are judged for the account whose answer this is, so a second
    // account's own high bids are "Winning" too.
    const QString bidder = ebayUserOfAccount(accountID, accountUsername);
    for (const auto& item : itemsOf(response->bidList())) {
        const auto status = item->sellingStatus();
        // The high bidder may be missing at either level, which counts as outbid. The test for an
        // empty bidder keeps an unknown account user from matching a high bidder whose user ID is
        // empty as well.
        const auto highBidder = status ? status->highBidder() : nullptr;
        const bool winning = highBidder && !bidder.isEmpty() && highBidder->userID() == bidder;
        store->storeEBayItemType(item, winning ? kRZCItemStageWinning : kRZCItemStageOutbid, accountID,
                                 accountUsername, true);
    }
    // Won entries are order transactions, not listings, so they take the path that can unpack a
    // whole order.
    storeEBayOrderTransactionTypes(orderTransactionsOf(response->wonList()), kRZCItemStageWon, accountID,
                                   accountUsername, true);
    store->storeEBayItemTypes(itemsOf(response->lostList()), kRZCItemStageLost, accountID, accountUsername,
                              true);
    const auto searches = response->favoriteSearches();
    processFavoriteSearches(
        recordsOf<EBayMyeBayFavoriteSearchType>(searches ? searches->favoriteSearchs() : nullptr));
}

void RZCResponseDecoder::processFavoriteSearches(const QList<std::shared_ptr<EBayMyeBayFavoriteSearchType>>& searches)
{
    if (searches.isEmpty())
        return;
    // Fetched once for the whole batch: a processor set while the loop runs takes effect with the
    // next batch.
    const FavoriteSearchProcessor processor = g_favoriteSearchProcessor.get();
    for (const auto& search : searches) {
        if (processor)
            processor(search);
        else
            processFavoriteSearch(search);
    }
}

void RZCResponseDecoder::setFavoriteSearchProcessor(FavoriteSearchProcessor processor)
{
    g_favoriteSearchProcessor.set(std::move(processor));
}

void RZCResponseDecoder::updateTransactionBuyerWithSignedInUserID(EBayTransactionType& transaction,
                                                                  const QString& ebayUserID)
{
    if (!transaction.buyer())
        transaction.setBuyer(EBayUserType::userType());
    // Read again after the step above, so a new buyer and an existing one are completed the same
    // way. An existing user ID is never overwritten.
    const auto buyer = transaction.buyer();
    if (buyer->userID().isNull())
        buyer->setUserID(ebayUserOfAccount(QString(), ebayUserID));
}

void RZCResponseDecoder::updateItemSellerIDWithSignedInUserID(EBayItemType& item, const QString& accountID)
{
    if (!item.seller())
        item.setSeller(EBayUserType::userType());
    const auto seller = item.seller();
    if (seller->userID().isNull())
        seller->setUserID(ebayUserOfAccount(accountID, QString()));
}

QList<std::shared_ptr<EBayItemType>>
RZCResponseDecoder::setSignedInSellerIDInItems(const QList<std::shared_ptr<EBayItemType>>& items,
                                               const QString& accountID)
{
    // The records are changed in place and the same list is returned, so the call can stand inside
    // a store call. Null entries are passed over but stay in the list.
    for (const auto& item : items)
        if (item)
            updateItemSellerIDWithSignedInUserID(*item, accountID);
    return items;
}

void RZCResponseDecoder::storeTransactionType(const std::shared_ptr<EBayTransactionType>& transaction,
                                              const QString& stage, const QString& accountID,
                                              const QString& accountUsername, bool fromWatchlist)
{
    if (!transaction)
        return;
    auto item = std::make_shared<RZCItemTransaction>();
    // The missing user ID has to be set before updateItemTransaction() takes the transaction over
    // into the item. Stages other than "Sold" and "Won" get no user filled in.
    if (stage == kRZCItemStageSold) {
        if (const auto listing = transaction->item())
            updateItemSellerIDWithSignedInUserID(*listing, accountID);
    } else if (stage == kRZCItemStageWon) {
        // The name is resolved here because the callee knows no account ID: with an empty
        // accountUsername it would fall back to the signed-in user, which is the wrong buyer for a
        // second account.
        updateTransactionBuyerWithSignedInUserID(*transaction, ebayUserOfAccount(accountID, accountUsername));
    }
    RZCItemUpdater::updateItemTransaction(item, transaction, accountID, accountUsername);
    RZCItemStorage::sharedRZCItemStorage()->storeItem(item, stage, accountID, accountUsername, fromWatchlist);
}

void RZCResponseDecoder::storeEBayOrderTransactionTypes(
    const QList<std::shared_ptr<EBayOrderTransactionType>>& orders, const QString& stage,
    const QString& accountID, const QString& accountUsername, bool fromWatchlist)
{
    // The entries must not be null; orderTransactionsOf() ensures that. An entry with its own
    // transaction stores just that one, even if it also carries an order. Without one, an order
    // holding three transactions leads to three stored purchases.
    for (const auto& order : orders) {
        if (const auto transaction = order->transaction()) {
            storeTransactionType(transaction, stage, accountID, accountUsername, fromWatchlist);
            continue;
        }
        const auto inner = order->order();
        const auto array = inner ? inner->transactionArray() : nullptr;
        for (const auto& transaction : recordsOf<EBayTransactionType>(array ? array->transactions() : nullptr))
            storeTransactionType(transaction, stage, accountID, accountUsername, fromWatchlist);
    }
}

void RZCResponseDecoder::processGetMyEBaySellingResponse(
    const std::shared_ptr<EBayGetMyeBaySellingResponseType>& response, const QString& accountID,
    const QString& accountUsername)
{
    if (!response)
        return;
    const RZCItemStoragePtr store = RZCItemStorage::sharedRZCItemStorage();
    // Handled apart from the table below because sold entries are order transactions, while the
    // other three lists hold listings.
    storeEBayOrderTransactionTypes(orderTransactionsOf(response->soldList()), kRZCItemStageSold, accountID,
                                   accountUsername, true);
    const struct
    {
        std::shared_ptr<EBayPaginatedItemArrayType> list;
        const QString& stage;
    } lists[] = {
        {response->scheduledList(), kRZCItemStageScheduled},
        {response->activeList(), kRZCItemStageRunning},
        {response->unsoldList(), kRZCItemStageUnsold},
    };
    // Sellers are filled in before the store call, since the store receives these same records. A
    // missing list simply stores nothing.
    for (const auto& entry : lists)
        store->storeEBayItemTypes(setSignedInSellerIDInItems(itemsOf(entry.list), accountID), entry.stage,
                                  accountID, accountUsername, true);
}
