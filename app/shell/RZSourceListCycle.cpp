// The refresh cycle, the saved-search change notices, the unread counts and
// the menu actions of the source list.
#include "RZSourceListCells.h"
#include "RZSourceListController.h"
#include "RZSourceListModel.h"
#include "RZSearchRuns.h"

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/searches/RZCFindResultCache.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>

#include <cmath>

namespace {

constexpr double kRefreshInterval = 180;
constexpr double kFavoriteEndWindow = 900;
constexpr double kCellRefreshDelay = 0.2;

bool applicationIsOnline()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    return delegate && delegate->isOnline();
}

std::shared_ptr<RZCAccountManagerProtocol> accountManager()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    return delegate ? delegate->accountManager() : nullptr;
}

RZCFindingAPIBlockOperationPtr cycleOperation(const qv::Notification& n)
{
    auto op = std::dynamic_pointer_cast<RZCFindingAPIBlockOperation>(n.object);
    return op && op->context() == RZSourceListControllerFindContext() ? op : nullptr;
}

QStringList idList(const QVariantMap& userInfo, const QString& key, bool* present = nullptr)
{
    if (present)
        *present = userInfo.contains(key);
    return userInfo.value(key).toStringList();
}

} // namespace

void RZSourceListController::startFindingAPIOperationTimed()
{
    if (applicationIsOnline())
        startFindingAPIOperationsForSearchRequestIDs(std::nullopt);
    else
        restartFindingOperationTimer();
}

void RZSourceListController::startFindingAPIOperationsForSearchRequestIDs(const std::optional<QStringList>& ids)
{
    // The next cycle is due 180 s from now whatever becomes of this one's
    // operations (sandbox, cancellation); each uncancelled end pushes it on.
    restartFindingOperationTimer();
    if (!applicationIsOnline() || !m_searchRequestManager)
        return;

    QList<RZCSearchRequestPtr> candidates;
    for (const QString& id : ids.value_or(QStringList())) {
        if (!m_searchRequestManager->existsAndIsNotDeletedForSearchRequestID(id))
            continue;
        if (const RZCSearchRequestPtr search = m_searchRequestManager->searchRequestForSearchRequestID(id))
            candidates.append(search);
    }
    if (candidates.isEmpty())
        candidates = m_searchRequestManager->searchRequestsAlphabeticallySorted();

    const RZCSearchRequestPtr selected = selectedSearchRequest();
    for (const RZCSearchRequestPtr& search : std::as_const(candidates)) {
        if (!ids && search == selected)
            continue;
        // Still running from an earlier cycle: that operation will report.
        if (m_running.contains(search->searchRequestID()))
            continue;
        // The item list has it under way: its end serves the cycle too.
        const auto running = RZSearchRuns::shared().runningOperationForSearchRequestID(search->searchRequestID());
        if (running && running->context() != RZSourceListControllerFindContext()) {
            m_joinedRuns.insert(running);
            continue;
        }
        if (m_operations)
            RZSearchRuns::shared().noteQueued(
                m_operations->addFindingAPIOperationWithSearchRequest(search, 0, RZSourceListControllerFindContext()));
    }
    addGetItemOperationsForFavorites();
    retrieveFavoritesFromMyEbayForAllAccounts();
    emit cycleStarted();

    // Each store writes only what changed, within a second: finding that out
    // reads the whole store, which a launch with thousands of favourites and
    // read marks need not wait for.
    if (m_favoritesManager)
        m_favoritesManager->saveFavouritesSoon();
    m_searchRequestManager->saveSearchRequestsSoon();
    if (m_readItemManager)
        m_readItemManager->saveReadItemIDsSoon();
}

void RZSourceListController::addGetItemOperationsForFavorites()
{
    const auto accounts = accountManager();
    if (!accounts || !accounts->isSignedIn() || !m_favoritesManager || !m_operations)
        return;
    for (const RZCItemPtr& item : m_favoritesManager->allFavoriteItems()) {
        const QDateTime end = item->endTime();
        const double distance = end.isValid() ? std::fabs(qv::secondsSince(end)) : 0.0;
        if (distance >= kFavoriteEndWindow)
            continue;
        for (const QString& accountID : item->preferredAccountIDs())
            m_operations->addGetItemOperationForItemID(item->itemID(), false, accountID);
    }
}

void RZSourceListController::retrieveFavoritesFromMyEbayForAllAccounts()
{
    const auto accounts = accountManager();
    if (!accounts || !m_favoritesManager)
        return;
    for (const RZCAccountPtr& account : accounts->allAccounts())
        if (account)
            m_favoritesManager->retrieveFavoritesFromMyEbayForAccountID(account->accountID());
}

