#include "RZSourceListController.h"

#include "RZSourceListCells.h"
#include "RZSourceListItemDelegate.h"
#include "RZSourceListModel.h"

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNSOperation.h>
#include <core/items/RZCItemStorage.h>
#include <core/searches/RZCFindResultCache.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>

const RZCFindingAPIContext& RZSourceListControllerFindContext()
{
    static const RZCFindingAPIContext context = RZCMakeFindingAPIContext(kRZSourceListControllerFindContext);
    return context;
}

const QList<RZSourceListItem>& RZSourceListController::groupItems()
{
    static const QList<RZSourceListItem> groups = [] {
        RZSourceListItem searches;
        searches.kind = RZSourceListItem::Kind::Group;
        searches.group = {{QStringLiteral("type"), QStringLiteral("search")},
                          {QStringLiteral("name"), MVLocalizedString(QStringLiteral("SEARCHES"))}};
        RZSourceListItem favorites;
        favorites.kind = RZSourceListItem::Kind::Group;
        favorites.group = {{QStringLiteral("type"), QStringLiteral("favorite")},
                           {QStringLiteral("name"), MVLocalizedString(QStringLiteral("FAVORITES"))}};
        return QList<RZSourceListItem>{searches, favorites};
    }();
    return groups;
}

RZSourceListController::RZSourceListController(std::shared_ptr<RZSourceListOperations> operations,
                                               QWidget* parent)
    : m_operations(std::move(operations))
{
    m_outlineView = new RZSourceListOutlineView(parent);
    m_model = new RZSourceListModel(*this, this);
    m_delegate = new RZSourceListItemDelegate(*this, m_outlineView);
    m_outlineView->setModel(m_model);
    m_outlineView->setItemDelegate(m_delegate);
    m_outlineView->setSourceListDelegate(this);

    auto* menu = new QMenu(m_outlineView);
    m_markAllAsRead = menu->addAction(MVLocalizedString(QStringLiteral("Mark All as Read")));
    m_markAllAsRead->setObjectName(QStringLiteral("markAllItemsAsRead"));
    m_delete = menu->addAction(MVLocalizedString(QStringLiteral("Delete")));
    m_delete->setObjectName(QStringLiteral("delete"));
    connect(m_markAllAsRead, &QAction::triggered, this, [this] { markAllItemsAsRead(); });
    connect(m_delete, &QAction::triggered, this, [this] { deleteSelected(); });
    connect(menu, &QMenu::aboutToShow, this, [this] {
        m_markAllAsRead->setEnabled(validateMenuItem(m_markAllAsRead));
        m_delete->setEnabled(validateMenuItem(m_delete));
    });
    m_outlineView->setOwnMenu(menu);
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
}

RZSourceListController::~RZSourceListController()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    if (m_timer)
        delete m_timer.data();
    for (RZSearchRequestCellView* cell : std::as_const(m_searchCells))
        cell->setSourceListController(nullptr);
    if (m_outlineView) {
        // A window may keep the view for a moment longer: it must not reach
        // back into this controller.
        m_outlineView->setSourceListDelegate(nullptr);
        m_outlineView->setModel(nullptr);
        if (!m_outlineView->parent())
            delete m_outlineView.data();
    }
}

QWidget* RZSourceListController::view() const
{
    return m_outlineView;
}

void RZSourceListController::setupWithFavoritesManager(
    const RZCFavoritesManagerPtr& favoritesManager, const std::shared_ptr<RZSourceListSearchStore>& searchRequestManager,
    const std::shared_ptr<RZCReadItemManager>& readItemManager)
{
    QV_ASSERT_MAIN_THREAD();
    m_favoritesManager = favoritesManager;
    m_searchRequestManager = searchRequestManager;
    m_readItemManager = readItemManager;
    m_running.clear();
    if (!m_observing) {
        m_observing = true;
        auto& center = qv::NotificationCenter::defaultCenter();
        center.addObserver(this, MVNSNotificationOperation_started, nullptr,
                           [this](const qv::Notification& n) { handleEBayOperationStarted(n); });
        center.addObserver(this, MVNSNotificationOperation_ended, nullptr,
                           [this](const qv::Notification& n) { handleEBayOperationEnded(n); });
        center.addObserver(this, kRZCSynchronizerLocalSearchRequestChanged, nullptr,
                           [this](const qv::Notification& n) { handleLocalSearchRequestChanged(n); });
    }
    startFindingAPIOperationTimed();
    reloadOutlineView();
    saveCurrentSearchRequestIDs();
    selectFirstSearchRequest();
}

