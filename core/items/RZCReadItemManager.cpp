/*
 * Tracks which items have been read and carries the marks to a file and to the cloud. A new mark
 * enters the set of read IDs and a waiting map with its end date; a timer or a full map then packs
 * waiting marks into groups and hands them to the synchroniser, or writes them to the file when
 * there is none or it is disabled. Marks handed over stay in flight until the push is answered,
 * and return to the waiting map on failure. Groups from the file and the cloud feed the same set
 * of read IDs. Change counters tell whether the file is up to date.
 */
#include "RZCReadItemManager.h"
#include "RZCServiceSlot.h"

#include "RZCFavoritesServices.h"

#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVStringExtensions.h>
#include <core/searches/RZCSynchMerger.h>
#include <platform/Assert.h>
#include <platform/AtomicFile.h>
#include <platform/DamagedFiles.h>
#include <platform/Clock.h>
#include <platform/KeyedArchiver.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <platform/VariantSet.h>

#include <QDir>

namespace {

// "exp" and "ids" are the payload keys inside each group, both in the file and in the cloud.
// Changing them would make groups already stored there unreadable to this code.
const QString kKeyExpire = QStringLiteral("exp");
const QString kKeyIDs = QStringLiteral("ids");
const QString kKeyItemIDs = QStringLiteral("itemIDs");
const QString kKeyReadItems = QStringLiteral("readitems");
const QString kKeySuccess = QStringLiteral("success");
// A group is kept this long after its latest end.
constexpr qint64 kReadItemLifetimeAfterExpiry = 86400;
// The delay when no synchroniser is installed.
constexpr double kDefaultPushDelay = 300;

// An absent date or a value of another type gives an invalid date, which makes the loader leave
// the group out.
QDateTime expiryOf(const RZCSynchablePtr& synchable)
{
    const QVariant value = synchable->payloadValue(kKeyExpire);
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// A value that is no record is logged and skipped alone, so one bad entry does not cost the
// others.
RZCSynchableMap synchablesFrom(const QVariantMap& values)
{
    RZCSynchableMap result;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (const RZCSynchablePtr synchable = RZCSynchable::fromVariant(it.value()))
            result.insert(it.key(), synchable);
        else
            MVLog("read-mark group %@ is no record; ignored", it.key());
    }
    return result;
}

} // namespace

// The synchroniser's answers arrive only through these two notifications, so without them fetched
// groups would be ignored and pushed marks would stay in flight.
RZCReadItemManager::RZCReadItemManager()
{
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(static_cast<QObject*>(this), kRZCSynchronizerDidGetReadItemsNotificationName, nullptr,
                       [this](const qv::Notification& n) { didGetReadItemsNotification(n.userInfo); });
    center.addObserver(static_cast<QObject*>(this), kRZCSynchronizerDidPushReadItemsNotificationName, nullptr,
                       [this](const qv::Notification& n) { didPushReadItemsNotification(n.userInfo); });
}

RZCReadItemManager::~RZCReadItemManager() = default;

QString RZCReadItemManager::readItemSynchablesPath() const
{
    QV_ASSERT_MAIN_THREAD();
    return QDir(MVBundle::mainBundle().applicationSupportFolder()).filePath(kRZCReadItemFilename);
}

// Empty parts are skipped because pack() ends each ID with an underscore: "12_11_" gives 12 and
// 11, not a third, empty ID.
QSet<QString> RZCReadItemManager::itemIDsfromIDs(const QString& ids)
{
    QSet<QString> result;
    for (const QString& part : ids.split(QLatin1Char('_'), Qt::SkipEmptyParts))
        result.insert(part);
    return result;
}

// --- The file ---

