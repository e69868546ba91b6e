#pragma once

#include "RZCItem.h"

#include <MVKit/MVAppEngineConnector.h>
#include <core/searches/RZCSynchable.h>
#include <platform/CoalescedCall.h>
#include <platform/Object.h>
#include <platform/StoreFile.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qv {
class Timer;
}

inline const QString kRZCReadItemFilename = QStringLiteral("ReadItems.data");
// Read marks changed (spelt so); object: the poster, "itemIDs": the IDs newly read.
inline const QString kRZCReadItemsReceivedFromCloudNotifiation = QStringLiteral("RZCReadItemsChanged");
// So many unpushed marks are pushed at once.
inline constexpr int kMaxReadItemCountUntilPush = 100;
// A group's "ids" stop growing at this length (the server's longest text minus 15).
inline constexpr int kRZCReadItemMaxIDsLength = kMVAppEngineConnectorMaxStringPropertyLength - 15;

// Which items the user has read, by item ID. New marks wait as unpushed
// marks (item ID -> the item's end) and are packed into groups of at most
// about a thousand characters of IDs: uploaded after the synchroniser's
// delay (at once when 100 wait), or written to "ReadItems.data" when cloud
// sync is off. A mark stays unpushed until the server confirms its group
// ("RZCSynchronizerDidPushReadItems") or a save has put it in the file, so
// marks sent while offline or lost on the way are sent again. Groups from
// other computers arrive through the synchroniser.
//
// Main thread only ("Must be on main thread"); the push timer runs on the
// platform clock. Always made with std::make_shared (it is a notification's
// object). The synchroniser is reached through RZCFavoritesServices.
class RZCReadItemManager : public QObject, public qv::Object
{
public:
    // Empty; observes the synchroniser's read-mark notifications.
    RZCReadItemManager();
    ~RZCReadItemManager() override;
    QString className() const override { return QStringLiteral("RZCReadItemManager"); }

    // The data folder + "ReadItems.data".
    QString readItemSynchablesPath() const;
    // The text split at "_", empty parts dropped.
    static QSet<QString> itemIDsfromIDs(const QString& ids);

    // Groups whose "exp" lies less than a day in the past, under their
    // upper-cased keys. A file that cannot be read is moved aside.
    void loadReadItemIDsFromFilesystem();
    void addReadItemIDsfromSynchable(const RZCSynchablePtr& synchable);
    // Packs the waiting marks and writes every group; false (logged, nothing
    // changed) when the write failed. Nothing is archived when no mark waits,
    // no group changed since the file was last read or written and the file
    // is as it was then.
    bool saveReadItemIDsToFilesystem();
    // How often the groups were archived for the file (tests).
    int storeEncodes() const { return m_file.encodes(); }
    // The same within a second, once for a burst (a refresh cycle's end);
    // the save points (losing focus, quit) write at once.
    void saveReadItemIDsSoon() { m_saveSoon.request(); }

    void markItemAsRead(const RZCItem& item);
    bool isItemRead(const RZCItem& item) const;
    QStringList unreadItemIDsFromItemIDs(const QStringList& itemIDs) const;
    void updateReadItemIDsFromCloud();
    QSet<QString> allReadItemIDs() const { return m_readItemIDs; }

    // Records an unpushed mark; without an end date the mark expires after
    // kRZCReadItemDefaultLifetime.
    void pushDelayedItemID(const QString& itemID, const QDateTime& expireDate);
    // Fires the pending push at once (for quitting); nothing without one.
    void pushImmediatelyUnpushedItemIDs();
    // The waiting marks packed into new groups (the marks stay waiting).
    QList<RZCSynchablePtr> synchablesFromUnpushed() const;
    void handlePushTimer();
    void addSynchableFromRemote(const RZCSynchablePtr& synchable);
    void didGetReadItemsNotification(const QVariantMap& userInfo);
    void didPushReadItemsNotification(const QVariantMap& userInfo);
    // Marks wait to be pushed or for the server to confirm them.
    bool haveReadItemsToPush() const;

    QMap<QString, RZCSynchablePtr> readitemSynchables() const { return m_readitemSynchables; }
    // Every mark not yet confirmed: waiting and on the way.
    QMap<QString, QDateTime> unsynchedTimestampsForItemIDs() const;
    bool hasPushTimer() const { return !m_pushItemIDsTimer.isNull(); }

    // A mark of an item without a known end lives this long (seconds).
    static constexpr double kRZCReadItemDefaultLifetime = 30 * 86400.0;

private:
    static QList<RZCSynchablePtr> pack(const QMap<QString, QDateTime>& marks);
    void schedulePushTimer();
    void returnToUnpushed(const QMap<QString, QDateTime>& marks);

    QMap<QString, RZCSynchablePtr> m_readitemSynchables;
    // Waiting to be packed and pushed.
    QMap<QString, QDateTime> m_unsynchedTimestampsForItemIDs;
    // Sent, not yet confirmed: group key -> its marks.
    QHash<QString, QMap<QString, QDateTime>> m_marksInFlight;
    QPointer<qv::Timer> m_pushItemIDsTimer;
    QSet<QString> m_readItemIDs;
    // Its file, written only when what it holds changed.
    qv::StoreFile m_file;
    // Changes to the groups, and the count the file holds.
    quint64 m_changes = 0;
    quint64 m_changesInFile = 0;
    qv::CoalescedCall m_saveSoon{1.0, [this] { saveReadItemIDsToFilesystem(); }};
};
