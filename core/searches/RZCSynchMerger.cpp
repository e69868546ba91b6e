/*
 * Works out what has to travel between this computer and the cloud for saved searches, read marks
 * and favourites. sortoutKeysToPush() compares the two sides by timestamp and deleted flag and
 * sorts the keys into four lists that share no key: push, pull, delete remotely and delete
 * locally. The three merge methods call it first and then apply their own rules on age and missing
 * content to its lists. Nothing is transferred here: callers get lists of work and, for searches
 * and favourites, the merged content. Some local records are changed in place along the way.
 */
#include "RZCSynchMerger.h"

#include "RZCSynchMergerSupport.h"
#include "RZCSynchValidation.h"

#include <MVKit/MVLog.h>
#include <platform/Clock.h>

namespace {

const QString kReadItemKeyExpire = QStringLiteral("exp");
const QString kReadItemKeyIDs = QStringLiteral("ids");
const QString kReadItemKeyNoKey = QStringLiteral("nokey");
// A remote read-mark group stays of interest this long after its expiry.
constexpr qint64 kReadItemWindow = 86400;
// Below this the two copies of a favourite count as one write.
constexpr qint64 kFavoriteToleranceMs = 999;

// Three checks cover all six pairs of the four lists, because each one leaves out the pairs
// already tested. A key in two lists would be given two conflicting actions by the callers.
void checkDisjoint(const QStringList& push, const QStringList& pull, const QStringList& deleteRemotely,
                   const QStringList& deleteLocally)
{
    QV_ASSERT_TEXT(
        RZCSynchMerger::makeSureObjectsFromArray(push, {pull, deleteRemotely, deleteLocally}),
        QStringLiteral("inconsitency problem: keysNeededToPush should not contain a key that's in any "
                       "of the others!"));
    QV_ASSERT_TEXT(
        RZCSynchMerger::makeSureObjectsFromArray(pull, {deleteRemotely, deleteLocally}),
        QStringLiteral("inconsitency problem: keysNeededToPull should not contain a key that's in any "
                       "of the others!"));
    QV_ASSERT_TEXT(
        RZCSynchMerger::makeSureObjectsFromArray(deleteRemotely, {deleteLocally}),
        QStringLiteral("inconsitency problem: keysNeededToBeDeletedRemotely should not contain a key "
                       "that's in any of the others!"));
}

// The search entries as records, by their dictionary keys.
RZCSynchableMap searchSynchables(const QVariantMap& entries)
{
    RZCSynchableMap result;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // An entry that is not a dictionary is left out and so counts as absent on its side. If
        // the other side has a record under that key, the record is treated as new there.
        if (it.value().metaType() == QMetaType::fromType<QVariantMap>())
            result.insert(it.key(), RZCSynchable::synchableWithDictionary(it.value().toMap()));
    }
    return result;
}

bool isDeletedEntry(const QVariantMap& entry)
{
    return entry.value(kRZCSynchronizerKeyDeleted).toBool();
}

// An entry's time: a date, else the distant past.
QDateTime entryTimestamp(const QVariantMap& entry)
{
    // A date stored as any other type, such as a text, is not converted. The distant past makes
    // such an entry look very old, so a tombstone without a usable date fails the age limits
    // below.
    const QVariant value = entry.value(kRZCSynchronizerKeyTimestampDate);
    if (value.metaType() == QMetaType::fromType<QDateTime>() && value.toDateTime().isValid())
        return value.toDateTime();
    return RZCDistantPast();
}

} // namespace

namespace RZCSynchMergerSupport {

// Gives every record a time that can be compared, even a null one. A record without a valid
// timestamp therefore loses to any copy with a later one, and two such records count as equal.
QDateTime comparableTimestamp(const RZCSynchablePtr& synchable, const char* side)
{
    const QDateTime timestamp = synchable ? synchable->timestamp() : QDateTime();
    if (timestamp.isValid())
        return timestamp;
    MVLogError("%@ record without timestamp counts as the distant past: %@", side, synchable);
    return RZCDistantPast();
}

// Negative for a moment still to come: an expiry one hour ahead gives -3600000. An invalid
// timestamp gives a very large age, so it fails any "younger than" test.
qint64 ageInMSecs(const QDateTime& timestamp)
{
    const QDateTime moment = timestamp.isValid() ? timestamp : RZCDistantPast();
    return qv::nowMSecs() - moment.toMSecsSinceEpoch();
}

} // namespace RZCSynchMergerSupport

