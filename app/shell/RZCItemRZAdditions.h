#pragma once

#include <core/items/RZCItem.h>

#include <QColor>
#include <QImage>
#include <QString>

// The texts and pictures the item table shows for an item, and the names of
// the favourite markers both views use.
namespace RZCItemRZAdditions {

QString titleForTableView(const RZCItem& item);
// Empty without bids.
QString bidCountStringForTableView(const RZCItem& item);
// Empty without buy-it-now.
QString binPriceStringForTableView(const RZCItem& item);
// Empty for a fixed-price listing.
QString currentPriceStringForTableView(const RZCItem& item);
// The read mark as the application's read-mark manager has it.
bool isRead(const RZCItem& item);
// The favourite's stage, empty when the item is no favourite.
QString favoriteStage(const RZCItem& item);
// The table's marker image name: the favourite's stage marker, else none
// for a read item, else "itemTable-unread".
QString unreadOrFavoriteMarkerImageNameForTableView(const RZCItem& item);
QString favoriteMarkerImageName(const RZCItem& item);
// The card's favourite marker name for a stage (empty: no favourite).
QString cardFavoriteMarkerNameForStage(const QString& stage);
QString tableFavoriteMarkerNameForStage(const QString& stage);

} // namespace RZCItemRZAdditions
