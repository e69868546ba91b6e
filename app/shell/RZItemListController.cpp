#include "RZItemListController.h"

#include "RZFindingFailure.h"

#include "RZCollectionView.h"
#include "RZSearchRuns.h"
#include "RZItemListServices.h"
#include "RZItemListTableViewController.h"
#include "RZItemView.h"
#include "RZShellNotifications.h"

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNSOperation.h>
#include <app/detail/RZSearchOptionsViewController.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCImage.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCFindResultCache.h>
#include <core/searches/RZCSearchFilter.h>
#include <core/searches/RZCSearchRequest.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/UserDefaults.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <xml-services/schema/Finding.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kAutoMarkReadKey = QStringLiteral("automaticallyMarkItemsAsRead");
const QString kCollectionPage = QStringLiteral("CollectionView");
const QString kTablePage = QStringLiteral("TableView");

std::shared_ptr<RZCPreferencesManager> preferences()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    return delegate ? delegate->preferencesManager() : RZCPreferencesManager::sharedInstance();
}

} // namespace

RZItemListController::RZItemListController(QObject* parent) : QObject(parent)
{
    m_model = new RZItemListModel(this);
    m_selection = new QItemSelectionModel(m_model, this);

    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("RZItemListView"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* switchBar = new QWidget(m_view);
    auto* switchLayout = new QHBoxLayout(switchBar);
    switchLayout->setContentsMargins(6, 4, 6, 4);
    auto* group = new QButtonGroup(switchBar);
    group->setObjectName(QStringLiteral("viewStyleSwitch"));
    const QStringList titles{MVLocalizedString(QStringLiteral("Cards")), MVLocalizedString(QStringLiteral("Table"))};
    for (int tag = 0; tag < titles.size(); ++tag) {
        auto* button = new QToolButton(switchBar);
        button->setText(titles.at(tag));
        button->setCheckable(true);
        button->setObjectName(tag == 0 ? QStringLiteral("cardsMode") : QStringLiteral("tableMode"));
        group->addButton(button, tag);
        switchLayout->addWidget(button);
    }
    switchLayout->addStretch();
    group->button(0)->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this, &RZItemListController::viewStyledChangedAction);
    layout->addWidget(switchBar);

    m_tabView = new QStackedWidget(m_view);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    m_collectionView = new RZCollectionView;
    m_collectionView->setItemModel(m_model);
    m_collectionView->setSelectionModel(m_selection);
    m_tabView->addWidget(m_collectionView);
    layout->addWidget(m_tabView, 1);

    // The stored mode, or the card page.
    const QString mode = qv::UserDefaults::standard().stringForKey(kRZListViewModeIdentifierKey);
    if (!mode.isEmpty())
        selectPageWithIdentifier(mode);
    group->button(isDisplayingTableView() ? 1 : 0)->setChecked(true);

    connect(m_selection, &QItemSelectionModel::selectionChanged, this,
            &RZItemListController::handleArrayControllerSelectionChange);
}

RZItemListController::~RZItemListController()
{
    stopAutoReadTimer();
    unregisterObserver();
    delete m_view;
}

void RZItemListController::setupWithFavoritesManager(const std::shared_ptr<RZCFavoritesManager>& favoritesManager,
                                                     const std::shared_ptr<RZCSearchRequestManager>& searchRequestManager,
                                                     const std::shared_ptr<RZCReadItemManager>& readItemManager)
{
    QV_ASSERT_PARAM(favoritesManager, "inFavoritesManager");
    QV_ASSERT_PARAM(readItemManager, "inReadItemManager");
    m_favoritesManager = favoritesManager;
    m_searchRequestManager = searchRequestManager;
    m_readItemManager = readItemManager;
    registerObserver();
    startAutoReadTimer();
}

