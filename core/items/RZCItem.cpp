/*
 * Holds the identity rules of a listing, the tables that turn eBay's text codes into numbers, the
 * state derived from its fields, the maximum bids per account and the watch-list calls. Item ID
 * and storage key stand in for each other when one is missing, so setting one may signal both.
 * Expiry, sold-out and selling state are worked out afresh from the fields and the clock on each
 * call, and build on one another. The field lock is not re-entrant: code holding it touches
 * members directly, and signals go out after it is released.
 */
#include "RZCItem.h"
#include "RZCServiceSlot.h"

#include "RZCItemServices.h"
#include "RZCItemTexts.h"

#include <core/operations/RZCAccountManagerProtocol.h>
#include <platform/Assert.h>
#include <platform/Clock.h>

#include <QHash>

// Both parts are made here and their pointers are const, so they can be read without the lock and
// are not null.
RZCItem::RZCItem()
    : m_shippingSummary(std::make_shared<RZCShippingSummary>()),
      m_returnPolicy(std::make_shared<RZCReturnPolicy>())
{
}

RZCItem::~RZCItem() = default;

RZCItemPtr RZCItem::sharedItem()
{
    // The qualified name picks the qv::Object base, which keeps the owning reference; the cast
    // then brings the pointer back to this class.
    return std::static_pointer_cast<RZCItem>(qv::Object::shared_from_this());
}

std::shared_ptr<const RZCItem> RZCItem::sharedItem() const
{
    return std::static_pointer_cast<const RZCItem>(qv::Object::shared_from_this());
}

QString RZCItem::className() const
{
    // metaObject() is virtual, so a subclass with its own Q_OBJECT reports its own name without
    // overriding this.
    return QString::fromLatin1(metaObject()->className());
}

QString RZCItem::description() const
{
    // The three texts are filled in by one arg() call, so a "%1" inside a title is not taken for a
    // placeholder.
    return QStringLiteral("<%1 %2: %3>").arg(className(), storageKey(), title());
}

// --- Code tables ---

qint64 RZCItem::listingTypeForEBayListingTypeCode(const QString& code)
{
    // Built on the first call, which C++ makes thread-safe, and only read afterwards. Several
    // codes share a number: "Chinese" and "AuctionWithBIN" both give 1, so a buy-it-now option
    // shows only in the item's price.
    static const QHash<QString, qint64> table = {
        {QStringLiteral("Unknown"), ListingTypeUnknown},
        {QStringLiteral("Chinese"), ListingTypeAuction},
        {QStringLiteral("Auction"), ListingTypeAuction},
        {QStringLiteral("AuctionWithBIN"), ListingTypeAuction},
        {QStringLiteral("Dutch"), ListingTypeDutchAuction},
        {QStringLiteral("Live"), ListingTypeLiveAuction},
        {QStringLiteral("AdType"), ListingTypeClassifiedAd},
        {QStringLiteral("AdFormat"), ListingTypeClassifiedAd},
        {QStringLiteral("StoresFixedPrice"), ListingTypeStoreFixedPrice},
        {QStringLiteral("StoreInventory"), ListingTypeStoreFixedPrice},
        {QStringLiteral("PersonalOffer"), ListingTypePersonalOffer},
        {QStringLiteral("FixedPriceItem"), ListingTypeFixedPrice},
        {QStringLiteral("FixedPrice"), ListingTypeFixedPrice},
        {QStringLiteral("Half"), ListingTypeHalf},
        {QStringLiteral("LeadGeneration"), ListingTypeLeadGeneration},
        {QStringLiteral("Classified"), ListingTypeLeadGeneration},
        {QStringLiteral("Express"), ListingTypeExpress},
        {QStringLiteral("CustomCode"), ListingTypeCustomCode},
    };
    // The match is exact, including case: "auction" gives 0.
    return table.value(code, ListingTypeUnknown);
}

qint64 RZCItem::durationForEBayDurationTypeCode(const QString& code)
{
    static const QHash<QString, qint64> table = {
        {QStringLiteral("Days_1"), 1},      {QStringLiteral("Days_3"), 3},
        {QStringLiteral("Days_5"), 5},      {QStringLiteral("Days_7"), 7},
        {QStringLiteral("Days_10"), 10},    {QStringLiteral("Days_14"), 14},
        {QStringLiteral("Days_21"), 21},    {QStringLiteral("Days_30"), 30},
        {QStringLiteral("Days_60"), 60},    {QStringLiteral("Days_90"), 90},
        {QStringLiteral("Days_120"), 120},  {QStringLiteral("GTC"), -1},
        {QStringLiteral("CustomCode"), -1},
    };
    // "GTC" and an unknown code both give -1, so callers cannot tell them apart by the result.
    return table.value(code, -1);
}