void RZCReadItemManager::loadReadItemIDsFromFilesystem()
{
    QV_ASSERT_MAIN_THREAD();
    const QString path = readItemSynchablesPath();
    const qv::StoreFile::Loaded loaded = m_file.load(path);
    if (!loaded.damage.isEmpty())
        MVLog("The read marks %@ could not be read (%@); the file was moved to %@ and no marks were loaded",
              path, loaded.damage, loaded.aside);
    // Without a root there is nothing to merge, and the marks already held stay as they are.
    if (!loaded.root)
        return;
    const QVariant& root = *loaded.root;
    const QDateTime now = qv::now();
    const QVariantMap entries = root.toMap();
    // The groups then are the file's as they stand when none were held
    // before and none was left out or renamed: nothing to write for them.
    bool asInFile = m_readitemSynchables.isEmpty() && m_changes == m_changesInFile;
    ++m_changes;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const RZCSynchablePtr synchable = RZCSynchable::fromVariant(it.value());
        const QDateTime expiry = synchable ? expiryOf(synchable) : QDateTime();
        // A group counts until one day after its end: one that ended on 1 May at 12:00 is still
        // loaded on 2 May at 11:59 but not at 12:00. Groups without a valid end are left out too.
        if (synchable && expiry.isValid() && expiry.addSecs(kReadItemLifetimeAfterExpiry) > now) {
            // Keys are held in upper case, so "ab" and "AB" in the file become one group and the
            // one read later wins. Such a change, like a dropped group, means the file no longer
            // matches what is held and has to be rewritten.
            const QString key = it.key().toUpper();
            if (key != it.key() || m_readitemSynchables.contains(key))
                asInFile = false;
            m_readitemSynchables.insert(key, synchable);
        } else {
            asInFile = false;
        }
    }
    // The counter was raised before the loop, so unless both are made equal here the next save
    // rewrites the file.
    if (asInFile)
        m_changesInFile = m_changes;
    for (const RZCSynchablePtr& synchable : std::as_const(m_readitemSynchables))
        addReadItemIDsfromSynchable(synchable);
}

// Takes the IDs in either form a group may hold, a joined string or a set; a payload of another
// type adds nothing. IDs are only added, so they stay read for the run.
void RZCReadItemManager::addReadItemIDsfromSynchable(const RZCSynchablePtr& synchable)
{
    if (!synchable)
        return;
    const QVariant ids = synchable->payloadValue(kKeyIDs);
    if (ids.typeId() == QMetaType::QString) {
        m_readItemIDs.unite(itemIDsfromIDs(ids.toString()));
    } else if (qv::isVariantSet(ids)) {
        for (const QString& id : ids.value<qv::VariantSet>().toStringSet())
            if (!id.isEmpty())
                m_readItemIDs.insert(id);
    }
}

// Returns true when the file holds everything, whether written now or already up to date. After a
// failed write the waiting and in-flight marks are untouched, so a later save can try again.
bool RZCReadItemManager::saveReadItemIDsToFilesystem()
{
    QV_ASSERT_MAIN_THREAD();
    m_saveSoon.cancel();
    // Three things must hold to skip the write: no changed groups, no unconfirmed marks, and a
    // file that is still as this manager last saw it.
    if (m_changes == m_changesInFile && !haveReadItemsToPush() && m_file.isAsLastSeen(readItemSynchablesPath()))
        return true;
    const quint64 changes = m_changes;
    QVariantMap root;
    for (auto it = m_readitemSynchables.begin(); it != m_readitemSynchables.end(); ++it)
        root.insert(it.key(), it.value()->dictionary());
    // Every mark not confirmed by the server goes into the file.
    const QList<RZCSynchablePtr> packed = pack(unsynchedTimestampsForItemIDs());
    for (const RZCSynchablePtr& synchable : packed)
        root.insert(synchable->key(), synchable->dictionary());

    MVBundle::mainBundle().existingApplicationSupportFolder();
    const QString path = readItemSynchablesPath();
    qv::Error error;
    if (!m_file.write(root, path, &error)) {
        MVLog("The read marks could not be written to %@: %@", path, error.description());
        return false;
    }
    // Held in the file now: the next cloud merge uploads these groups.
    m_unsynchedTimestampsForItemIDs.clear();
    // A push answer that comes after this finds no entry for its key and is ignored.
    m_marksInFlight.clear();
    for (const RZCSynchablePtr& synchable : packed)
        m_readitemSynchables.insert(synchable->key(), synchable);
    // The packed groups were part of what was written, so adding them above does not raise the
    // counter.
    m_changesInFile = changes;
    return true;
}

