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
    return item.buyItNowAvailable() ? item.humanReadableBuyItNowPriceString() : QString();
}

QString currentPriceStringForTableView(const RZCItem& item)
{
    return item.isFixedPriceItem() ? QString() : item.humanReadableCurrentPriceString();
}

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
    const QString stage = favorites->stageForStorageKey(item.storageKey());
    return stage.isEmpty() ? kRZCItemStageExpired : stage;
}

namespace {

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
    const QString favorite = favoriteMarkerImageName(item);
    if (!favorite.isEmpty())
        return favorite;
    return isRead(item) ? QString() : QStringLiteral("itemTable-unread");
}

} // namespace RZCItemRZAdditions

QImage RZShellImageNamed(const QString& name)
{
    static std::mutex mutex;
    static QHash<QString, QImage> loaded;
    std::lock_guard lock(mutex);
    auto it = loaded.find(name);
    if (it == loaded.end())
        it = loaded.insert(name, RZCImageGenerator::applicationImageNamed(name));
    return it.value();
}

QColor RZShellNamedColor(const QString& name)
{
    // The cards' and the table's colours; the light appearance.
    static const QHash<QString, QColor> colors{
        {QStringLiteral("overviewTextColor"), QColor::fromRgbF(0.14f, 0.14f, 0.14f)},
        {QStringLiteral("overviewTextColorExpired"), QColor::fromRgbF(0.56f, 0.56f, 0.56f)},
        {QStringLiteral("overviewGrayTextColor"), QColor(110, 110, 115)},
        {QStringLiteral("expiredItemTextColor"), QColor(204, 40, 32)},
    };
    return colors.value(name, QColor(Qt::black));
}
