#pragma once

#include "RZSourceListItem.h"

#include <QAbstractItemModel>
#include <QList>
#include <QStringList>

class RZSourceListController;

// The source list's rows as a Qt model: two group rows at the top level,
// the searches under the first, the stages under the second. It keeps the
// rows the controller last gave it, so a store that changes between two
// reloads never changes rows behind the view's back; the controller reloads
// it (whole, or only the searches group) or refreshes one search row.
// Main thread.
class RZSourceListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role
    {
        ItemKindRole = Qt::UserRole + 1, // int of RZSourceListItem::Kind
        // The count the row's badge shows (a stage's favourites, a search's
        // unread items); absent while the badge is hidden. For the test probe.
        BadgeCountRole = Qt::UserRole + 2,
        // Why the search's last run failed (also its tooltip); absent when
        // it did not.
        FailureMessageRole = Qt::UserRole + 3,
    };

    explicit RZSourceListModel(RZSourceListController& controller, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

    RZSourceListItem itemForIndex(const QModelIndex& index) const;
    // Invalid when no row shows the item (a search is found by identity).
    QModelIndex indexForItem(const RZSourceListItem& item) const;
    QModelIndex groupIndex(int group) const { return index(group, 0); }
    int searchRowCount() const { return int(m_searches.size()); }

    // Every row asked anew of the controller.
    void reloadAll();
    // The searches group's children asked anew.
    void reloadSearchesGroup();
    // The search row at `row` of the group shows `search` from now on.
    void replaceSearchAtRow(int row, const RZCSearchRequestPtr& search);
    // The row repaints (its cell changed).
    void itemChanged(const RZSourceListItem& item);

private:
    void fetch();

    RZSourceListController& m_controller;
    QList<RZCSearchRequestPtr> m_searches;
    QStringList m_stages;
};
