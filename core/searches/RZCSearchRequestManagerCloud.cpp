// The saved-search store's notice handlers: what the cloud client reports,
// and the views' save requests.
#include "RZCSearchManagerSupport.h"
#include "RZCSearchRequestManager.h"
#include "RZCSynchMerger.h"
#include "RZCSynchronizer.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>


using namespace RZCSearchManagerSupport;

namespace {

// The notice of a cloud change: Changed is All minus New minus Deleted.
QVariantMap fourLists(const QStringList& all, const QStringList& newIDs, const QStringList& deletedIDs)
{
    QStringList changed;
    for (const QString& id : all)
        if (!newIDs.contains(id) && !deletedIDs.contains(id))
            changed.append(id);
    return {{kRZCSearchRequestUIDsAllKey, all},
            {kRZCSearchRequestUIDsNewKey, newIDs},
            {kRZCSearchRequestUIDsDeletedKey, deletedIDs},
            {kRZCSearchRequestUIDsChangedKey, changed}};
}

} // namespace

void RZCSearchRequestManager::handleDidGetSearchesNotification(const qv::Notification& notification)
{
    QV_ASSERT_MAIN_THREAD();
    QVariantMap dictionary = searchRequestDictionary();
    QStringList all;
    QStringList newIDs;
    QStringList deletedIDs;
    for (auto it = notification.userInfo.begin(); it != notification.userInfo.end(); ++it) {
        if (!isEntry(it.value()) || it.key().isEmpty()) {
            MVLogError("received a saved search that is no entry under %@; skipped", it.key());
            continue;
        }
        QVariantMap entry = it.value().toMap();
        if (!isDeleted(entry) && !searchOf(entry)) {
            MVLog("received non-deleted search without search request! (will delete)\n%@", entry);
            entry.insert(kRZCSynchronizerKeyDeleted, true);
        }
        if (isDeleted(entry))
            deletedIDs.append(it.key());
        else if (!dictionary.contains(it.key()))
            newIDs.append(it.key());
        // The cloud client has already decided that this version wins.
        dictionary.insert(it.key(), entry);
        all.append(it.key());
    }
    setSearchRequestDictionary(dictionary);
    postChange(fourLists(all, newIDs, deletedIDs));
}

void RZCSearchRequestManager::didGetSearchInfoNotification(const qv::Notification& notification)
{
    QV_ASSERT_MAIN_THREAD();
    const QVariantMap before = searchRequestDictionary();
    QStringList pull;
    QVariantList toDelete;
    QStringList deletedLocally;
    QVariantList toTransfer;
    bool needsDisplayRefresh = false;
    const QVariantMap after = RZCSynchMerger::searchDictionaryAfterProcessingRemoteSearchDictionary(
        notification.userInfo, before, pull, toDelete, deletedLocally, toTransfer, needsDisplayRefresh);
    setSearchRequestDictionary(after);

    if (const RZCSynchronizerPtr sync = synchronizer()) {
        for (const QVariant& value : std::as_const(toDelete)) {
            const QVariantMap info = value.toMap();
            // The client refuses an info that is no tombstone with its ID.
            if (info.value(kRZCSynchronizerKeyUID).toString().isEmpty() || !isDeleted(info)) {
                MVLogError("local saved search tombstone without ID; not deleted remotely: %@", info);
                continue;
            }
            sync->deleteSearchRequestWithInfoFromCloud(info);
        }
        for (const QVariant& value : std::as_const(toTransfer))
            if (const auto search = qv::objectCast<RZCSearchRequest>(value))
                sync->transferSearchRequestToCloud(search);
        for (const QString& uid : std::as_const(pull))
            sync->retrieveSearchRequestWithUIDFromCloud(uid);
    } else if (!toDelete.isEmpty() || !toTransfer.isEmpty() || !pull.isEmpty()) {
        MVLog("No cloud client: %ld saved-search requests of the merge skipped",
              qint64(toDelete.size() + toTransfer.size() + pull.size()));
    }

    if (!needsDisplayRefresh)
        return;
    QStringList newIDs;
    for (const QString& uid : std::as_const(pull)) {
        const QVariant now = after.value(uid);
        if (!before.contains(uid) && !(isEntry(now) && isDeleted(now.toMap())))
            newIDs.append(uid);
    }
    postChange(fourLists(pull, newIDs, deletedLocally));
}

void RZCSearchRequestManager::didDeleteSearchesNotification(const qv::Notification& notification)
{
    QV_ASSERT_MAIN_THREAD();
    setSearchRequestDictionary(RZCSynchMerger::requestDictionaryBySettingDeletedWithDict(
        notification.userInfo, searchRequestDictionary()));
}

void RZCSearchRequestManager::didPushSearchesNotification(const qv::Notification& notification)
{
    QV_ASSERT_MAIN_THREAD();
    const QString uid = notification.userInfo.value(kRZCSynchronizerKeyUID).toString();
    const QVariant time = notification.userInfo.value(kRZCSynchronizerKeyTimestampDate);
    if (uid.isEmpty() || time.metaType() != QMetaType::fromType<QDateTime>() || !time.toDateTime().isValid())
        return;
    QVariantMap dictionary = searchRequestDictionary();
    const QVariant found = dictionary.value(uid);
    if (!isEntry(found))
        return;
    QVariantMap entry = found.toMap();
    // A deletion made while the upload was on its way stays the newer record.
    if (isDeleted(entry))
        return;
    // The server's time, so that only an upload that did not arrive leaves
    // the local copy newer than the server's for the next merge.
    entry.insert(kRZCSynchronizerKeyTimestampDate, time.toDateTime());
    dictionary.insert(uid, entry);
    setSearchRequestDictionary(dictionary);
}

void RZCSearchRequestManager::handleSearchNeedsSaveNotification(const qv::Notification& notification)
{
    QV_ASSERT_MAIN_THREAD();
    const bool skipCloud = notification.userInfo.value(kRZCSearchSkipCloudKey).toBool();
    const RZCSearchRequestPtr search =
        qv::objectCast<RZCSearchRequest>(notification.userInfo.value(kRZCSynchronizerKeySearchReq));
    if (!skipCloud && search) {
        // The edit is newer than the server's copy until the server answers
        // with its own time, so an upload that fails is sent again by the
        // next merge.
        const QString uid = search->searchRequestID();
        QVariantMap dictionary = searchRequestDictionary();
        const QVariant found = dictionary.value(uid);
        if (isEntry(found) && !isDeleted(found.toMap())) {
            QVariantMap entry = found.toMap();
            entry.insert(kRZCSynchronizerKeyTimestampDate, qv::now());
            dictionary.insert(uid, entry);
            setSearchRequestDictionary(dictionary);
        }
    }
    saveAfterNotice();
    if (skipCloud)
        return;
    QV_ASSERT_TEXT(search, QStringLiteral("notification object has wrong class"));
    if (const RZCSynchronizerPtr sync = synchronizer())
        sync->transferSearchRequestToCloud(search);
    else
        MVLog("No cloud client: saved search %@ not uploaded", search->searchRequestID());
}

void RZCSearchRequestManager::handleLocalSearchRequestChangedNotification(const qv::Notification& notification)
{
    Q_UNUSED(notification);
    saveAfterNotice();
}

void RZCSearchRequestManager::saveAfterNotice()
{
    // The notices come from any sender; a store not yet given its folder
    // has nothing to write.
    if (documentsDirectory().isEmpty()) {
        MVLog("Saved searches not written: the store has no folder yet");
        return;
    }
    saveSearchRequestsSoon();
}