// --- Marks ---

void RZCReadItemManager::markItemAsRead(const RZCItem& item)
{
    // An item already read is not queued again, so reopening it causes no further push.
    QV_ASSERT_MAIN_THREAD();
    const QString itemID = item.itemID();
    if (itemID.isEmpty() || m_readItemIDs.contains(itemID))
        return;
    pushDelayedItemID(itemID, item.endTime());
    m_readItemIDs.insert(itemID);
}

bool RZCReadItemManager::isItemRead(const RZCItem& item) const
{
    return m_readItemIDs.contains(item.itemID());
}

// Keeps the order of the input, and a repeated unread ID stays repeated.
QStringList RZCReadItemManager::unreadItemIDsFromItemIDs(const QStringList& itemIDs) const
{
    QStringList result;
    for (const QString& itemID : itemIDs) {
        if (!m_readItemIDs.contains(itemID))
            result.append(itemID);
    }
    return result;
}

// Only sends the request; the answer comes later to didGetReadItemsNotification, which merges it
// when it names no storage key.
void RZCReadItemManager::updateReadItemIDsFromCloud()
{
    if (const auto synchronizer = RZCFavoritesServices::synchronizer())
        synchronizer->retrieveReadItemsFromCloudOnlyInfos(true, QString());
    else
        RZCServiceSlotIsEmpty("RZCFavoritesServices::synchronizer");
}

// --- The push ---

void RZCReadItemManager::pushDelayedItemID(const QString& itemID, const QDateTime& expireDate)
{
    QV_ASSERT_MAIN_THREAD();
    if (itemID.isEmpty())
        return;
    // Without an end the mark still has to reach the file and the cloud.
    const QDateTime expiry =
        expireDate.isValid() ? expireDate : qv::now().addMSecs(qint64(kRZCReadItemDefaultLifetime * 1000));
    m_unsynchedTimestampsForItemIDs.insert(itemID, expiry);
    // The timer has to exist before the size is tested, since pushImmediatelyUnpushedItemIDs does
    // nothing without one. A timer already running is left alone, so further marks do not put the
    // push off.
    if (!m_pushItemIDsTimer)
        schedulePushTimer();
    if (m_unsynchedTimestampsForItemIDs.size() >= kMaxReadItemCountUntilPush)
        pushImmediatelyUnpushedItemIDs();
}

void RZCReadItemManager::schedulePushTimer()
{
    const auto synchronizer = RZCFavoritesServices::synchronizer();
    const double delay = synchronizer ? synchronizer->readItemPushDelayTimeInterval() : kDefaultPushDelay;
    m_pushItemIDsTimer = qv::Timer::singleShot(delay, this, [this] {
        // Cleared before the push so that handlePushTimer does not stop and delete the timer whose
        // callback is running, and can see that a new one is needed if marks are refused.
        m_pushItemIDsTimer = nullptr;
        handlePushTimer();
    });
}

// Brings a scheduled push forward; without a running timer it does nothing.
void RZCReadItemManager::pushImmediatelyUnpushedItemIDs()
{
    QV_ASSERT_MAIN_THREAD();
    if (!m_pushItemIDsTimer)
        return;
    handlePushTimer();
}