void RZItemListController::registerObserver()
{
    unregisterObserver();
    auto& center = qv::NotificationCenter::defaultCenter();
    m_observations.push_back(center.observe(kRZSelectedFavoriteStageChanged, nullptr, [this](const qv::Notification& n) {
        handleShouldShowFavoriteStageNotification(n);
    }));
    m_observations.push_back(
        center.observe(kRZCFavoritesManagerFavoritesDidChange, nullptr,
                       [this](const qv::Notification&) { handleFavoritesChanged(); }));
    m_observations.push_back(center.observe(kRZSelectedSearchChanged, nullptr,
                                            [this](const qv::Notification& n) { selectedSearchRequestChanged(n); }));
    m_observations.push_back(
        center.observe(kSearchOptionsChangedNotification, nullptr,
                       [this](const qv::Notification&) { searchOptionsChanged(); }));
    m_observations.push_back(center.observe(MVNSNotificationOperation_ended, nullptr,
                                            [this](const qv::Notification& n) { handleEBayOperationEnded(n); }));
    m_observations.push_back(center.observe(kRZCSynchronizerLocalSearchRequestChanged, nullptr,
                                            [this](const qv::Notification& n) { handleSearchRequestsChanged(n); }));
    // The user-defaults observation of the automatic mark-as-read switch.
    m_autoReadPreference = preferences()->automaticallyMarkItemsAsRead();
    m_observations.push_back(
        center.observe(qv::UserDefaults::DidChangeNotification, nullptr, [this](const qv::Notification&) {
            const bool now = preferences()->automaticallyMarkItemsAsRead();
            if (now != m_autoReadPreference) {
                m_autoReadPreference = now;
                startAutoReadTimer();
            }
        }));
}

void RZItemListController::unregisterObserver()
{
    m_observations.clear();
}

QString RZItemListController::shownSearchID() const
{
    return m_search ? m_search->searchRequestID() : QString();
}

void RZItemListController::postUnreadCountChanged()
{
    // The object is the shown search's ID (none for a stage); the user info
    // carries it as text too.
    qv::ObjectPtr object;
    QVariantMap info;
    if (m_search) {
        object = std::make_shared<RZSearchRequestIDObject>(m_search->searchRequestID());
        info.insert(QStringLiteral("searchRequestID"), m_search->searchRequestID());
    }
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZItemListControllerUnreadCountChanged, object, info);
}

QList<RZCItemPtr> RZItemListController::itemsCurrentlyBeingDisplayed() const
{
    return m_model->items();
}