QString RZCItem::itemIDFromStorageKey(const QString& storageKey)
{
    if (storageKey.isNull())
        return QString();
    // "12345-678" gives "12345"; a key that begins with the dash gives an empty ID.
    const qsizetype dash = storageKey.indexOf(u'-');
    return dash < 0 ? storageKey : storageKey.left(dash);
}

// --- Identity ---

QString RZCItem::itemID() const
{
    std::lock_guard lock(m_lock);
    // The static helper takes no lock, so it may be called while this one is held.
    return m_itemID.isEmpty() ? itemIDFromStorageKey(m_storageKey) : m_itemID;
}

void RZCItem::setItemID(const QString& itemID)
{
    bool keyFollows;
    {
        std::lock_guard lock(m_lock);
        if (m_itemID == itemID)
            return;
        m_itemID = itemID;
        // With no stored storage key, storageKey() answers with the item ID, so it has just
        // changed as well. This is decided under the same lock as the write, so another thread
        // cannot change the key in between.
        keyFollows = m_storageKey.isEmpty();
    }
    // Emitted without the lock: a directly connected slot that reads itemID() would otherwise
    // block on the mutex its own thread holds.
    emit itemIDChanged();
    if (keyFollows)
        emit storageKeyChanged();
}

QString RZCItem::storageKey() const
{
    std::lock_guard lock(m_lock);
    return m_storageKey.isEmpty() ? m_itemID : m_storageKey;
}

void RZCItem::setStorageKey(const QString& storageKey)
{
    bool idFollows;
    {
        std::lock_guard lock(m_lock);
        if (m_storageKey == storageKey)
            return;
        m_storageKey = storageKey;
        // The mirror of setItemID(): without a stored item ID, itemID() is cut from this key.
        idFollows = m_itemID.isEmpty();
    }
    emit storageKeyChanged();
    if (idFollows)
        emit itemIDChanged();
}

bool RZCItem::shippingSummaryAvailable() const
{
    return m_shippingSummary->available();
}

// --- Derived state ---

qint64 RZCItem::quantityLeft() const
{
    std::lock_guard lock(m_lock);
    // The members are read directly because quantity() would lock the same mutex again. More sold
    // than offered gives a negative number: 5 - 7 is -2.
    return m_quantity - m_quantitySold;
}

bool RZCItem::isExpired() const
{
    const QDateTime end = endTime();
    // An item without an end time is not expired by the clock, but can still be by the two tests
    // below.
    if (end.isValid() && end < qv::now())
        return true;
    // Catches a listing that ended early, whose end time may still lie ahead.
    if (listingEnded() || sellingState() > SellingStateActive)
        return true;
    return isSoldOut();
}

bool RZCItem::isSoldOut() const
{
    // Must stay ahead of the lock, since it reads the listing type under the same mutex.
    if (!isFixedPriceItem())
        return false;
    std::lock_guard lock(m_lock);
    // 10 offered and 10 sold is sold out; 0 and 0 is not, because the quantity was never set.
    return m_quantity > 0 && m_quantity - m_quantitySold == 0;
}

bool RZCItem::isScheduled() const
{
    const QDateTime start = startTime();
    return start.isValid() && start > qv::now();
}

bool RZCItem::isFixedPriceItem() const
{
    const qint64 type = listingType();
    return type == ListingTypeStoreFixedPrice || type == ListingTypeFixedPrice;
}

bool RZCItem::isClassifiedAd() const
{
    return listingType() == ListingTypeLeadGeneration;
}

bool RZCItem::hasBuyItNowPrice() const
{
    // An unset price is 0; the small margin keeps a rounding remainder in the float from passing
    // for a price.
    return buyItNowPrice() > 0.001f;
}

bool RZCItem::buyItNowAvailable() const
{
    if (isExpired())
        return false;
    return isFixedPriceItem() || hasBuyItNowPrice();
}

float RZCItem::fixedOrBuyItNowPrice() const
{
    return isFixedPriceItem() ? currentPrice() : buyItNowPrice();
}

bool RZCItem::isDealItem() const
{
    return retailPrice() > 0 && savingsRate() > 0;
}

qint64 RZCItem::inferredSellingState() const
{
    if (!isExpired())
        return SellingStateActive;
    // Without a description the sale counts are not consulted, and the answer is just "ended".
    if (itemDescription().isEmpty())
        return SellingStateEnded;
    // An expired auction with 3 bids, nothing sold and its reserve unmet gives 5; with the reserve
    // met it gives 4.
    if (quantitySold() > 0 || (bidCount() > 0 && reserveMet()))
        return SellingStateEndedWithSales;
    return SellingStateEndedWithoutSales;
}