using namespace RZCSynchMergerSupport;

void RZCSynchMerger::sortoutKeysToPush(QStringList& keysToPush, QStringList& keysToPull,
                                       QStringList& keysToBeDeletedRemotely,
                                       QStringList& keysToBeDeletedLocally,
                                       const RZCSynchableMap& localContent,
                                       const RZCSynchableMap& remoteContent, bool& needsDisplayRefresh)
{
    // The lists are appended to and finally checked against each other, so leftovers from an
    // earlier merge would be acted on again. The refresh flag is not covered: it is only ever
    // raised here, and the caller must set its starting value.
    QV_ASSERT_PARAM(keysToPush.isEmpty(), "keysToPush.isEmpty()");
    QV_ASSERT_PARAM(keysToPull.isEmpty(), "keysToPull.isEmpty()");
    QV_ASSERT_PARAM(keysToBeDeletedRemotely.isEmpty(), "keysToBeDeletedRemotely.isEmpty()");
    QV_ASSERT_PARAM(keysToBeDeletedLocally.isEmpty(), "keysToBeDeletedLocally.isEmpty()");

    // Removals are collected in sets, so a large merge stays linear.
    QSet<QString> notPushed;
    // Every key starts out as both pushed and pulled, and the loop over shared keys strikes out
    // what does not apply. A key found on one side only is never struck out, so it is pushed or
    // pulled even when it is a tombstone; the callers filter those by their own rules.
    QSet<QString> notPulled;
    for (auto it = localContent.begin(); it != localContent.end(); ++it) {
        const QString& key = it.key();
        const RZCSynchablePtr& local = it.value();
        // Validation only logs. A record that fails it still takes part in the comparison.
        if (!RZCSynchValidation::validateBasicSynchable(local))
            MVLogError("local content doesn't pass basic validation: %@", local);
        const auto found = remoteContent.constFind(key);
        if (found == remoteContent.constEnd())
            continue;
        const RZCSynchablePtr& remote = *found;
        if (!RZCSynchValidation::validateBasicSynchable(remote))
            MVLogError("remote content doesn't pass basic validation: %@", remote);
        const bool localDeleted = local && local->isDeleted();
        const bool remoteDeleted = remote && remote->isDeleted();
        // Both sides already agree on the deletion, so nothing moves, whatever the timestamps say.
        if (localDeleted && remoteDeleted) {
            notPushed.insert(key);
            notPulled.insert(key);
            continue;
        }
        const QDateTime localTime = comparableTimestamp(local, "local");
        const QDateTime remoteTime = comparableTimestamp(remote, "remote");
        // Equal times count as the same write, and the deleted flags are not compared.
        if (localTime == remoteTime) {
            notPushed.insert(key);
            notPulled.insert(key);
        } else if (remoteTime > localTime) {
            notPushed.insert(key);
            // A newer remote tombstone becomes a local deletion instead of a download. With a live
            // local copy from 10:00 and a remote deletion from 10:05, the key is in
            // keysToBeDeletedLocally alone. A newer live remote copy stays in the pull list.
            if (remoteDeleted) {
                notPulled.insert(key);
                keysToBeDeletedLocally.append(key);
                needsDisplayRefresh = true;
            }
        } else {
            notPulled.insert(key);
            // A newer local deletion is sent as a deletion, not as content. A newer live local
            // copy stays in the push list even when the remote one is a tombstone, so the later
            // edit outlives the earlier deletion.
            if (localDeleted && !remoteDeleted) {
                notPushed.insert(key);
                keysToBeDeletedRemotely.append(key);
            }
        }
    }
    // The lists are filled in the iteration order of the two maps, not in the order the keys were
    // struck out.
    for (auto it = localContent.keyBegin(); it != localContent.keyEnd(); ++it) {
        if (!notPushed.contains(*it))
            keysToPush.append(*it);
    }
    for (auto it = remoteContent.keyBegin(); it != remoteContent.keyEnd(); ++it) {
        if (!notPulled.contains(*it))
            keysToPull.append(*it);
    }
    checkDisjoint(keysToPush, keysToPull, keysToBeDeletedRemotely, keysToBeDeletedLocally);
}