void RZItemListController::setItems(const QList<RZCItemPtr>& items)
{
    const RZCItemPtr previouslySelected = selectedItem();
    m_items = items;
    m_model->setItems(items);
    if (items.isEmpty()) {
        if (m_search)
            RZItemListServicesInstance().showNoSearchResultsIndicator();
        else if (!m_stage.isEmpty())
            RZItemListServicesInstance().showNoFavoritesInSelectedStageIndicator();
        else
            RZItemListServicesInstance().showNoSelectionIndicator();
    }
    // Keep the selected item selected when it is still listed.
    if (previouslySelected) {
        const int row = m_model->rowOfItem(previouslySelected);
        if (row >= 0)
            m_selection->select(m_model->index(row, 0),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The model's reset drops the selection without a signal: an item that
    // left the list leaves the pane too, and a list with nothing selected
    // replaces whatever cover came before (the searching one above all).
    if (!selectedItem()) {
        if (previouslySelected)
            handleArrayControllerSelectionChange();
        else if (!items.isEmpty())
            RZItemListServicesInstance().showNoSelectionIndicator();
    }
    if (!m_stage.isEmpty()) {
        QPointer<RZItemListController> self(this);
        qv::Timer::singleShot(0.1, this, [self] {
            if (self)
                RZItemListServicesInstance().downloadDetailsForItems(self->itemsCurrentlyBeingDisplayed(), false,
                                                                     false, false);
        });
    }
}

RZCItemPtr RZItemListController::selectedItem() const
{
    const QModelIndexList rows = m_selection->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows)
        if (first < 0 || index.row() < first)
            first = index.row();
    if (first < 0 && m_selection->currentIndex().isValid() && m_selection->isSelected(m_selection->currentIndex()))
        first = m_selection->currentIndex().row();
    if (first < 0) {
        const QModelIndexList indexes = m_selection->selectedIndexes();
        for (const QModelIndex& index : indexes)
            if (first < 0 || index.row() < first)
                first = index.row();
    }
    return m_model->itemAt(first);
}

void RZItemListController::setSelectedItemWithID(const QString& itemID)
{
    const int row = m_model->rowOfItemID(itemID);
    if (row < 0)
        return;
    m_selection->setCurrentIndex(m_model->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void RZItemListController::updateDisplayedItems()
{
    setItems(itemsToDisplayFromItems(m_lastResultItems));
}

void RZItemListController::handleShouldShowFavoriteStageNotification(const qv::Notification& n)
{
    m_stage = n.userInfo.value(QStringLiteral("stage")).toString();
    m_search.reset();
    m_context.reset();
    m_joinedRun.reset();
    setItems(m_favoritesManager ? m_favoritesManager->allFavoriteItemsWithStage(m_stage) : QList<RZCItemPtr>());
}

void RZItemListController::handleFavoritesChanged()
{
    if (m_stage.isEmpty() || !m_favoritesManager)
        return;
    const QList<RZCItemPtr> items = m_favoritesManager->allFavoriteItemsWithStage(m_stage);
    if (items != m_items)
        setItems(items);
}

void RZItemListController::selectedSearchRequestChanged(const qv::Notification& n)
{
    m_stage.clear();
    m_search = qv::objectCast<RZCSearchRequest>(n.userInfo.value(QStringLiteral("search")));
    m_context.reset();
    m_joinedRun.reset();
    m_lastResultItems.clear();
    setItems({});
    if (!m_search)
        return;
    if (auto cached = RZCFindResultCache::sharedRZCFindResultCache().findResultForSearchRequestID(shownSearchID()))
        installFindResult(cached);
    else if (auto running = RZSearchRuns::shared().runningOperationForSearchRequestID(shownSearchID()))
        joinRun(running);
    else
        addFindingOperationForCurrentlyViewedSearchRequest();
}

void RZItemListController::handleSearchRequestsChanged(const qv::Notification& n)
{
    // The shown search was deleted (here or on another computer): its
    // results go with it.
    if (!m_search || !n.userInfo.value(kRZCSearchRequestUIDsDeletedKey).toStringList().contains(shownSearchID()))
        return;
    m_search.reset();
    m_context.reset();
    m_joinedRun.reset();
    m_lastResultItems.clear();
    setItems({});
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZItemListControllerFindResultChanged);
}

void RZItemListController::joinRun(const RZCFindingAPIBlockOperationPtr& run)
{
    // The refresh cycle is running this search already (at launch it runs
    // every search before one is selected): its answer is awaited, not asked
    // for a second time.
    m_joinedRun = run;
    postUnreadCountChanged();
    RZItemListServicesInstance().showSearchingIndicator();
}

void RZItemListController::searchOptionsChanged()
{
    addFindingOperationForCurrentlyViewedSearchRequest();
}

void RZItemListController::addFindingOperationForCurrentlyViewedSearchRequest()
{
    if (!m_search)
        return;
    // A new tag for every run: an earlier run of the same search does not match.
    m_context = RZCMakeFindingAPIContext(QStringLiteral("RZItemTableDataSource - search: %1").arg(shownSearchID()));
    // Options edited meanwhile: a run under way asks the old question.
    m_joinedRun.reset();
    RZSearchRuns::shared().noteQueued(
        RZItemListServicesInstance().addFindingAPIOperationWithSearchRequest(m_search, 0, m_context));
    postUnreadCountChanged();
    RZItemListServicesInstance().showSearchingIndicator();
}

void RZItemListController::handleEBayOperationEnded(const qv::Notification& n)
{
    auto operation = std::dynamic_pointer_cast<RZCFindingAPIBlockOperation>(n.object);
    if (!operation)
        return;
    if (m_joinedRun && operation == m_joinedRun) {
        m_joinedRun.reset();
        // The run joined was called off: the shown search runs on its own.
        if (operation->isCancelled()) {
            addFindingOperationForCurrentlyViewedSearchRequest();
            return;
        }
    } else {
        if (!m_context || operation->context() != m_context)
            return;
        m_context.reset();
        // A cancelled run changes nothing: the user moved on or the run was replaced.
        if (operation->isCancelled())
            return;
    }
    if (auto message = operation->efErrorMessage())
        handleFindingOperationFailedWithMessage(message);
    const std::shared_ptr<RZCFindResult> result = operation->findResult();
    if (!result) {
        // Without a result the items shown stay; an empty list says why.
        if (m_items.isEmpty()) {
            RZItemListServicesInstance().showSearchFailedIndicator(RZFindingFailureMessage(*operation));
        }
        qv::NotificationCenter::defaultCenter().postNotificationName(kRZItemListControllerFindResultChanged);
        postUnreadCountChanged();
        return;
    }
    RZCFindResultCache::sharedRZCFindResultCache().setFindResult(result, shownSearchID());
    installFindResult(result);
}

void RZItemListController::installFindResult(const std::shared_ptr<RZCFindResult>& result)
{
    m_lastResultItems = result ? result->items() : QList<RZCItemPtr>();
    updateDisplayedItems();
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZItemListControllerFindResultChanged, result);
    postUnreadCountChanged();
}

void RZItemListController::handleFindingOperationFailedWithMessage(const std::shared_ptr<EFErrorMessage>& message)
{
    if (!message || !message->errors())
        return;
    const MVArrayPtr& errors = message->errors();
    for (qsizetype i = 0; i < errors->count(); ++i) {
        const auto error = errors->objectAt<EFErrorData>(i);
        if (error && error->errorId() == 28) {
            handleInvalidSellerErrorMessage(message);
            return;
        }
    }
    if (errors->isEmpty())
        return;
    const auto first = errors->objectAt<EFErrorData>(0);
    if (!first || first->message().isNull())
        return;
    MVRunInformationalAlertPanel(
        MVLocalizedString(QStringLiteral("Ebay Error")),
        MVLocalizedString(QStringLiteral("eBay reported the following error for this search:\n\n%@")),
        MVLocalizedString(QStringLiteral("OK")), QString(), QString(), first->message());
}

bool RZItemListController::handleInvalidSellerErrorMessage(const std::shared_ptr<EFErrorMessage>& message)
{
    QStringList rejected;
    const MVArrayPtr& errors = message ? message->errors() : MVArrayPtr();
    for (qsizetype i = 0; errors && i < errors->count(); ++i) {
        const auto error = errors->objectAt<EFErrorData>(i);
        const MVArrayPtr& parameters = error ? error->parameters() : MVArrayPtr();
        for (qsizetype j = 0; parameters && j < parameters->count(); ++j)
            if (const auto parameter = parameters->objectAt<EFErrorParameter>(j))
                rejected.append(parameter->contents());
    }
    const RZCSearchFilterPtr filter = m_search ? m_search->searchFilter() : nullptr;
    if (!filter)
        return true;
    const QStringList before = filter->sellers();
    QStringList after = before;
    for (const QString& seller : rejected)
        after.removeAll(seller);
    if (after == before)
        return true;
    filter->setSellers(after);
    auto& center = qv::NotificationCenter::defaultCenter();
    center.postNotificationName(kRZCSearchNeedsSaveNotification, nullptr,
                                {{QStringLiteral("searchreq"), qv::objectVariant(m_search)}});
    center.postNotificationName(kSearchOptionsViewNeedsUpdateNotification);
    const QString title = MVLocalizedString(QStringLiteral("Invalid seller removed"));
    if (rejected.size() == 1)
        MVRunInformationalAlertPanel(title,
                                     MVLocalizedString(QStringLiteral("Invalid seller %@ was removed from your search.")),
                                     MVLocalizedString(QStringLiteral("OK")), QString(), QString(), rejected.first());
    else
        MVRunInformationalAlertPanel(
            title, MVLocalizedString(QStringLiteral("Invalid sellers '%@' were removed from your search.")),
            MVLocalizedString(QStringLiteral("OK")), QString(), QString(), rejected.join(QStringLiteral(", ")));
    return true;
}

QList<RZCItemPtr> RZItemListController::itemsToDisplayFromItems(const QList<RZCItemPtr>& items) const
{
    if (!preferences()->shouldHideReadItems() || !m_readItemManager)
        return items;
    QList<RZCItemPtr> unread;
    for (const RZCItemPtr& item : items)
        if (item && !m_readItemManager->isItemRead(*item))
            unread.append(item);
    return unread;
}

void RZItemListController::handleArrayControllerSelectionChange()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    const RZCItemPtr item = selectedItem();
    if (!item) {
        center.postNotificationName(kRZItemListControllerSelectionChanged);
        // An empty list keeps the cover that says why it is empty.
        if (!m_items.isEmpty())
            RZItemListServicesInstance().showNoSelectionIndicator();
        return;
    }
    center.postNotificationName(kRZItemListControllerSelectionChanged, nullptr,
                                {{QStringLiteral("item"), qv::objectVariant(item)}});
    if (m_readItemManager && !m_readItemManager->isItemRead(*item)) {
        m_readItemManager->markItemAsRead(*item);
        center.postNotificationName(kRZCReadItemsReceivedFromCloudNotifiation, nullptr,
                                    {{QStringLiteral("itemIDs"), QStringList{item->itemID()}}});
        postUnreadCountChanged();
    }
}