// --- Outline data ---

int RZSourceListController::numberOfChildrenOfItem(const RZSourceListItem& item) const
{
    if (item.isNull())
        return 2;
    if (item.kind == RZSourceListItem::Kind::Group) {
        if (item == groupItems()[0])
            return m_searchRequestManager ? int(m_searchRequestManager->unsortedSearchRequests().size()) : 0;
        return int(sortedFavoriteStages().size());
    }
    return 0;
}

RZSourceListItem RZSourceListController::child(int index, const RZSourceListItem& item) const
{
    if (index < 0)
        return {};
    if (item.isNull())
        return index < groupItems().size() ? groupItems()[index] : RZSourceListItem();
    if (item.kind != RZSourceListItem::Kind::Group)
        return {};
    RZSourceListItem result;
    if (item == groupItems()[0]) {
        const QList<RZCSearchRequestPtr> sorted =
            m_searchRequestManager ? m_searchRequestManager->searchRequestsAlphabeticallySorted()
                                   : QList<RZCSearchRequestPtr>();
        if (index < sorted.size()) {
            result.kind = RZSourceListItem::Kind::Search;
            result.search = sorted[index];
        }
    } else {
        const QStringList stages = sortedFavoriteStages();
        if (index < stages.size()) {
            result.kind = RZSourceListItem::Kind::Stage;
            result.stage = stages[index];
        }
    }
    return result;
}

QStringList RZSourceListController::sortedFavoriteStages() const
{
    static const QStringList stages = {kRZCItemStageOutbid, kRZCItemStageWinning, kRZCItemStageActive,
                                       kRZCItemStageWon,    kRZCItemStageLost,    kRZCItemStageExpired};
    if (RZCFavoritesManager::allFavoriteStages().size() != stages.size())
        MVLog("All favorite stages not the same in favorites manager and in source list");
    return stages;
}

QStringList RZSourceListController::searchRequestIDsFromSearchRequests(const QList<RZCSearchRequestPtr>& searches)
{
    QStringList ids;
    for (const RZCSearchRequestPtr& search : searches)
        if (search)
            ids.append(search->searchRequestID());
    return ids;
}

void RZSourceListController::saveCurrentSearchRequestIDs()
{
    m_currentSearchRequestIDs = m_searchRequestManager ? searchRequestIDsFromSearchRequests(
                                                             m_searchRequestManager->searchRequestsAlphabeticallySorted())
                                                       : QStringList();
}

bool RZSourceListController::isItemExpandable(const RZSourceListItem& item) const
{
    return item.kind == RZSourceListItem::Kind::Group;
}

bool RZSourceListController::shouldShowOutlineCellForItem(const RZSourceListItem& item) const
{
    return item == groupItems()[0];
}

bool RZSourceListController::isGroupItem(const RZSourceListItem& item) const
{
    return item.kind == RZSourceListItem::Kind::Group;
}

bool RZSourceListController::shouldSelectItem(const RZSourceListItem& item) const
{
    return item.kind == RZSourceListItem::Kind::Search || item.kind == RZSourceListItem::Kind::Stage;
}

QObject* RZSourceListController::existingViewForItem(const RZSourceListItem& item) const
{
    if (item.kind == RZSourceListItem::Kind::Search && item.search)
        return m_searchCells.value(item.search->searchRequestID());
    if (item.kind == RZSourceListItem::Kind::Stage)
        return m_stageCells.value(item.stage);
    return nullptr;
}