qint64 RZCItem::effectiveSellingState() const
{
    const qint64 stored = sellingState();
    // A stored "active" or "unknown" is not relied on, because the end time may have passed since
    // it was set. A stored 1 with an end in the past becomes 3, 4 or 5.
    return stored > SellingStateActive ? stored : inferredSellingState();
}

bool RZCItem::isItemTransaction() const
{
    return false;
}

// --- Maximum bids ---

void RZCItem::setMaximumBid(float amount, const QString& accountID)
{
    QV_ASSERT_PARAM(!accountID.isEmpty(), "inAccountID");
    std::lock_guard lock(m_lock);
    // An item without bids carries only a null pointer; the readers below must check for it.
    if (!m_maximumBidPerAccount)
        m_maximumBidPerAccount = std::make_unique<QHash<QString, float>>();
    m_maximumBidPerAccount->insert(accountID, amount);
}

float RZCItem::maximumBidForAccountID(const QString& accountID) const
{
    QV_ASSERT_PARAM(!accountID.isEmpty(), "inAccountID");
    std::lock_guard lock(m_lock);
    // A result of 0 may mean no entry or a stored 0; maximumBidAccountIDs() tells which.
    return m_maximumBidPerAccount ? m_maximumBidPerAccount->value(accountID, 0.0f) : 0.0f;
}

QStringList RZCItem::maximumBidAccountIDs() const
{
    std::lock_guard lock(m_lock);
    return m_maximumBidPerAccount
               ? QStringList(m_maximumBidPerAccount->keyBegin(), m_maximumBidPerAccount->keyEnd())
               : QStringList();
}

// --- Watch list ---

namespace {

// The eBay user of the account (the default account for an empty ID);
// null when there is no such account.
QString ebayUserOfAccount(const RZCAccountManagerProtocol& accounts, const QString& accountID)
{
    const QString id = accountID.isEmpty() ? accounts.defaultAccountID() : accountID;
    return id.isEmpty() ? QString() : accounts.ebayUserIDForAccountID(id);
}

} // namespace

bool RZCItem::isOnEbayWatchlistForAccountID(const QString& accountID) const
{
    const auto favorites = RZCItemServices::favorites();
    if (!favorites)
        RZCServiceSlotIsEmpty("RZCItemServices::favorites");
    // Being a favourite is not enough: it must also be marked as coming from the My eBay lists.
    if (!favorites || !favorites->isItemFavorite(*this) || !favorites->isItemFromMyEbayBuying(*this))
        return false;
    // The favourite came from one user's lists: ask it for that user only.
    const auto accounts = RZCItemTexts::accountManager();
    const QString user = accounts ? ebayUserOfAccount(*accounts, accountID) : QString();
    // The test for an empty user keeps an unknown account from matching a favourite that has no
    // eBay name.
    return !user.isEmpty() && favorites->ebaynameForItem(*this) == user;
}

void RZCItem::addToEbayWatchlistForAccountID(const QString& accountID)
{
    const QString id = itemID();
    const auto accounts = RZCItemTexts::accountManager();
    // Signed out or without an item ID, the request is dropped silently.
    if (id.isEmpty() || !accounts || !accounts->isSignedIn())
        return;
    if (const auto operations = RZCItemServices::watchListOperations())
        operations->startAddToWatchListOperationForAccountID(accountID, {id});
    else
        RZCServiceSlotIsEmpty("RZCItemServices::watchListOperations");
}

void RZCItem::removeFromEbayWatchlistForAccountID(const QString& accountID)
{
    const QString id = itemID();
    const auto accounts = RZCItemTexts::accountManager();
    if (id.isEmpty() || !accounts || !accounts->isSignedIn())
        return;
    if (const auto operations = RZCItemServices::watchListOperations())
        operations->startRemoveFromWatchListOperationForAccountID(accountID, {id});
    else
        RZCServiceSlotIsEmpty("RZCItemServices::watchListOperations");
    // Another account's lists keep the favourite's mark.
    const auto favorites = RZCItemServices::favorites();
    if (!favorites)
        return;
    const QString name = favorites->ebaynameForItem(*this);
    // A favourite with no recorded eBay name loses its mark too; only one that names a different
    // user keeps it. The account manager was checked for null above.
    if (name.isEmpty() || name == ebayUserOfAccount(*accounts, accountID))
        favorites->setFromMyEbayBuying(false, *this);
}

QString RZCItem::currencySymbolString() const
{
    return RZCCurrencySymbol(currency());
}