QList<int> RZItemListController::visibleIndexes() const
{
    QList<int> rows;
    if (isDisplayingCollectionView()) {
        const QRect visible = m_collectionView->visibleRectangle();
        const auto [first, end] = m_collectionView->rowsInView();
        for (int row = first; row < end; ++row)
            if (m_collectionView->frameForItemAtIndex(row).intersects(visible))
                rows.append(row);
    } else if (isDisplayingTableView() && m_tableController) {
        rows = m_tableController->visibleRows();
    }
    return rows;
}

QList<int> RZItemListController::sufficientlyVisibleIndexes() const
{
    if (!isDisplayingCollectionView())
        return visibleIndexes();
    QList<int> rows;
    const QRect visible = m_collectionView->visibleRectangle();
    const auto [first, end] = m_collectionView->rowsInView();
    for (int row = first; row < end; ++row)
        if (visible.contains(m_collectionView->frameForItemAtIndex(row).adjusted(0, 20, 0, -20)))
            rows.append(row);
    return rows;
}

QList<RZCItemPtr> RZItemListController::visibleItems() const
{
    QList<RZCItemPtr> items;
    for (int row : visibleIndexes())
        items.append(m_model->itemAt(row));
    return items;
}

QList<RZCItemPtr> RZItemListController::sufficientlyVisibileItems() const
{
    QList<RZCItemPtr> items;
    for (int row : sufficientlyVisibleIndexes())
        items.append(m_model->itemAt(row));
    return items;
}