// Splits the marks into groups, taking IDs from the end of the map. Keys sort as text, so 11, 12
// and 9 become "9_12_11_". The group's end is the latest of its items' ends: with 3 May and 7 May
// it is 7 May, so the group is not dropped while one of its items still counts.
QList<RZCSynchablePtr> RZCReadItemManager::pack(const QMap<QString, QDateTime>& marks)
{
    QList<RZCSynchablePtr> result;
    QMap<QString, QDateTime> waiting = marks;
    while (!waiting.isEmpty()) {
        QString ids;
        QDateTime latest = RZCDistantPast();
        do {
            const auto last = std::prev(waiting.end());
            ids += last.key() + QLatin1Char('_');
            if (last.value() > latest)
                latest = last.value();
            waiting.erase(last);
        } while (!waiting.isEmpty() && ids.size() < kRZCReadItemMaxIDsLength);
        result.append(std::make_shared<RZCSynchable>(UUID(), qv::now(), false,
                                                     QVariantMap{{kKeyExpire, latest}, {kKeyIDs, ids}}));
    }
    return result;
}

// Covers waiting marks only; those in flight are left out so that they are not sent twice.
QList<RZCSynchablePtr> RZCReadItemManager::synchablesFromUnpushed() const
{
    return pack(m_unsynchedTimestampsForItemIDs);
}

// Runs from the timer or early from pushImmediatelyUnpushedItemIDs. In the early case the timer is
// still pending and must be stopped, or it would fire a second push.
void RZCReadItemManager::handlePushTimer()
{
    QV_ASSERT_MAIN_THREAD();
    if (m_pushItemIDsTimer) {
        m_pushItemIDsTimer->stop();
        m_pushItemIDsTimer->deleteLater();
        m_pushItemIDsTimer = nullptr;
    }
    const auto synchronizer = RZCFavoritesServices::synchronizer();
    if (!synchronizer)
        RZCServiceSlotIsEmpty("RZCFavoritesServices::synchronizer");
    // Without a working cloud the file is the only destination. A successful save also empties the
    // waiting map.
    if (!synchronizer || !synchronizer->enabled()) {
        saveReadItemIDsToFilesystem();
        return;
    }
    for (const RZCSynchablePtr& synchable : synchablesFromUnpushed()) {
        QMap<QString, QDateTime> marks;
        // take() moves each mark out of the waiting map, so from here until the answer it is held
        // only in the in-flight entry.
        for (const QString& itemID : itemIDsfromIDs(synchable->payloadValue(kKeyIDs).toString()))
            marks.insert(itemID, m_unsynchedTimestampsForItemIDs.take(itemID));
        // In flight before it is handed over: the answer may come at once.
        m_marksInFlight.insert(synchable->key(), marks);
        if (!synchronizer->transferReadItemsSynchableToCloud(synchable)) {
            m_marksInFlight.remove(synchable->key());
            returnToUnpushed(marks);
        }
    }
    // Refused (offline): try again after the delay.
    if (!m_unsynchedTimestampsForItemIDs.isEmpty() && !m_pushItemIDsTimer)
        schedulePushTimer();
}

// Keeps the later end when an ID is already waiting: 5 May waiting and 7 May returned gives 7 May,
// and the reverse leaves 7 May. Returning the same marks twice changes nothing.
void RZCReadItemManager::returnToUnpushed(const QMap<QString, QDateTime>& marks)
{
    for (auto it = marks.begin(); it != marks.end(); ++it) {
        const auto existing = m_unsynchedTimestampsForItemIDs.constFind(it.key());
        if (existing == m_unsynchedTimestampsForItemIDs.constEnd() || existing.value() < it.value())
            m_unsynchedTimestampsForItemIDs.insert(it.key(), it.value());
    }
}

// Settles one pushed group. Keys not in flight are ignored, such as those of groups uploaded by a
// merge or marks a save has already put into the file.
void RZCReadItemManager::didPushReadItemsNotification(const QVariantMap& userInfo)
{
    QV_ASSERT_MAIN_THREAD();
    const QString key = userInfo.value(kRZCSynchronizerKeyStorageKey).toString();
    const auto found = m_marksInFlight.find(key);
    if (found == m_marksInFlight.end())
        return;
    // Copied before the erase, which would destroy the marks they are read from.
    const QMap<QString, QDateTime> marks = found.value();
    m_marksInFlight.erase(found);
    if (userInfo.value(kKeySuccess).toBool())
        return;
    returnToUnpushed(marks);
    if (!m_pushItemIDsTimer)
        schedulePushTimer();
}

