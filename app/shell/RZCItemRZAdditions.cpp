/*
 * Turns an item into the short texts and marker image names that the item views draw. Texts come
 * straight from the item, with an empty string meaning that the cell stays blank. Read and
 * favourite states come from managers reached through the application delegate on each call, so
 * nothing is cached here. A favourite's stage is found first and then mapped to an image name, by
 * one shared rule for both the table and the card.
 */
#include "RZCItemRZAdditions.h"

#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCImageGenerator.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/RZCAppDelegate.h>

#include <QHash>
#include <mutex>

namespace RZCItemRZAdditions {

QString titleForTableView(const RZCItem& item)
{
    return item.title();
}

QString bidCountStringForTableView(const RZCItem& item)
{
    return item.bidCount() == 0 ? QString() : QString::number(item.bidCount());
}

QString binPriceStringForTableView(const RZCItem& item)
{
    // With the currency: one list can hold dollars and euros side by side.
    return item.buyItNowAvailable() ? item.humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1) : QString();
}

QString currentPriceStringForTableView(const RZCItem& item)
{
    return item.isFixedPriceItem() ? QString() : item.humanReadableCurrentPriceWithCurrencyString();
}

// Without a delegate or a read-mark manager, an item counts as unread.
bool isRead(const RZCItem& item)
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto manager = delegate ? delegate->readItemManager() : nullptr;
    return manager && manager->isItemRead(item);
}

QString favoriteStage(const RZCItem& item)
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto favorites = delegate ? delegate->favoritesManager() : nullptr;
    if (!favorites || !favorites->isItemFavorite(item))
        return QString();
    // A favourite without a recorded stage is reported as expired. An empty result therefore means
    // only "no favourite", which markerForStage() relies on to show no marker.
    const QString stage = favorites->stageForStorageKey(item.storageKey());
    return stage.isEmpty() ? kRZCItemStageExpired : stage;
}

namespace {

// Picks one of the four names given by the caller. Any non-empty stage not tested here, such as
// the expired one favoriteStage() falls back to, ends as neutral.
QString markerForStage(const QString& stage, const QString& negative, const QString& positive, const QString& active,
                       const QString& neutral)
{
    if (stage.isEmpty())
        return QString();
    if (stage == kRZCItemStageOutbid || stage == kRZCItemStageLost)
        return negative;
    if (stage == kRZCItemStageWinning || stage == kRZCItemStageWon)
        return positive;
    if (stage == kRZCItemStageActive)
        return active;
    return neutral;
}

} // namespace

QString cardFavoriteMarkerNameForStage(const QString& stage)
{
    return markerForStage(stage, QStringLiteral("markedAsFavorite_negative"), QStringLiteral("markedAsFavorite_positive"),
                          QStringLiteral("markedAsFavorite_active"), QStringLiteral("markedAsFavorite_neutral"));
}

QString tableFavoriteMarkerNameForStage(const QString& stage)
{
    return markerForStage(stage, QStringLiteral("itemTable_FavoriteNegative"),
                          QStringLiteral("itemTable_FavoritePositive"), QStringLiteral("itemTable_FavoriteActive"),
                          QStringLiteral("itemTable_FavoriteNeutral"));
}

QString favoriteMarkerImageName(const RZCItem& item)
{
    return tableFavoriteMarkerNameForStage(favoriteStage(item));
}

QString unreadOrFavoriteMarkerImageNameForTableView(const RZCItem& item)
{
    // The favourite marker wins, so an unread favourite shows its stage and not the unread mark.
    const QString favorite = favoriteMarkerImageName(item);
    if (!favorite.isEmpty())
        return favorite;
    return isRead(item) ? QString() : QStringLiteral("itemTable-unread");
}

} // namespace RZCItemRZAdditions
