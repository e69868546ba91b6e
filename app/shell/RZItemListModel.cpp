/*
 * Serves one list of items as table rows, with a marker picture, localized texts, sort order and
 * styling taken from each item. Two lists are kept in step: m_unsorted holds the items in the
 * order they were given, m_items the order shown, and row numbers always refer to m_items. Setting
 * items and sorting both rebuild m_items from the given order and run it through the same sort, so
 * a new list takes on the chosen column. Views learn of changes only through the model signals
 * sent around each change.
 */
#include "RZItemListModel.h"

#include <algorithm>

#include "RZCItemRZAdditions.h"

#include <app/resources/RZResources.h>
#include <MVKit/MVLocalization.h>

#include <QFont>
#include <QPixmap>

RZItemListModel::RZItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

void RZItemListModel::setItems(const QList<RZCItemPtr>& items)
{
    // A list that extends the one shown (a result's next page): the new rows
    // are added after the shown ones, which keep their rows, selection and
    // cards. A sorted list places new items anywhere: it is set anew.
    if (m_sortColumn < 0 && !m_unsorted.isEmpty() && items.size() > m_unsorted.size() &&
        std::equal(m_unsorted.cbegin(), m_unsorted.cend(), items.cbegin())) {
        // Both row numbers are inclusive: growing from 50 to 75 items announces rows 50 to 74. The
        // lists must change between the begin and end calls, as views rely on the old row count
        // until then.
        beginInsertRows(QModelIndex(), int(m_unsorted.size()), int(items.size()) - 1);
        m_unsorted = items;
        m_items = items;
        endInsertRows();
        return;
    }
    // Also reached by a shorter, reordered or equally long list and by the first fill. A reset
    // invalidates persistent indexes, so views lose their selection and current row here.
    beginResetModel();
    m_unsorted = items;
    m_items = items;
    sortItems(m_items);
    endResetModel();
}

// Reorders the list in place and sends no signals, so the caller must wrap it in a reset or a
// layout change. With m_sortColumn at -1 the order stays as given.
void RZItemListModel::sortItems(QList<RZCItemPtr>& items) const
{
    const auto by = [&](auto less) {
        std::stable_sort(items.begin(), items.end(), [&](const RZCItemPtr& a, const RZCItemPtr& b) {
            if (!a || !b)
                return false;
            // Descending swaps the arguments instead of reversing the result, so items with equal
            // values keep their given order in both directions.
            return m_sortOrder == Qt::AscendingOrder ? less(*a, *b) : less(*b, *a);
        });
    };
    // Converted prices compare dollars with euros; the listed price stands in when there is none.
    const auto price = [](const RZCItem& i) {
        return i.convertedCurrentPrice() > 0 ? i.convertedCurrentPrice() : i.currentPrice();
    };
    switch (m_sortColumn) {
    case TitleColumn:
        by([](const RZCItem& a, const RZCItem& b) { return QString::localeAwareCompare(a.title(), b.title()) < 0; });
        break;
    case BidCountColumn:
        by([](const RZCItem& a, const RZCItem& b) { return a.bidCount() < b.bidCount(); });
        break;
    case CurrentPriceColumn:
        by([&](const RZCItem& a, const RZCItem& b) { return price(a) < price(b); });
        break;
    case BinPriceColumn:
        by([](const RZCItem& a, const RZCItem& b) { return a.buyItNowPrice() < b.buyItNowPrice(); });
        break;
    case TimeLeftColumn:
        by([](const RZCItem& a, const RZCItem& b) { return a.endTime() < b.endTime(); });
        break;
    default:
        break;
    }
}

// Selections and current rows live in persistent indexes, which must follow their items to the new
// rows. The items behind them are therefore noted before the reorder and looked up again
// afterwards.
void RZItemListModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<RZCItemPtr> held;
    for (const QModelIndex& index : before)
        held.append(itemAt(index.row()));
    // A column that can't be sorted, such as -1, becomes -1 and brings back the given order.
    m_sortColumn = column >= TitleColumn && column < ColumnCount ? column : -1;
    m_sortOrder = order;
    // Starting from the given order keeps an earlier sort from showing through among equal values.
    m_items = m_unsorted;
    sortItems(m_items);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = held.at(i) ? int(m_items.indexOf(held.at(i))) : -1;
        // An entry is added even when no item is found, because changePersistentIndexList pairs
        // the two lists by position.
        after.append(row < 0 ? QModelIndex() : index(row, before.at(i).column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

RZCItemPtr RZItemListModel::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

// Linear search for the first match, giving -1 when no item has the ID. The row holds only until
// the next sort or change of the list.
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

// Repaints whole rows after their items changed. Row numbers out of range are skipped, and nothing
// is sorted again: an item whose bid count rose keeps its row until the next sort or reset.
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
    // A table has no child rows, so a valid parent must report 0.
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
    // An invalid index has row -1, which itemAt also turns into null, so the code below can
    // dereference the item freely.
    if (!item)
        return {};
    // Answered before the column is looked at, so a caller gets the item from any cell of its row.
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
        // The marker column ends here for other roles, so it has no text, font or colour.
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
    case Qt::TextAlignmentRole:
        // Numbers line up on their right edge.
        if (column == BidCountColumn || column == CurrentPriceColumn || column == BinPriceColumn ||
            column == TimeLeftColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case Qt::ForegroundRole:
        // An item with 3599 left is coloured, one with 3600 is not. Expired items are left out and
        // show only the strike-out font.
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
    // Must come before the display role check, which would return nothing for this role. The
    // identifier isn't localized, unlike the titles below.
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
