#pragma once

#include <core/items/RZCItem.h>

#include <QAbstractTableModel>
#include <QList>

// The item list's content (`items`), shared by the card grid (column 0) and
// the table (every column). The table's styling comes from its roles: the
// marker picture of the "readImage" column, a struck-through font for ended
// listings and the warning colour of the "timeLeft" column.
class RZItemListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // MarkerNameRole: the name of the "readImage" picture (empty for none).
    enum Role { ItemRole = Qt::UserRole + 1, ColumnIdentifierRole, MarkerNameRole };
    enum Column { ReadImageColumn, TitleColumn, BidCountColumn, CurrentPriceColumn, BinPriceColumn, TimeLeftColumn,
                  ColumnCount };

    explicit RZItemListModel(QObject* parent = nullptr);

    // A list that extends the shown one (same items first, unsorted) inserts
    // the new rows; any other list resets the model.
    void setItems(const QList<RZCItemPtr>& items);
    const QList<RZCItemPtr>& items() const { return m_items; }
    RZCItemPtr itemAt(int row) const;
    // The first row showing the item ID, or -1.
    int rowOfItemID(const QString& itemID) const;
    int rowOfItem(const RZCItemPtr& item) const;
    // Every column of the rows is drawn again.
    void reloadRows(const QList<int>& rows);

    static QString columnIdentifier(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // By the column's value (title, bids, price, buy-it-now price, end);
    // ties keep their order. A column without a value (-1, the marker)
    // brings back the order the items came in. The order holds for items
    // set later too; the selection stays on its item.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }

private:
    void sortItems(QList<RZCItemPtr>& items) const;

    QList<RZCItemPtr> m_items;
    QList<RZCItemPtr> m_unsorted; // as set
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
