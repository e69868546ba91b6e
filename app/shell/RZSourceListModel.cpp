/*
 * Serves a two-level tree from two lists copied from the controller, the searches and the stages.
 * The reload methods refill these lists inside Qt's begin/end calls, so views learn of each change
 * in row count. An index stores its group in internalId, which lets parent() work by arithmetic
 * alone, and itemForIndex() turns an index back into the item that data() and flags() work on.
 * Titles come from the items themselves, while badge counts and failure messages are read live
 * from the controller's cells.
 */
#include "RZSourceListModel.h"

#include "RZSourceListController.h"
#include "RZSourceListCells.h"

#include <MVKit/MVLocalization.h>

// internalId: 0 for a group row, 1 + the group's row for its children.
namespace {
constexpr quintptr kGroupRow = 0;
}

RZSourceListModel::RZSourceListModel(RZSourceListController& controller, QObject* parent)
    : QAbstractItemModel(parent), m_controller(controller)
{
}

// Refills both lists without telling the views, so it must run inside a model reset, as in
// reloadAll(). The group list must hold the searches group at 0 and the stages group at 1.
void RZSourceListModel::fetch()
{
    m_searches.clear();
    m_stages.clear();
    const QList<RZSourceListItem>& groups = RZSourceListController::groupItems();
    const int searchCount = m_controller.numberOfChildrenOfItem(groups[0]);
    for (int i = 0; i < searchCount; ++i) {
        const RZSourceListItem item = m_controller.child(i, groups[0]);
        // Children of another kind or without a search are skipped, so rows here can differ from
        // the controller's child numbers: if child 1 is dropped, child 2 becomes row 1.
        if (item.kind == RZSourceListItem::Kind::Search && item.search)
            m_searches.append(item.search);
    }
    const int stageCount = m_controller.numberOfChildrenOfItem(groups[1]);
    for (int i = 0; i < stageCount; ++i) {
        const RZSourceListItem item = m_controller.child(i, groups[1]);
        if (item.kind == RZSourceListItem::Kind::Stage)
            m_stages.append(item.stage);
    }
}

void RZSourceListModel::reloadAll()
{
    // A reset invalidates the indexes views hold, so selection and expanded state don't survive it
    // by themselves.
    beginResetModel();
    fetch();
    endResetModel();
}

// Swaps the searches by removing the old rows and then inserting the new ones. Unlike a reset,
// this leaves the group rows and the stages in place, along with the persistent indexes to them.
void RZSourceListModel::reloadSearchesGroup()
{
    const QModelIndex group = groupIndex(0);
    if (!m_searches.isEmpty()) {
        // The last row is inclusive, so 3 searches give the range 0 to 2. An empty list would give
        // 0 to -1, hence the check before it.
        beginRemoveRows(group, 0, int(m_searches.size()) - 1);
        m_searches.clear();
        endRemoveRows();
    }
    const QList<RZSourceListItem>& groups = RZSourceListController::groupItems();
    // New searches are gathered in a local list, as m_searches must not grow before
    // beginInsertRows(). Until then the model consistently reports an empty group.
    QList<RZCSearchRequestPtr> fresh;
    const int count = m_controller.numberOfChildrenOfItem(groups[0]);
    for (int i = 0; i < count; ++i) {
        const RZSourceListItem item = m_controller.child(i, groups[0]);
        if (item.kind == RZSourceListItem::Kind::Search && item.search)
            fresh.append(item.search);
    }
    if (!fresh.isEmpty()) {
        beginInsertRows(group, 0, int(fresh.size()) - 1);
        m_searches = fresh;
        endInsertRows();
    }
}

// The number of rows stays the same, so dataChanged is enough and the row's index and selection
// stay valid. A row out of range or a null search is ignored.
void RZSourceListModel::replaceSearchAtRow(int row, const RZCSearchRequestPtr& search)
{
    if (row < 0 || row >= m_searches.size() || !search)
        return;
    m_searches[row] = search;
    const QModelIndex i = index(row, 0, groupIndex(0));
    emit dataChanged(i, i);
}

void RZSourceListModel::itemChanged(const RZSourceListItem& item)
{
    const QModelIndex i = indexForItem(item);
    if (i.isValid())
        emit dataChanged(i, i);
}

QModelIndex RZSourceListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < 2 ? createIndex(row, 0, kGroupRow) : QModelIndex();
    // Only group rows have children; a search or stage as parent gives an invalid index.
    if (parent.internalId() != kGroupRow)
        return {};
    const int count = parent.row() == 0 ? int(m_searches.size()) : int(m_stages.size());
    return row < count ? createIndex(row, 0, quintptr(parent.row() + 1)) : QModelIndex();
}