QObject* RZSourceListController::viewForItem(const RZSourceListItem& item)
{
    if (item.kind == RZSourceListItem::Kind::Search && item.search) {
        const QString id = item.search->searchRequestID();
        RZSearchRequestCellView* cell = m_searchCells.value(id);
        if (!cell) {
            cell = new RZSearchRequestCellView(this);
            m_searchCells.insert(id, cell);
            connect(cell, &RZSearchRequestCellView::changed, this, [this, cell] {
                RZSourceListItem row;
                row.kind = RZSourceListItem::Kind::Search;
                row.search = cell->searchRequest();
                m_model->itemChanged(row);
            });
        }
        cell->setSourceListController(this);
        cell->setObjectValue(item.search);
        cell->updateIcon();
        return cell;
    }
    if (item.kind == RZSourceListItem::Kind::Stage) {
        RZFavoriteStageCellView* cell = m_stageCells.value(item.stage);
        if (!cell) {
            cell = new RZFavoriteStageCellView(this);
            m_stageCells.insert(item.stage, cell);
            connect(cell, &RZFavoriteStageCellView::changed, this, [this, cell] {
                RZSourceListItem row;
                row.kind = RZSourceListItem::Kind::Stage;
                row.stage = cell->stage();
                m_model->itemChanged(row);
            });
        }
        cell->setCount(m_favoritesManager ? m_favoritesManager->unsortedFavoritesWithStage(item.stage).size() : 0);
        cell->setObjectValue(item.stage);
        cell->setFavoritesManager(m_favoritesManager);
        cell->updateIcon();
        return cell;
    }
    return nullptr;
}

RZSearchRequestCellView* RZSourceListController::searchCellForID(const QString& searchRequestID) const
{
    return m_searchCells.value(searchRequestID);
}

RZSourceListMenuAnswer RZSourceListController::menuForItem(const RZSourceListItem& item)
{
    RZSourceListMenuAnswer answer;
    answer.kind = item.kind == RZSourceListItem::Kind::Search ? RZSourceListMenuAnswer::Kind::OwnMenu
                                                                : RZSourceListMenuAnswer::Kind::None;
    return answer;
}

RZSourceListItem RZSourceListController::itemForIndex(const QModelIndex& index) const
{
    return m_model->itemForIndex(index);
}

QModelIndex RZSourceListController::indexForItem(const RZSourceListItem& item) const
{
    QModelIndex index = m_model->indexForItem(item);
    if (!index.isValid() && item.kind == RZSourceListItem::Kind::Search && item.search) {
        // The same search as another object (an in-place refresh).
        const QModelIndex group = m_model->groupIndex(0);
        for (int row = 0; row < m_model->rowCount(group); ++row) {
            const QModelIndex candidate = m_model->index(row, 0, group);
            const RZSourceListItem shown = m_model->itemForIndex(candidate);
            if (shown.search && shown.search->searchRequestID() == item.search->searchRequestID())
                return candidate;
        }
    }
    return index;
}

RZSourceListItem RZSourceListController::selectedItem() const
{
    if (!m_outlineView || !m_outlineView->selectionModel())
        return {};
    const QModelIndexList rows = m_outlineView->selectionModel()->selectedRows();
    return rows.isEmpty() ? RZSourceListItem() : m_model->itemForIndex(rows.first());
}

void RZSourceListController::updateOutlineViewIcons()
{
    const RZSourceListItem item = selectedItem();
    if (item.isNull())
        return;
    QObject* view = existingViewForItem(item);
    if (auto* search = qobject_cast<RZSearchRequestCellView*>(view))
        search->updateIconToSelectionState(true);
    else if (auto* stage = qobject_cast<RZFavoriteStageCellView*>(view))
        stage->updateIconToSelectionState(true);
    if (m_lastSelectedViewInSourcelist && m_lastSelectedViewInSourcelist != view) {
        if (auto* search = qobject_cast<RZSearchRequestCellView*>(m_lastSelectedViewInSourcelist))
            search->updateIcon();
        else if (auto* stage = qobject_cast<RZFavoriteStageCellView*>(m_lastSelectedViewInSourcelist))
            stage->updateIcon();
    }
    m_lastSelectedViewInSourcelist = view;
}