void RZSourceListController::restartFindingOperationTimer()
{
    if (m_timer)
        delete m_timer.data();
    auto* timer = new qv::Timer(this);
    timer->setSingleShot(true);
    timer->setInterval(kRefreshInterval);
    connect(timer, &qv::Timer::timeout, this, [this, timer] {
        if (m_timer == timer) {
            m_timer = nullptr;
            timer->deleteLater();
        }
        startFindingAPIOperationTimed();
    });
    m_timer = timer;
    timer->start();
}

void RZSourceListController::handleEBayOperationStarted(const qv::Notification& n)
{
    if (const auto op = cycleOperation(n))
        m_running.insert(op->searchRequestID());
}

void RZSourceListController::handleEBayOperationEnded(const qv::Notification& n)
{
    auto op = cycleOperation(n);
    if (!op && !m_joinedRuns.empty()) {
        const auto joined = std::dynamic_pointer_cast<RZCFindingAPIBlockOperation>(n.object);
        if (joined && m_joinedRuns.erase(joined))
            op = joined;
    }
    if (!op)
        return;
    const QString id = op->searchRequestID();
    if (id.isEmpty() || !m_searchRequestManager || !m_searchRequestManager->searchRequestForSearchRequestID(id))
        return;
    m_running.remove(id);
    if (op->isCancelled())
        return;
    RZCFindResultCache::sharedRZCFindResultCache().setFindResult(op->findResult(), id);
    restartFindingOperationTimer();
}

bool RZSourceListController::operationIsRunningForSearchRequestID(const QString& searchRequestID) const
{
    return m_running.contains(searchRequestID);
}

void RZSourceListController::computeUnreadCountForSearchRequestID(const QString& searchRequestID,
                                                                  const RZCFindResultPtr& findResult)
{
    QV_ASSERT_TEXT(qv::isMainThread(),
                   QStringLiteral("computeUnreadCountForSearchRequestID executed from secondary thread"));
    if (searchRequestID.isNull() || !m_searchRequestManager)
        return;
    const RZCSearchRequestPtr search = m_searchRequestManager->searchRequestForSearchRequestID(searchRequestID);
    const RZCFindResultPtr result =
        findResult ? findResult : RZCFindResultCache::sharedRZCFindResultCache().findResultForSearchRequestID(searchRequestID);
    if (!search)
        return;
    if (!result || !m_readItemManager) {
        search->setUnreadCount(0);
        return;
    }
    QStringList itemIDs;
    for (const RZCFindResultItemPtr& item : result->items())
        if (item)
            itemIDs.append(item->itemID());
    search->setUnreadCount(quint64(m_readItemManager->unreadItemIDsFromItemIDs(itemIDs).size()));
}

// --- Saved-search changes ---

void RZSourceListController::handleLocalSearchRequestChanged(const qv::Notification& n)
{
    if (!m_searchRequestManager)
        return;
    const RZCSearchRequestPtr selected = selectedSearchRequest();
    const QString selectedID = selected ? selected->searchRequestID() : QString();
    const QStringList sortedIDs =
        searchRequestIDsFromSearchRequests(m_searchRequestManager->searchRequestsAlphabeticallySorted());

    bool changedPresent = false, allPresent = false;
    const QStringList changed = idList(n.userInfo, kRZCSearchRequestUIDsChangedKey, &changedPresent);
    const QStringList added = idList(n.userInfo, kRZCSearchRequestUIDsNewKey);
    const QStringList deleted = idList(n.userInfo, kRZCSearchRequestUIDsDeletedKey);
    const QStringList all = idList(n.userInfo, kRZCSearchRequestUIDsAllKey, &allPresent);

    if (!all.isEmpty() && !added.isEmpty()) {
        startFindingAPIOperationsForSearchRequestIDs(all);
        const QStringList refresh = changedPresent ? changed : (allPresent ? all : added);
        qv::Timer::singleShot(kCellRefreshDelay, this,
                              [this, refresh] { updatedExistingSearchRequestCellsWithChangedRequestIDs(refresh); });
        return;
    }
    if (deleted.isEmpty() && added.isEmpty() && sortedIDs == m_currentSearchRequestIDs)
        return;

    m_model->reloadSearchesGroup();
    const QModelIndex group = m_model->groupIndex(0);
    m_outlineView->expand(group);
    for (int row = 0; row < m_model->rowCount(group); ++row)
        viewForItem(m_model->itemForIndex(m_model->index(row, 0, group)));
    discardCellsOfRemovedSearches();
    selectSearchRequestID(selectedID);
    if (!selectedID.isNull() && deleted.contains(selectedID))
        selectFirstSearchRequest();
    saveCurrentSearchRequestIDs();
    if (m_timer)
        delete m_timer.data();
    startFindingAPIOperationTimed();
}

