#pragma once

#include "RZCCalendarFavorites.h"
#include "RZCItem.h"
#include "RZCItemServices.h"
#include "RZCItemStorage.h"

#include <core/searches/RZCSynchable.h>
#include <platform/NotificationCenter.h>
#include <platform/Object.h>
#include <platform/CoalescedCall.h>
#include <platform/StoreFile.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace qv {
class Timer;
}
class RZCPreferencesManager;
class RZCFavoritesManager;
using RZCFavoritesManagerPtr = std::shared_ptr<RZCFavoritesManager>;

inline const QString kRZCFavoritesFilename = QStringLiteral("SavedFavorites.data");
// Posted once after a burst of changes (coalesced over 0.1 s); object: the manager.
inline const QString kRZCFavoritesManagerFavoritesDidChange =
    QStringLiteral("kRZCFavoritesManagerFavoritesDidChange");

// The preferences the favourites read: the application's, else the shared ones.
std::shared_ptr<RZCPreferencesManager> RZCFavoritesManagerPreferences();

// The user's favourites: the items of the accounts' My eBay buying lists and
// the items marked by hand, each in one of six stages. Holds one record per
// storage key (live favourites and tombstones, so removals reach the cloud)
// and a private item store with one item per favourite. Stage checks
// against fresh eBay answers, the My eBay and cloud merges and the deletion
// of expired favourites live in RZCFavoritesManagerStages.cpp.
//
// Main thread only ("Must be on main thread"); its timers (0.1 s checks,
// removals and the coalesced notice, 0.3 s stage-move batches) run on the
// platform clock. Always made with std::make_shared (it is a notification's
// object). The cloud synchroniser, the My eBay refresh and the analytics
// sink are reached through RZCFavoritesServices.
class RZCFavoritesManager : public QObject,
                            public qv::Object,
                            public RZCItemFavoritesProtocol,
                            public RZCCalendarFavoritesProtocol
{
public:
    // No favourites, an empty private store; observes the operation-ended
    // and the synchroniser's favourites notifications.
    RZCFavoritesManager();
    ~RZCFavoritesManager() override;
    QString className() const override { return QStringLiteral("RZCFavoritesManager"); }

    // Empties the item's and the calendar's favourites slots (which the
    // launch fills) when they hold this manager, so it goes with
    // its owner, not with the slots at the very end of the process (its timers
    // would stop on a clock that is gone).
    void uninstallServices();

    static const QStringList& allFavoriteStages();

    // --- Records ---

    RZCSynchableMap favoriteDictionary() const { return m_favoriteDictionary; }
    // The normalising setter: record dictionaries become records, a record
    // without "stage" gets "Won" (transaction key) or "Active" and is
    // checked, a live favourite without an item gets a placeholder; then
    // the coalesced notice is scheduled.
    void setFavoriteDictionary(const RZCSynchableMap& favorites);
    void setFavoriteDictionary(const QVariantMap& favorites);
    RZCItemStoragePtr storage() const { return m_storage; }

    // --- Adding, removing, moving ---

    void addFavoriteWithItem(const RZCItemPtr& item, const QString& accountID);
    // Adds or re-adds: stage "Active" ("Won" for a transaction key), the
    // record rebuilt from the item, uploaded, announced, "favorite_added".
    void addFavoriteWithItem(const RZCItemPtr& item, const QString& accountID, const QString& ebayname);
    // A placeholder for a bare item ID in "Active" (not uploaded); null when
    // the ID is a live favourite already.
    RZCItemPtr addFavoriteWithItemID(const QString& itemID);
    // A Trading answer for a favourite's listing: the favourite's own item
    // (the one the lists show) takes its values, in place. Nothing for an ID
    // that is no live favourite. Main thread only.
    void updateFavoriteItemWithEBayItemType(const std::shared_ptr<EBayItemType>& record, const QString& accountID,
                                            const QString& accountUsername);
    void addFavoritesWithSynchables(const QList<RZCSynchablePtr>& synchables);
    // Now: payload "stage" and timestamp, the private store, the stage notice.
    void moveFavoriteWithStorageKey(const QString& storageKey, const QString& stage);
    // Into the 0.3 s batch; a later stage for the same key replaces an earlier one.
    void scheduleMovingFavoriteWithStorageKey(const QString& storageKey, const QString& stage);
    void handleStageMovingTimer();
    // Sets "hasTransaction", renews the timestamp and uploads the record, so
    // the purchase reaches other computers.
    void markFavoriteAsHavingTransactionWithItemID(const QString& itemID);
    // Turns a live favourite into a tombstone (uploaded); the stage notice
    // is posted in any case, "favorite_deleted" only for a live one.
    void removeFavoriteWithStorageKey(const QString& storageKey);
    void removeItemWithStorageKeyFromStorage(const QString& storageKey);

    // --- The file ---

    QString documentsDirectory() const { return m_documentsDirectory; }
    void setDocumentsDirectory(const QString& directory) { m_documentsDirectory = directory; }
    QString favoritesFilepath() const;
    // Merges the file over the favourites in memory (the file wins). A file
    // that cannot be read is moved aside and nothing changes.
    void loadFavouritesFromTheFilesystem();
    // Every record, tombstones included; false (logged) when the write failed.
    // Nothing is archived when no record changed since the file was last
    // read or written and the file is as it was then.
    bool saveFavouritesToTheFilesystem();
    // Counts a change to the records for the next save; the manager's own
    // changes count themselves, a caller that changes a record it got from
    // the manager says so here.
    void noteRecordsChanged() { ++m_changes; }
    // How often the records were archived for the file (tests).
    int storeEncodes() const { return m_file.encodes(); }
    // The same within a second, once for a burst (a refresh cycle's end);
    // the save points (losing focus, quit) write at once.
    void saveFavouritesSoon() { m_saveSoon.request(); }

    // --- Notices ---

    void sendFavoritesManagerFavoritesDidChangeLater();
    void sendFavoritesManagerFavoritesDidChangeNow();
    bool needsToSendDidChangeNotification() const { return m_needsToSendDidChangeNotification; }

    // --- Queries ---

    QList<RZCItemPtr> favoriteItemsForStages(const QStringList& stages) const;
    QList<RZCItemPtr> runningFavoritesItems() const override;
    QList<RZCItemPtr> allFavoriteItems() const override;
    QList<RZCSynchablePtr> unsortedFavoritesWithStage(const QString& stage) const;
    QList<RZCSynchablePtr> unsortedFavorites() const;
    // Ended stages latest end first, running stages soonest first; a record
    // without "expire" counts as ending at the reference date.
    QList<RZCSynchablePtr> allFavoritesWithStage(const QString& stage) const;
    static double expireDateTimeIntervalSinceReferenceDateForSynchable(const RZCSynchablePtr& synchable);
    // Also of a tombstone; null without a record.
    QString stageForStorageKey(const QString& storageKey) const;
    // Checks each record, then its item (a placeholder when none is stored).
    QList<RZCItemPtr> allFavoriteItemsWithStage(const QString& stage);
    bool isItemWithStorageKeyFavorite(const QString& storageKey) const override;
    bool isItemFavorite(const RZCItem& item) const override;
    bool isItemWithItemIDFavorite(const QString& itemID) const;
    bool isItemWithItemIDFavorite(const QString& itemID, QString* fuzzyMatch) const;
    bool isItemWithKeyFromMyEbayBuying(const QString& storageKey) const;
    bool isItemFromMyEbayBuying(const RZCItem& item) const override;
    QString ebaynameForItem(const RZCItem& item) const override;
    void setFromMyEbayBuying(bool fromMyEbayBuying, const QString& storageKey);
    void setFromMyEbayBuying(bool fromMyEbayBuying, const RZCItem& item) override;
    // The stored item's maximum bid for the item's preferred account.
    std::optional<float> myHighestBidForFavorite(const RZCItem& item) const;

    // --- Stage checks and merges (RZCFavoritesManagerStages.cpp) ---

    void ebayOperationEnded(const qv::ObjectPtr& operation);
    void handleGetItemSucceededOperation(const qv::ObjectPtr& operation);
    void checkStageForStorageKey(const QString& storageKey);
    // The stage of an ended favourite that is not in an ended stage yet;
    // queues the My eBay refreshes of a bid favourite.
    QString updatedStage(const QString& stage, const RZCItemPtr& item, const QString& highBidderID,
                         const QString& highestBidderAccountID);
    void deleteExpiredFavorite(const RZCSynchablePtr& favorite, double deleteTimeInterval);
    // 120 s for "Immediately" (-1), else the days of the preference; -1
    // (nothing deleted) without preferences.
    static double deleteTimeInterval();
    void deleteExpiredFavorites();
    void handleGetMyEbayBuyingOperationEndedForAccountID(const QString& accountID);
    void didGetFavoritesNotification(const QVariantMap& userInfo);
    void retrieveFavoritesForAllAccounts();
    void retrieveFavoritesFromMyEbayForAccountID(const QString& accountID);

private:
    void postStageChange(const QString& storageKey);
    void upload(const QList<RZCSynchablePtr>& favorites);
    void recordEvent(const QString& name);
    void storePlaceholderFor(const QString& key, const RZCSynchablePtr& record);
    void scheduleCheck(const QString& storageKey);
    void scheduleRemoval(const QString& storageKey);
    RZCSynchablePtr record(const QString& storageKey) const { return m_favoriteDictionary.value(storageKey); }

    bool m_needsToSendDidChangeNotification = false;
    QString m_documentsDirectory;
    RZCItemStoragePtr m_storage;
    RZCSynchableMap m_favoriteDictionary;
    QPointer<qv::Timer> m_stageMovingTimer;
    std::optional<QMap<QString, QString>> m_stageForItemIDtoMoveTo;
    // Records a stage check changed while their stage move waits: uploaded
    // when the move is applied, so the upload carries the new stage.
    QSet<QString> m_uploadAfterMove;
    // Its file, written only when what it holds changed.
    qv::StoreFile m_file;
    // Changes to the records, and the count the file holds.
    quint64 m_changes = 0;
    quint64 m_changesInFile = 0;
    qv::CoalescedCall m_saveSoon{1.0, [this] { saveFavouritesToTheFilesystem(); }};
};