QModelIndex RZSourceListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kGroupRow)
        return {};
    // Undoes the row + 1 stored by index(): a stage carries 2, so its parent is group row 1. The
    // child's own row plays no part.
    return createIndex(int(child.internalId() - 1), 0, kGroupRow);
}

int RZSourceListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return 2;
    if (parent.internalId() != kGroupRow)
        return 0;
    return parent.row() == 0 ? int(m_searches.size()) : int(m_stages.size());
}

int RZSourceListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool RZSourceListModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    // An empty group reports no children, so a tree view has nothing to expand there.
    return parent.internalId() == kGroupRow && rowCount(parent) > 0;
}

RZSourceListItem RZSourceListModel::itemForIndex(const QModelIndex& index) const
{
    // An index of another model is refused, since its internalId would mean something else here.
    if (!index.isValid() || index.model() != this)
        return {};
    const QList<RZSourceListItem>& groups = RZSourceListController::groupItems();
    if (index.internalId() == kGroupRow)
        return index.row() < groups.size() ? groups[index.row()] : RZSourceListItem();
    // If the row lies beyond the list, the item stays null, which data() and flags() answer with
    // an empty value and no flags.
    RZSourceListItem item;
    if (index.internalId() == 1 && index.row() < m_searches.size()) {
        item.kind = RZSourceListItem::Kind::Search;
        item.search = m_searches[index.row()];
    } else if (index.internalId() == 2 && index.row() < m_stages.size()) {
        item.kind = RZSourceListItem::Kind::Stage;
        item.stage = m_stages[index.row()];
    }
    return item;
}

QModelIndex RZSourceListModel::indexForItem(const RZSourceListItem& item) const
{
    switch (item.kind) {
    case RZSourceListItem::Kind::Group: {
        const QList<RZSourceListItem>& groups = RZSourceListController::groupItems();
        // Groups are matched by the item's full equality, so a group map with a different name
        // isn't found.
        const qsizetype row = groups.indexOf(item);
        return row < 0 ? QModelIndex() : index(int(row), 0);
    }
    case RZSourceListItem::Kind::Search: {
        const qsizetype row = m_searches.indexOf(item.search);
        return row < 0 ? QModelIndex() : index(int(row), 0, groupIndex(0));
    }
    case RZSourceListItem::Kind::Stage: {
        // Stages are matched by their string, and a repeated one would resolve to its first row.
        const qsizetype row = m_stages.indexOf(item.stage);
        return row < 0 ? QModelIndex() : index(int(row), 0, groupIndex(1));
    }
    case RZSourceListItem::Kind::None:
        break;
    }
    return {};
}

QVariant RZSourceListModel::data(const QModelIndex& index, int role) const
{
    const RZSourceListItem item = itemForIndex(index);
    if (item.isNull())
        return {};
    if (role == ItemKindRole)
        return int(item.kind);
    if (role == BadgeCountRole) {
        // Only the lookup is used, without paint()'s fallback to viewForItem(). With no cell both
        // casts give null and the count is absent.
        QObject* view = m_controller.existingViewForItem(item);
        if (auto* stage = qobject_cast<RZFavoriteStageCellView*>(view))
            return stage->countHidden() ? QVariant() : QVariant(qint64(stage->count()));
        if (auto* search = qobject_cast<RZSearchRequestCellView*>(view))
            return search->showUnreadCount() ? QVariant(qint64(search->unreadCount())) : QVariant();
        return {};
    }
    if (role == FailureMessageRole || role == Qt::ToolTipRole) {
        const auto* search = qobject_cast<RZSearchRequestCellView*>(m_controller.existingViewForItem(item));
        return search && !search->failureMessage().isEmpty() ? QVariant(search->failureMessage()) : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (item.kind) {
    case RZSourceListItem::Kind::Group:
        return item.group.value(QStringLiteral("name"));
    case RZSourceListItem::Kind::Search:
        if (role == Qt::EditRole)
            return item.search->title();
        // Only a null title gets the placeholder; an empty but non-null one is shown as it is. The
        // edit role above returns the title unchanged.
        return item.search->title().isNull() ? MVLocalizedString(QStringLiteral("untitled")) : item.search->title();
    case RZSourceListItem::Kind::Stage:
        return MVLocalizedStringFromTable(item.stage, kMVManualLocalizationTable);
    case RZSourceListItem::Kind::None:
        break;
    }
    return {};
}

Qt::ItemFlags RZSourceListModel::flags(const QModelIndex& index) const
{
    const RZSourceListItem item = itemForIndex(index);
    if (item.isNull())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    // Whether a row can be selected is left to the controller, asked anew on each call.
    if (m_controller.shouldSelectItem(item))
        f |= Qt::ItemIsSelectable;
    if (item.kind == RZSourceListItem::Kind::Search)
        f |= Qt::ItemIsEditable;
    return f;
}
