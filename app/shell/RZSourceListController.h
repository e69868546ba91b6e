#pragma once

#include "RZSourceListItem.h"
#include "RZSourceListOutlineView.h"
#include "RZShellNotifications.h"
#include "RZSourceListServices.h"

#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCReadItemManager.h>
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <core/searches/RZCSearchRequest.h>
#include <platform/Clock.h>
#include <platform/Object.h>

#include <set>
#include <QAction>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

class RZSourceListModel;
class RZSourceListItemDelegate;
class RZSearchRequestCellView;
class RZFavoriteStageCellView;

inline const QString kRZSourceListControllerFindContext = QStringLiteral("kRZSourceListControllerFindContext");
// The context object of every refresh-cycle Finding operation, made once;
// operations are matched against it by identity.
const RZCFindingAPIContext& RZSourceListControllerFindContext();

// The left column of the main window and the program's periodic work.
// Shows two groups (saved searches alphabetically, the six favourite
// stages), announces the selection, and every 180 s (on the platform clock)
// runs every saved search but the selected one, refreshes favourites near
// their end, reloads every account's My eBay lists and saves the stores.
// Keeps the searches whose cycle operation runs and computes their unread
// counts for the search cells.
//
// Main thread only. Always made with std::make_shared (it is the object of
// its notifications). The saved-search store and the operations come in
// through the interfaces of RZSourceListServices.h.
class RZSourceListController : public QObject, public qv::Object, public RZSourceListOutlineViewDelegate
{
    Q_OBJECT
public:
    RZSourceListController(std::shared_ptr<RZSourceListOperations> operations, QWidget* parent = nullptr);
    ~RZSourceListController() override;
    QString className() const override { return QStringLiteral("RZSourceListController"); }

    // The outline: for pane 0 of the main window.
    QWidget* view() const;
    RZSourceListOutlineView* outlineView() const { return m_outlineView; }
    RZSourceListModel* model() const { return m_model; }

    // Once, at launch: observers, the first cycle, the rows, the first
    // selection.
    void setupWithFavoritesManager(const RZCFavoritesManagerPtr& favoritesManager,
                                   const std::shared_ptr<RZSourceListSearchStore>& searchRequestManager,
                                   const std::shared_ptr<RZCReadItemManager>& readItemManager);

    // --- Outline data ---
    int numberOfChildrenOfItem(const RZSourceListItem& item) const;
    RZSourceListItem child(int index, const RZSourceListItem& item) const;
    QStringList sortedFavoriteStages() const;
    static QStringList searchRequestIDsFromSearchRequests(const QList<RZCSearchRequestPtr>& searches);
    void saveCurrentSearchRequestIDs();
    bool isItemExpandable(const RZSourceListItem& item) const;
    bool shouldShowOutlineCellForItem(const RZSourceListItem& item) const override;
    bool isGroupItem(const RZSourceListItem& item) const;
    bool shouldSelectItem(const RZSourceListItem& item) const;
    // The cell of a search or stage row (made on first request), or null.
    QObject* viewForItem(const RZSourceListItem& item);
    // The cell already made for the item, or null.
    QObject* existingViewForItem(const RZSourceListItem& item) const;
    RZSourceListMenuAnswer menuForItem(const RZSourceListItem& item) override;
    void updateOutlineViewIcons();
    void outlineViewSelectionDidChange();

    // --- The refresh cycle ---
    void addGetItemOperationsForFavorites();
    // Null ids: every live search but the selected one.
    void startFindingAPIOperationsForSearchRequestIDs(const std::optional<QStringList>& ids);
    void retrieveFavoritesFromMyEbayForAllAccounts();
    void startFindingAPIOperationTimed();
    void handleEBayOperationStarted(const qv::Notification& n);
    void handleEBayOperationEnded(const qv::Notification& n);
    void restartFindingOperationTimer();
    // The pending refresh timer, or null.
    qv::Timer* timer() const { return m_timer; }