bool RZCReadItemManager::haveReadItemsToPush() const
{
    return !m_unsynchedTimestampsForItemIDs.isEmpty() || !m_marksInFlight.isEmpty();
}

// Joins waiting and in-flight marks for the file, since a push that has not been answered may
// still fail. An ID in both keeps its later end, and neither map is changed.
QMap<QString, QDateTime> RZCReadItemManager::unsynchedTimestampsForItemIDs() const
{
    QMap<QString, QDateTime> result = m_unsynchedTimestampsForItemIDs;
    for (const QMap<QString, QDateTime>& marks : m_marksInFlight) {
        for (auto it = marks.begin(); it != marks.end(); ++it) {
            if (!result.contains(it.key()) || result.value(it.key()) < it.value())
                result.insert(it.key(), it.value());
        }
    }
    return result;
}

// --- Groups from the cloud ---

void RZCReadItemManager::addSynchableFromRemote(const RZCSynchablePtr& synchable)
{
    QV_ASSERT_MAIN_THREAD();
    if (!synchable)
        return;
    // A group already held under this key is replaced, and the raised counter makes the next save
    // write it.
    m_readitemSynchables.insert(synchable->key(), synchable);
    ++m_changes;
    const QSet<QString> itemIDs = itemIDsfromIDs(synchable->payloadValue(kKeyIDs).toString());
    m_readItemIDs.unite(itemIDs);
    QVariantList list;
    for (const QString& itemID : itemIDs)
        list.append(itemID);
    // Posted after the IDs were added, so an observer that calls isItemRead gets the new answer.
    // The list holds all IDs of the group, including ones read before. shared_from_this needs the
    // manager to be owned by a shared pointer.
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCReadItemsReceivedFromCloudNotifiation,
                                                                 shared_from_this(), {{kKeyItemIDs, list}});
}

void RZCReadItemManager::didGetReadItemsNotification(const QVariantMap& userInfo)
{
    QV_ASSERT_MAIN_THREAD();
    const RZCSynchableMap remote = synchablesFrom(userInfo.value(kKeyReadItems).toMap());
    const QString key = userInfo.value(kRZCSynchronizerKeyStorageKey).toString();
    // An answer with a storage key is about one group and is taken only if it carries IDs. It
    // returns in either case, because merging it would treat a single group as the whole cloud
    // list.
    if (!key.isEmpty()) {
        const RZCSynchablePtr synchable = remote.value(key);
        if (synchable && synchable->hasPayloadValue(kKeyIDs))
            addSynchableFromRemote(synchable);
        return;
    }
    QList<RZCSynchablePtr> toAdd;
    QList<RZCSynchablePtr> toUpload;
    QStringList toFetch;
    // Sorts the groups three ways: those to take over as they are, those to send, and the keys
    // whose content must be fetched. Each fetch is answered by another notification that carries
    // the key and ends in the branch above.
    RZCSynchMerger::mergeReaditemsWithLocalReaditems(m_readitemSynchables, remote, toAdd, toUpload, toFetch);
    // The merge may date groups that had no time.
    ++m_changes;
    const auto synchronizer = RZCFavoritesServices::synchronizer();
    if (!synchronizer)
        RZCServiceSlotIsEmpty("RZCFavoritesServices::synchronizer");
    if (synchronizer) {
        // These groups are not put in flight: they stay in m_readitemSynchables whatever the
        // outcome, so a refused upload loses no marks.
        for (const RZCSynchablePtr& synchable : std::as_const(toUpload))
            synchronizer->transferReadItemsSynchableToCloud(synchable);
        for (const QString& fetch : std::as_const(toFetch))
            synchronizer->retrieveReadItemsFromCloudOnlyInfos(false, fetch);
    }
    // Done even without a synchroniser, since these groups are already here in full.
    for (const RZCSynchablePtr& synchable : std::as_const(toAdd))
        addSynchableFromRemote(synchable);
}