void RZSourceListController::outlineViewSelectionDidChange()
{
    const RZSourceListItem item = selectedItem();
    updateOutlineViewIcons();
    auto& center = qv::NotificationCenter::defaultCenter();
    if (item.kind == RZSourceListItem::Kind::Search) {
        if (m_lastSelectedSearchRequest &&
            m_lastSelectedSearchRequest->searchRequestID() == item.search->searchRequestID())
            return;
        m_lastSelectedSearchRequest = item.search;
        m_lastSelectedFavoriteStage.clear();
        center.postNotificationName(kRZSelectedSearchChanged, shared_from_this(),
                                    {{QStringLiteral("search"), qv::objectVariant(item.search)}});
        emit selectedSearchChanged(item.search);
    } else if (item.kind == RZSourceListItem::Kind::Stage) {
        if (item.stage == m_lastSelectedFavoriteStage)
            return;
        m_lastSelectedSearchRequest.reset();
        m_lastSelectedFavoriteStage = item.stage;
        center.postNotificationName(kRZSelectedFavoriteStageChanged, shared_from_this(),
                                    {{QStringLiteral("stage"), item.stage}});
        emit selectedFavoriteStageChanged(item.stage);
    }
}

// --- Selection ---

RZCSearchRequestPtr RZSourceListController::selectedSearchRequest() const
{
    const RZSourceListItem item = selectedItem();
    return item.kind == RZSourceListItem::Kind::Search ? item.search : nullptr;
}

QString RZSourceListController::selectedFavoriteStage() const
{
    const RZSourceListItem item = selectedItem();
    return item.kind == RZSourceListItem::Kind::Stage ? item.stage : QString();
}

void RZSourceListController::setSelectedSearchRequest(const RZCSearchRequestPtr& search)
{
    RZSourceListItem item;
    item.kind = RZSourceListItem::Kind::Search;
    item.search = search;
    setSelectedOutlineViewItem(item);
}

void RZSourceListController::setSelectedFavoriteStage(const QString& stage)
{
    RZSourceListItem item;
    item.kind = RZSourceListItem::Kind::Stage;
    item.stage = stage;
    setSelectedOutlineViewItem(item);
}

void RZSourceListController::selectIndex(const QModelIndex& index)
{
    m_outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
}

void RZSourceListController::setSelectedOutlineViewItem(const RZSourceListItem& item)
{
    const QModelIndex index = indexForItem(item);
    if (!index.isValid()) {
        const QString description = item.search ? item.search->searchRequestID() : item.stage;
        MVLog("Could not select source-list row for item %@", description);
        return;
    }
    selectIndex(index);
}

void RZSourceListController::selectSearchRequestID(const QString& searchRequestID)
{
    if (searchRequestID.isNull() || !m_searchRequestManager)
        return;
    if (const RZCSearchRequestPtr search = m_searchRequestManager->searchRequestForSearchRequestID(searchRequestID))
        setSelectedSearchRequest(search);
}

void RZSourceListController::selectFirstSearchRequest()
{
    const QList<RZCSearchRequestPtr> sorted =
        m_searchRequestManager ? m_searchRequestManager->searchRequestsAlphabeticallySorted()
                               : QList<RZCSearchRequestPtr>();
    if (!sorted.isEmpty())
        setSelectedSearchRequest(sorted.first());
    else
        setSelectedFavoriteStage(kRZCItemStageActive);
}

void RZSourceListController::reloadOutlineView()
{
    // A model reset drops the selection; the same row is selected again,
    // which announces nothing.
    const RZSourceListItem selected = selectedItem();
    m_model->reloadAll();
    m_outlineView->expandAll();
    for (const RZSourceListItem& group : groupItems()) {
        const QModelIndex g = m_model->indexForItem(group);
        for (int row = 0; row < m_model->rowCount(g); ++row)
            viewForItem(m_model->itemForIndex(m_model->index(row, 0, g)));
    }
    discardCellsOfRemovedSearches();
    if (!selected.isNull())
        setSelectedOutlineViewItem(selected);
}

void RZSourceListController::discardCellsOfRemovedSearches()
{
    const QStringList live = searchRequestIDsFromSearchRequests(
        m_searchRequestManager ? m_searchRequestManager->unsortedSearchRequests() : QList<RZCSearchRequestPtr>());
    for (auto it = m_searchCells.begin(); it != m_searchCells.end();) {
        if (live.contains(it.key())) {
            ++it;
            continue;
        }
        // Silent at once; deleted once the current notice is through.
        qv::NotificationCenter::defaultCenter().removeObserver(it.value());
        it.value()->deleteLater();
        it = m_searchCells.erase(it);
    }
}