    // --- Selection ---
    void selectSearchRequestID(const QString& searchRequestID);
    void selectFirstSearchRequest();
    RZCSearchRequestPtr selectedSearchRequest() const;
    QString selectedFavoriteStage() const;
    void setSelectedSearchRequest(const RZCSearchRequestPtr& search);
    void setSelectedFavoriteStage(const QString& stage);
    void setSelectedOutlineViewItem(const RZSourceListItem& item);

    // --- Saved-search changes ---
    void handleLocalSearchRequestChanged(const qv::Notification& n);
    void updatedExistingSearchRequestCellsWithChangedRequestIDs(const QStringList& ids);
    void reloadOutlineView();

    // --- For the search cells ---
    void computeUnreadCountForSearchRequestID(const QString& searchRequestID, const RZCFindResultPtr& findResult);
    bool operationIsRunningForSearchRequestID(const QString& searchRequestID) const;

    // --- Menu actions ---
    void deleteSelected(); // delete:
    void markAllItemsAsRead();
    // validateMenuItem: for the action of markAllItemsAsRead (and true for
    // any other).
    bool validateMenuItem(const QAction* action) const;
    QAction* markAllAsReadAction() const { return m_markAllAsRead; }
    QAction* deleteAction() const { return m_delete; }

    // --- Fields ---
    RZCFavoritesManagerPtr favoritesManager() const { return m_favoritesManager; }
    std::shared_ptr<RZSourceListSearchStore> searchRequestManager() const { return m_searchRequestManager; }
    std::shared_ptr<RZCReadItemManager> readItemManager() const { return m_readItemManager; }
    QSet<QString> searchRequestIDsWithFindingOperationsRunning() const { return m_running; }
    RZCSearchRequestPtr lastSelectedSearchRequest() const { return m_lastSelectedSearchRequest; }
    QString lastSelectedFavoriteStage() const { return m_lastSelectedFavoriteStage; }
    QStringList currentSearchRequestIDs() const { return m_currentSearchRequestIDs; }

    // The two group rows, made once per process.
    static const QList<RZSourceListItem>& groupItems();
    // The row's item; a null item for an invalid index.
    RZSourceListItem itemForIndex(const QModelIndex& index) const override;
    RZSearchRequestCellView* searchCellForID(const QString& searchRequestID) const;

signals:
    void selectedSearchChanged(const RZCSearchRequestPtr& search);
    void selectedFavoriteStageChanged(const QString& stage);
    // A refresh cycle asked for its operations (the item list follows it).
    void cycleStarted();

private:
    QModelIndex indexForItem(const RZSourceListItem& item) const;
    void selectIndex(const QModelIndex& index);
    RZSourceListItem selectedItem() const;
    void discardCellsOfRemovedSearches();

    std::shared_ptr<RZSourceListOperations> m_operations;
    RZCFavoritesManagerPtr m_favoritesManager;
    std::shared_ptr<RZSourceListSearchStore> m_searchRequestManager;
    std::shared_ptr<RZCReadItemManager> m_readItemManager;
    QPointer<RZSourceListOutlineView> m_outlineView;
    RZSourceListModel* m_model = nullptr;
    RZSourceListItemDelegate* m_delegate = nullptr;
    QPointer<qv::Timer> m_timer;
    QSet<QString> m_running;
    // Runs of the item list this cycle took as its own.
    std::set<RZCFindingAPIBlockOperationPtr> m_joinedRuns;
    RZCSearchRequestPtr m_lastSelectedSearchRequest;
    QString m_lastSelectedFavoriteStage;
    QPointer<QObject> m_lastSelectedViewInSourcelist;
    QStringList m_currentSearchRequestIDs;
    QHash<QString, RZSearchRequestCellView*> m_searchCells;
    QHash<QString, RZFavoriteStageCellView*> m_stageCells;
    QAction* m_markAllAsRead = nullptr;
    QAction* m_delete = nullptr;
    bool m_observing = false;
};