QVariantMap RZCSynchMerger::searchDictionaryAfterProcessingRemoteSearchDictionary(
    const QVariantMap& remoteSearchDictionary, const QVariantMap& localSearchRequestDictionary,
    QStringList& uidsNeededToPull, QVariantList& searchRequestInfosToBeDeletedRemotely,
    QStringList& uidsDeletedLocally, QVariantList& searchRequestsToBeTransferedToCloud,
    bool& needsDisplayRefresh)
{
    QV_ASSERT_PARAM(searchRequestInfosToBeDeletedRemotely.isEmpty(),
                    "searchRequestInfosToBeDeletedRemotely.isEmpty()");
    QV_ASSERT_PARAM(uidsDeletedLocally.isEmpty(), "uidsDeletedLocally.isEmpty()");
    QV_ASSERT_PARAM(searchRequestsToBeTransferedToCloud.isEmpty(),
                    "searchRequestsToBeTransferedToCloud.isEmpty()");

    // Starts from the local entries, so whatever no list below touches is kept. The caller's
    // dictionary is not changed.
    QVariantMap working = localSearchRequestDictionary;
    needsDisplayRefresh = false;
    QStringList push;
    QStringList pull;
    QStringList deleteRemotely;
    sortoutKeysToPush(push, pull, deleteRemotely, uidsDeletedLocally,
                      searchSynchables(localSearchRequestDictionary),
                      searchSynchables(remoteSearchDictionary), needsDisplayRefresh);

    // The entry stays in the result as a tombstone but loses its search, and the same reduced
    // entry goes to the caller for the server. Unlike the tombstones in the push list, these have
    // no age limit, since the server still holds a live copy.
    for (const QString& key : std::as_const(deleteRemotely)) {
        QVariantMap info = localSearchRequestDictionary.value(key).toMap();
        info.remove(kRZCSynchronizerKeySearchReq);
        working.insert(key, info);
        searchRequestInfosToBeDeletedRemotely.append(info);
    }
    // The entry is kept as a tombstone rather than removed, and it keeps its local timestamp. As
    // long as the server has its tombstone too, the next merge finds both sides deleted and does
    // nothing.
    for (const QString& key : std::as_const(uidsDeletedLocally)) {
        QVariantMap entry = localSearchRequestDictionary.value(key).toMap();
        entry.insert(kRZCSynchronizerKeyDeleted, true);
        entry.remove(kRZCSynchronizerKeySearchReq);
        working.insert(key, entry);
    }
    for (const QString& key : std::as_const(push)) {
        const QVariantMap entry = localSearchRequestDictionary.value(key).toMap();
        if (isDeletedEntry(entry)) {
            // A tombstone goes up as a deletion (without the search it may
            // still hold), and only while young.
            if (ageInMSecs(entryTimestamp(entry)) < -kRZCSynchronizerTimeIntervalUploadExpire * 1000) {
                QVariantMap info = entry;
                info.remove(kRZCSynchronizerKeySearchReq);
                searchRequestInfosToBeDeletedRemotely.append(info);
            }
        } else if (entry.contains(kRZCSynchronizerKeySearchReq)) {
            searchRequestsToBeTransferedToCloud.append(entry.value(kRZCSynchronizerKeySearchReq));
        } else {
            // A live entry whose search is missing: fetch it rather than
            // delete it on the server.
            MVLogError("local search entry %@ has no search; downloading it", key);
            uidsNeededToPull.append(key);
        }
    }
    for (const QString& key : std::as_const(pull)) {
        const QVariantMap entry = remoteSearchDictionary.value(key).toMap();
        if (isDeletedEntry(entry)) {
            // The negated constant is scaled from seconds to milliseconds to give the age limit. A
            // remote tombstone younger than that is remembered locally; an older one is ignored.
            // Neither asks for a display refresh.
            if (ageInMSecs(entryTimestamp(entry)) < -kRZCSynchronizerTimeIntervalDownloadExpire * 1000)
                working.insert(key, entry);
        } else if (entry.contains(kRZCSynchronizerKeySearchReq)) {
            // The search came along with the entry, so it replaces or adds the local one at once
            // and the display has to follow.
            working.insert(key, entry);
            needsDisplayRefresh = true;
        } else {
            // The server sent the entry without its search, so only its ID is handed on. Until the
            // search is fetched, the result keeps the older local entry, if there is one.
            uidsNeededToPull.append(key);
        }
    }
    return working;
}

