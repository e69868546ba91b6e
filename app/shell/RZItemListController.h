#pragma once

#include "RZItemListModel.h"

#include <app/detail/RZWindowNotifications.h>

#include <core/items/RZCItem.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <platform/NotificationCenter.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

class EFErrorMessage;
class QItemSelectionModel;
class QStackedWidget;
class QTableView;
class QWidget;
class RZCFavoritesManager;
class RZCFindResult;
class RZCReadItemManager;
class RZCSearchRequest;
class RZCSearchRequestManager;
class RZCollectionView;
class RZItemListTableViewController;

namespace qv {
class Timer;
}

inline const QString kRZItemListControllerSelectionChanged = QStringLiteral("RZItemListControllerSelectionChanged");
// The user default of the list's mode: the page identifier shown last.
inline const QString kRZListViewModeIdentifierKey = QStringLiteral("listViewModeIdentifier");

// The middle of the main window: the items of the stage or saved search the
// source list selects, as cards or as a table (two pages of one stacked
// widget sharing one model and one selection). Runs the shown search when no
// recent result is cached, reports its marketplace errors (invalid sellers
// are taken out of the search), announces the selected item and marks it
// read, hides read results on request and marks items read once they stayed
// in view long enough. Main thread only.
class RZItemListController : public QObject
{
    Q_OBJECT
public:
    explicit RZItemListController(QObject* parent = nullptr);
    ~RZItemListController() override;

    // The item list's view: the stacked pages "CollectionView" and "TableView"
    // under the mode switch.
    QWidget* view() const { return m_view; }
    RZCollectionView* collectionView() const { return m_collectionView; }
    QTableView* tableView() const;
    QStackedWidget* tabView() const { return m_tabView; }
    RZItemListModel* itemsModel() const { return m_model; }
    QItemSelectionModel* selectionModel() const { return m_selection; }
    RZItemListTableViewController* tableViewController() const;

    // Once at launch, before the source list is set up. The favourites and
    // read-mark managers must be given; the saved-search store may still be
    // missing.
    void setupWithFavoritesManager(const std::shared_ptr<RZCFavoritesManager>& favoritesManager,
                                   const std::shared_ptr<RZCSearchRequestManager>& searchRequestManager,
                                   const std::shared_ptr<RZCReadItemManager>& readItemManager);

    QList<RZCItemPtr> itemsCurrentlyBeingDisplayed() const;
    QList<RZCItemPtr> items() const { return m_items; }
    void setItems(const QList<RZCItemPtr>& items);
    RZCItemPtr selectedItem() const;
    void setSelectedItemWithID(const QString& itemID);
    // Applies the hide-read setting to the last result again.
    void updateDisplayedItems();

    QString currentlyViewedStage() const { return m_stage; }
    std::shared_ptr<RZCSearchRequest> currentlyViewedSearchRequest() const { return m_search; }
    QList<RZCItemPtr> lastReceivedSearchResultItems() const { return m_lastResultItems; }

    void handleShouldShowFavoriteStageNotification(const qv::Notification& n);
    void handleFavoritesChanged();
    void selectedSearchRequestChanged(const qv::Notification& n);
    void searchOptionsChanged();
    void addFindingOperationForCurrentlyViewedSearchRequest();
    // Waits for a run of the shown search that is under way instead of
    // starting one.
    void joinRun(const RZCFindingAPIBlockOperationPtr& run);
    // The saved searches changed: a deleted shown search empties the list.
    void handleSearchRequestsChanged(const qv::Notification& n);
    // The context of the shown search's current run (null while none runs).
    RZCFindingAPIContext contextForCurrentSearchRequest() const { return m_context; }
    void handleEBayOperationEnded(const qv::Notification& n);
    void installFindResult(const std::shared_ptr<RZCFindResult>& result);
    void handleFindingOperationFailedWithMessage(const std::shared_ptr<EFErrorMessage>& message);
    bool handleInvalidSellerErrorMessage(const std::shared_ptr<EFErrorMessage>& message);
    QList<RZCItemPtr> itemsToDisplayFromItems(const QList<RZCItemPtr>& items) const;
    void handleArrayControllerSelectionChange();

    QList<int> visibleIndexes() const;
    QList<int> sufficientlyVisibleIndexes() const;
    QList<RZCItemPtr> visibleItems() const;
    QList<RZCItemPtr> sufficientlyVisibileItems() const;

    void startAutoReadTimer();
    void stopAutoReadTimer();
    bool isAutoReadTimerRunning() const;
    void autoReadTimed();
    void processAutoReadForVisibleItems(const QList<RZCItemPtr>& items);
    bool isItemEligibleForAutoRead(const RZCItem& item) const;
    void updateUnreadMarkerForItem(const RZCItemPtr& item);

    // The mode switch: 0 cards, 1 table.
    void viewStyledChangedAction(int tag);
    bool isDisplayingCollectionView() const;
    bool isDisplayingTableView() const;

private:
    void registerObserver();
    void unregisterObserver();
    QString shownSearchID() const;
    void postUnreadCountChanged();
    void selectPageWithIdentifier(const QString& identifier);

    QPointer<QWidget> m_view;
    QStackedWidget* m_tabView = nullptr;
    RZCollectionView* m_collectionView = nullptr;
    QTableView* m_tableView = nullptr;
    RZItemListModel* m_model = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    RZItemListTableViewController* m_tableController = nullptr;

    QList<RZCItemPtr> m_items;
    QString m_stage;
    std::shared_ptr<RZCSearchRequest> m_search;
    RZCFindingAPIContext m_context;
    // The run of the shown search another part of the window had under way
    // when the search was selected: its end is taken as this list's own.
    RZCFindingAPIBlockOperationPtr m_joinedRun;
    std::shared_ptr<RZCFavoritesManager> m_favoritesManager;
    std::shared_ptr<RZCSearchRequestManager> m_searchRequestManager;
    std::shared_ptr<RZCReadItemManager> m_readItemManager;
    QHash<QString, QDateTime> m_scrollInTimestamps;
    QPointer<qv::Timer> m_autoReadTimer;
    QList<RZCItemPtr> m_lastResultItems;
    std::vector<qv::Observation> m_observations;
    QString m_lastSelectedItemID;
    bool m_autoReadPreference = false;
};
