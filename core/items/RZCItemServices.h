#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class RZCItem;

// What an item asks of two managers that stand above it: the operation
// manager starts its watch-list calls, the favourites manager answers
// whether the item came from a My eBay list. The item reaches them through
// RZCItemServices, never through their classes.

// The operation manager's watch-list calls.
class RZCWatchListOperationsProtocol
{
public:
    virtual ~RZCWatchListOperationsProtocol();
    virtual void startAddToWatchListOperationForAccountID(const QString& accountID,
                                                          const QStringList& itemIDs) = 0;
    virtual void startRemoveFromWatchListOperationForAccountID(const QString& accountID,
                                                               const QStringList& itemIDs) = 0;
};

// The favourites manager's answers about one item, found by its storage key.
class RZCItemFavoritesProtocol
{
public:
    virtual ~RZCItemFavoritesProtocol();
    // A live favourite record exists for the item.
    virtual bool isItemFavorite(const RZCItem& item) const = 0;
    // The record's "meb": it came from the My eBay buying lists.
    virtual bool isItemFromMyEbayBuying(const RZCItem& item) const = 0;
    // The record's "ebayname": the eBay user whose lists it came from; null
    // without a record.
    virtual QString ebaynameForItem(const RZCItem& item) const = 0;
    // Sets "meb" of the item's record (timestamp unchanged, nothing uploaded).
    virtual void setFromMyEbayBuying(bool fromMyEbayBuying, const RZCItem& item) = 0;
};

// The installed managers: the application's launch installs the operation
// manager's calls and the favourites manager, tests install doubles. Found
// empty, a slot is a fault (RZCServiceSlot.h); the item then starts nothing
// and answers NO. Any thread.
namespace RZCItemServices {

std::shared_ptr<RZCWatchListOperationsProtocol> watchListOperations();
void setWatchListOperations(const std::shared_ptr<RZCWatchListOperationsProtocol>& operations);

std::shared_ptr<RZCItemFavoritesProtocol> favorites();
void setFavorites(const std::shared_ptr<RZCItemFavoritesProtocol>& favorites);

} // namespace RZCItemServices
