#include "RZItemListModel.h"

#include "RZCItemRZAdditions.h"

#include <app/resources/RZResources.h>
#include <MVKit/MVLocalization.h>

#include <QFont>
#include <QPixmap>

RZItemListModel::RZItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

void RZItemListModel::setItems(const QList<RZCItemPtr>& items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

RZCItemPtr RZItemListModel::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

int RZItemListModel::rowOfItemID(const QString& itemID) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i) && m_items.at(i)->itemID() == itemID)
            return i;
    return -1;
}

int RZItemListModel::rowOfItem(const RZCItemPtr& item) const
{
    return int(m_items.indexOf(item));
}

void RZItemListModel::reloadRows(const QList<int>& rows)
{
    for (int row : rows)
        if (row >= 0 && row < m_items.size())
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QString RZItemListModel::columnIdentifier(int column)
{
    switch (column) {
    case ReadImageColumn: return QStringLiteral("readImage");
    case TitleColumn: return QStringLiteral("title");
    case BidCountColumn: return QStringLiteral("bidCount");
    case CurrentPriceColumn: return QStringLiteral("currentPrice");
    case BinPriceColumn: return QStringLiteral("binPrice");
    case TimeLeftColumn: return QStringLiteral("timeLeft");
    default: return QString();
    }
}

int RZItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int RZItemListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RZItemListModel::data(const QModelIndex& index, int role) const
{
    // Rows beyond the list are not styled.
    const RZCItemPtr item = itemAt(index.row());
    if (!item)
        return {};
    if (role == ItemRole)
        return QVariant::fromValue(item);
    const int column = index.column();
    if (column == ReadImageColumn) {
        if (role == Qt::DecorationRole) {
            const QString name = RZCItemRZAdditions::unreadOrFavoriteMarkerImageNameForTableView(*item);
            // A read non-favourite shows an empty picture.
            return name.isEmpty() ? QImage() : RZImageNamed(name).toImage();
        }
        if (role == MarkerNameRole)
            return RZCItemRZAdditions::unreadOrFavoriteMarkerImageNameForTableView(*item);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case TitleColumn: return RZCItemRZAdditions::titleForTableView(*item);
        case BidCountColumn: return RZCItemRZAdditions::bidCountStringForTableView(*item);
        case CurrentPriceColumn: return RZCItemRZAdditions::currentPriceStringForTableView(*item);
        case BinPriceColumn: return RZCItemRZAdditions::binPriceStringForTableView(*item);
        case TimeLeftColumn: return item->timeLeftStringShowingTimeSinceEnd();
        default: return {};
        }
    case Qt::FontRole:
        if (item->isExpired()) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (column == TimeLeftColumn && item->timeLeft() < 3600 && !item->isExpired())
            return RZNamedColor(QStringLiteral("expiredItemTextColor"));
        return {};
    default:
        return {};
    }
}

QVariant RZItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == ColumnIdentifierRole)
        return columnIdentifier(section);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ReadImageColumn: return QString();
    case TitleColumn: return MVLocalizedString(QStringLiteral("Title"));
    case BidCountColumn: return MVLocalizedString(QStringLiteral("Bids"));
    case CurrentPriceColumn: return MVLocalizedString(QStringLiteral("Price"));
    case BinPriceColumn: return MVLocalizedString(QStringLiteral("Buy It Now"));
    case TimeLeftColumn: return MVLocalizedString(QStringLiteral("Time Left"));
    default: return {};
    }
}