QVariantMap RZCSynchMerger::requestDictionaryBySettingDeletedWithDict(const QVariantMap& info,
                                                                      const QVariantMap& searchRequestDict)
{
    const QString uid = info.value(kRZCSynchronizerKeyUID).toString();
    const auto found = searchRequestDict.constFind(uid);
    // Without a usable ID or a matching entry there is nothing to mark, and the dictionary comes
    // back unchanged.
    if (uid.isEmpty() || found == searchRequestDict.constEnd())
        return searchRequestDict;
    QVariantMap entry = found->toMap();
    // The entry takes the timestamp of the given info, so later merges compare the time of the
    // deletion. Its search is left in place; the upload path takes it out.
    entry.insert(kRZCSynchronizerKeyDeleted, true);
    entry.insert(kRZCSynchronizerKeyTimestampDate, info.value(kRZCSynchronizerKeyTimestampDate));
    QVariantMap result = searchRequestDict;
    result.insert(uid, entry);
    return result;
}

// Uses only the push and pull lists of the comparison. Remote groups are either added directly or
// listed for retrieval, and local groups are passed on for upload only while they have not
// expired.
void RZCSynchMerger::mergeReaditemsWithLocalReaditems(
    const RZCSynchableMap& localReaditems, const RZCSynchableMap& remoteReaditems,
    QList<RZCSynchablePtr>& synchablesToAddFromRemote,
    QList<RZCSynchablePtr>& synchablesToBeTransferredToCloud, QStringList& keysToBeRetrievedFromCloud)
{
    QStringList push;
    QStringList pull;
    QStringList deleteRemotely;
    QStringList deleteLocally;
    bool refresh = false;
    sortoutKeysToPush(push, pull, deleteRemotely, deleteLocally, localReaditems, remoteReaditems, refresh);

    for (const QString& key : std::as_const(pull)) {
        const RZCSynchablePtr remote = remoteReaditems.value(key);
        if (!remote)
            continue;
        // The window runs from the expiry, not from the last change. A group that expired 23 hours
        // ago is still taken, one that expired 25 hours ago is not, and one exactly a day past its
        // expiry still is.
        const QDateTime expiry = remote->payloadValue(kReadItemKeyExpire).toDateTime();
        // Without an expiry a group cannot be placed in time: too old.
        if (!expiry.isValid() || ageInMSecs(expiry) > kReadItemWindow * 1000)
            continue;
        // A group that arrived without its IDs has nothing to merge yet, so its key is listed for
        // a separate retrieval.
        if (remote->hasPayloadValue(kReadItemKeyIDs))
            synchablesToAddFromRemote.append(remote);
        else
            keysToBeRetrievedFromCloud.append(key);
    }
    for (const QString& key : std::as_const(push)) {
        const RZCSynchablePtr local = localReaditems.value(key);
        if (!local || local->payloadValue(kReadItemKeyNoKey).toBool())
            continue;
        // Stricter than for remote groups: the expiry must still lie ahead, which is what a
        // negative age means. A group without IDs has no content to upload.
        const QDateTime expiry = local->payloadValue(kReadItemKeyExpire).toDateTime();
        if (!local->hasPayloadValue(kReadItemKeyIDs) || !expiry.isValid() || ageInMSecs(expiry) >= 0)
            continue;
        // Changes the shared local record, not a copy. Without a time, the group would count as
        // the distant past in every later comparison.
        if (!local->timestamp().isValid())
            local->setTimestamp(qv::now());
        synchablesToBeTransferredToCloud.append(local);
    }
}