void RZItemListController::startAutoReadTimer()
{
    stopAutoReadTimer();
    const auto prefs = preferences();
    if (!prefs->automaticallyMarkItemsAsRead())
        return;
    auto* timer = new qv::Timer(this);
    timer->setInterval(prefs->automaticallyMarkItemsAsReadTimeInterval() * 0.25);
    connect(timer, &qv::Timer::timeout, this, &RZItemListController::autoReadTimed);
    m_autoReadTimer = timer;
    timer->start();
}

void RZItemListController::stopAutoReadTimer()
{
    if (m_autoReadTimer) {
        m_autoReadTimer->stop();
        m_autoReadTimer->deleteLater();
    }
    m_autoReadTimer = nullptr;
}

bool RZItemListController::isAutoReadTimerRunning() const
{
    return m_autoReadTimer && m_autoReadTimer->isActive();
}

void RZItemListController::autoReadTimed()
{
    if (preferences()->automaticallyMarkItemsAsRead())
        processAutoReadForVisibleItems(sufficientlyVisibileItems());
    else
        stopAutoReadTimer();
}

void RZItemListController::processAutoReadForVisibleItems(const QList<RZCItemPtr>& items)
{
    const QDateTime now = qv::now();
    const double interval = preferences()->automaticallyMarkItemsAsReadTimeInterval();
    QSet<QString> visibleIDs;
    for (const RZCItemPtr& item : items)
        if (item)
            visibleIDs.insert(item->itemID());
    const QStringList ids = m_scrollInTimestamps.keys();
    for (const QString& itemID : ids) {
        const QDateTime since = m_scrollInTimestamps.value(itemID);
        if (since.msecsTo(now) >= qint64(interval * 1000)) {
            const int row = m_model->rowOfItemID(itemID);
            m_scrollInTimestamps.remove(itemID);
            if (row >= 0) {
                const RZCItemPtr item = m_model->itemAt(row);
                if (m_readItemManager)
                    m_readItemManager->markItemAsRead(*item);
                updateUnreadMarkerForItem(item);
            }
        } else if (!visibleIDs.contains(itemID)) {
            // Left the view before its time: its clock starts again.
            m_scrollInTimestamps.remove(itemID);
        }
    }
    for (const RZCItemPtr& item : items)
        if (item && !m_scrollInTimestamps.contains(item->itemID()) && isItemEligibleForAutoRead(*item))
            m_scrollInTimestamps.insert(item->itemID(), now);
}