void RZSourceListController::updatedExistingSearchRequestCellsWithChangedRequestIDs(const QStringList& ids)
{
    if (!m_searchRequestManager)
        return;
    for (const QString& id : ids) {
        const QList<RZCSearchRequestPtr> sorted = m_searchRequestManager->searchRequestsAlphabeticallySorted();
        qsizetype index = -1;
        for (qsizetype i = 0; i < sorted.size(); ++i)
            if (sorted[i]->searchRequestID() == id) {
                index = i;
                break;
            }
        if (index < 0 || index >= m_model->searchRowCount())
            continue;
        const RZCSearchRequestPtr search = sorted[index];
        const RZSourceListItem shown = m_model->itemForIndex(m_model->index(int(index), 0, m_model->groupIndex(0)));
        if (shown.kind != RZSourceListItem::Kind::Search)
            continue;
        RZSearchRequestCellView* cell = m_searchCells.value(shown.search->searchRequestID());
        if (!cell)
            continue;
        if (shown.search->searchRequestID() != id) {
            m_searchCells.remove(shown.search->searchRequestID());
            m_searchCells.insert(id, cell);
        }
        m_model->replaceSearchAtRow(int(index), search);
        cell->setObjectValue(search);
        const RZCSearchRequestPtr selected = selectedSearchRequest();
        if (selected && selected->searchRequestID() == id)
            selectSearchRequestID(id);
    }
}

// --- Menu actions ---

void RZSourceListController::deleteSelected()
{
    const RZCSearchRequestPtr search = selectedSearchRequest();
    if (!search || !m_searchRequestManager)
        return;
    const qint64 answer = MVRunAlertPanel(
        MVLocalizedString(QStringLiteral("Delete Search?")),
        MVLocalizedString(QStringLiteral("Are you sure you want to delete the selected search?")),
        MVLocalizedString(QStringLiteral("Cancel")), MVLocalizedString(QStringLiteral("Delete")), QString());
    if (answer != MVAlertSecondButtonReturn)
        return;
    if (m_searchRequestManager->unsortedSearchRequests().size() == 1) {
        m_outlineView->selectionModel()->clearSelection();
    } else {
        const QList<RZCSearchRequestPtr> sorted = m_searchRequestManager->searchRequestsAlphabeticallySorted();
        const qsizetype position = sorted.indexOf(search);
        const qsizetype neighbour = position == sorted.size() - 1 ? position - 1 : position + 1;
        if (position >= 0 && neighbour >= 0 && neighbour < sorted.size())
            setSelectedSearchRequest(sorted[neighbour]);
    }
    m_searchRequestManager->removeSearchRequest(search);
    reloadOutlineView();
}

void RZSourceListController::markAllItemsAsRead()
{
    const RZCSearchRequestPtr search = selectedSearchRequest();
    if (!search || !m_readItemManager)
        return;
    const RZCFindResultPtr result =
        RZCFindResultCache::sharedRZCFindResultCache().findResultForSearchRequestID(search->searchRequestID());
    if (!result)
        return;
    QStringList marked;
    for (const RZCFindResultItemPtr& item : result->items())
        if (item && !m_readItemManager->isItemRead(*item)) {
            m_readItemManager->markItemAsRead(*item);
            if (m_readItemManager->isItemRead(*item))
                marked.append(item->itemID());
        }
    if (marked.isEmpty())
        return;
    // The cards, the search's count and the launcher badge follow at once
    // rather than at the next change that happens to come by.
    auto& center = qv::NotificationCenter::defaultCenter();
    center.postNotificationName(kRZCReadItemsReceivedFromCloudNotifiation, shared_from_this(),
                                {{QStringLiteral("itemIDs"), marked}});
    const QString searchRequestID = search->searchRequestID();
    center.postNotificationName(kRZItemListControllerUnreadCountChanged,
                                std::make_shared<RZSearchRequestIDObject>(searchRequestID),
                                {{QStringLiteral("searchRequestID"), searchRequestID}});
}

bool RZSourceListController::validateMenuItem(const QAction* action) const
{
    if (action != m_markAllAsRead)
        return true;
    const RZCSearchRequestPtr search = selectedSearchRequest();
    if (!search || !m_readItemManager)
        return false;
    const RZCFindResultPtr result =
        RZCFindResultCache::sharedRZCFindResultCache().findResultForSearchRequestID(search->searchRequestID());
    if (!result)
        return false;
    for (const RZCFindResultItemPtr& item : result->items())
        if (item && !m_readItemManager->isItemRead(*item))
            return true;
    return false;
}