// Treats two copies written almost together as one write and gives the local one the remote time,
// so that later merges see them as equal. True means the local record was changed and needs no
// push. A difference of 998 ms is corrected, one of 999 ms is not. Copies that disagree on the
// deleted flag are left alone, because that is a real change however close the times are.
bool RZCSynchMerger::favoriteNeededTimestampCorrection(const RZCSynchablePtr& localFavorite,
                                                       const RZCSynchablePtr& remoteFavorite)
{
    QV_ASSERT_PARAM(localFavorite, "localFavorite");
    QV_ASSERT_PARAM(remoteFavorite, "remoteFavorite");
    if (localFavorite->isDeleted() != remoteFavorite->isDeleted())
        return false;
    const QDateTime localTime = comparableTimestamp(localFavorite, "local");
    const QDateTime remoteTime = comparableTimestamp(remoteFavorite, "remote");
    if (qAbs(localTime.msecsTo(remoteTime)) >= kFavoriteToleranceMs)
        return false;
    localFavorite->setTimestamp(remoteTime);
    return true;
}

RZCSynchableMap RZCSynchMerger::mergeFavoritesFromCloud(const QVariantMap& remoteFavorites,
                                                        const RZCSynchableMap& localFavorites,
                                                        QList<RZCSynchablePtr>& favoritesNeededToPush,
                                                        QList<RZCSynchablePtr>& favoritesNeededToBeDeleted)
{
    RZCSynchableMap remote;
    for (auto it = remoteFavorites.begin(); it != remoteFavorites.end(); ++it) {
        // Anything that cannot be read as a record is a programming error here and is not skipped.
        // This also ensures that the remote copies passed to the correction below are not null.
        const RZCSynchablePtr synchable = RZCSynchable::fromVariant(it.value());
        QV_ASSERT_PARAM(synchable, "remote favourite is a dictionary or an RZCSynchable");
        remote.insert(it.key(), synchable);
    }
    RZCSynchableMap working = localFavorites;
    QStringList push;
    QStringList pull;
    QStringList deleteRemotely;
    QStringList deleteLocally;
    bool refresh = false;
    sortoutKeysToPush(push, pull, deleteRemotely, deleteLocally, localFavorites, remote, refresh);

    for (const QString& key : std::as_const(deleteRemotely)) {
        const RZCSynchablePtr local = localFavorites.value(key);
        // The local copy is deleted and the remote one is live, so the correction declines and the
        // tombstone is pushed, whatever its age.
        if (!favoriteNeededTimestampCorrection(local, remote.value(key)))
            favoritesNeededToPush.append(local);
    }
    for (const QString& key : std::as_const(deleteLocally)) {
        if (const RZCSynchablePtr local = localFavorites.value(key)) {
            // Marks the shared record itself, so the deletion also shows in the returned map and
            // in the caller's own.
            local->setIsDeleted(true);
            favoritesNeededToBeDeleted.append(local);
        }
    }
    for (const QString& key : std::as_const(push)) {
        const RZCSynchablePtr local = localFavorites.value(key);
        if (!local)
            continue;
        const RZCSynchablePtr remoteCopy = remote.value(key);
        // Reached with a remote copy when the local one is newer. If it is ahead by 500 ms, it
        // takes the remote time and is not pushed; if it is ahead by two seconds, it is.
        if (remoteCopy && favoriteNeededTimestampCorrection(local, remoteCopy))
            continue;
        // An expired tombstone is not worth an upload. It stays in the returned map, as nothing
        // here removes entries.
        if (local->isDeleted() && ageInMSecs(comparableTimestamp(local, "local")) >=
                                      -kRZCSynchronizerTimeIntervalUploadExpire * 1000)
            continue;
        favoritesNeededToPush.append(local);
    }
    // Remote copies replace or join the local ones without an age test, so tombstones known only
    // to the server are taken over as well.
    for (const QString& key : std::as_const(pull))
        working.insert(key, remote.value(key));
    return working;
}

// True when no value of the first list occurs in any of the others. Repeats within the first list
// do not matter, and an empty one always passes. The set keeps the check linear for large merges.
bool RZCSynchMerger::makeSureObjectsFromArray(const QStringList& array, const QList<QStringList>& arrays)
{
    QSet<QString> others;
    for (const QStringList& list : arrays) {
        for (const QString& value : list)
            others.insert(value);
    }
    for (const QString& value : array) {
        if (others.contains(value))
            return false;
    }
    return true;
}