bool RZItemListController::isItemEligibleForAutoRead(const RZCItem& item) const
{
    if (isDisplayingTableView())
        return true;
    const bool priced = item.getSingleItemPerformed() || item.currentPrice() > 0.009f;
    const RZCImagePtr gallery = item.galleryImage();
    const bool pictureReady = !gallery || !gallery->path().isEmpty();
    return priced && pictureReady;
}

void RZItemListController::updateUnreadMarkerForItem(const RZCItemPtr& item)
{
    const int row = m_model->rowOfItem(item);
    if (row < 0)
        return;
    if (isDisplayingCollectionView()) {
        if (RZItemView* card = m_collectionView->cardAt(row))
            card->hideUnreadMarker();
    } else {
        m_model->reloadRows({row});
    }
    postUnreadCountChanged();
}

QTableView* RZItemListController::tableView() const
{
    // The table page is made when it is first shown (or asked for): the
    // cards are the page most starts show.
    if (!m_tableView) {
        auto* self = const_cast<RZItemListController*>(this);
        self->m_tableView = new QTableView;
        m_tableView->setObjectName(kTablePage);
        m_tableView->setModel(m_model);
        m_tableView->setSelectionModel(m_selection);
        m_tabView->addWidget(m_tableView);
        self->m_tableController = new RZItemListTableViewController(m_model, m_tableView, self);
    }
    return m_tableView;
}

RZItemListTableViewController* RZItemListController::tableViewController() const
{
    tableView();
    return m_tableController;
}

void RZItemListController::selectPageWithIdentifier(const QString& identifier)
{
    if (identifier == kTablePage)
        m_tabView->setCurrentWidget(tableView());
    else if (identifier == kCollectionPage)
        m_tabView->setCurrentWidget(m_collectionView);
}

void RZItemListController::viewStyledChangedAction(int tag)
{
    if (tag == 1)
        tableView();
    if (tag < 0 || tag >= m_tabView->count())
        return;
    m_tabView->setCurrentIndex(tag);
    qv::UserDefaults::standard().setString(m_tabView->currentWidget()->objectName(), kRZListViewModeIdentifierKey);
    if (isDisplayingTableView())
        RZItemListServicesInstance().downloadDetailsForItems(itemsCurrentlyBeingDisplayed(), false, false, false);
}

bool RZItemListController::isDisplayingCollectionView() const
{
    return m_tabView->currentWidget() && m_tabView->currentWidget()->objectName() == kCollectionPage;
}

bool RZItemListController::isDisplayingTableView() const
{
    return m_tabView->currentWidget() && m_tabView->currentWidget()->objectName() == kTablePage;
}
