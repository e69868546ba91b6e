// Saved searches in the cloud: downloads of all, one or the infos, the
// upload of one search, and deletion by a tombstone (the server is never
// sent a DELETE).
#include "RZCSynchronizer.h"

#include "RZCSearchRequest.h"
#include "RZCSynchronizerSupport.h"

#include <MVKit/MVJSONArchiver.h>
#include <MVKit/MVJSONUnarchiver.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>

using namespace RZCSynchronizerSupport;

namespace {

const QString kBlob = QStringLiteral("blob");
const QString kTS = QStringLiteral("ts");
// Used alone for all searches; "info" or an encoded uid is appended for the other requests, hence
// the closing slash.
const QString kSearchPath = QStringLiteral("searchreq/");

// The search of a record's blob: only a saved search, never another class
// the archive's allow-list knows.
RZCSearchRequestPtr decodedSearch(const QVariant& blob)
{
    // The blob may be the archive as JSON text or the same archive already parsed into a map; each
    // form has its own unarchiver call.
    QVariant root;
    if (blob.metaType() == QMetaType::fromType<QString>())
        root = MVJSONUnarchiver::unarchiveObjectWithData(blob.toString().toUtf8());
    else if (isMap(blob))
        root = MVJSONUnarchiver::unarchiveObjectWithData(QVariant(blob.toMap()));
    else {
        MVLog("Could not decode JSON object of type %@: %@", QString::fromLatin1(blob.typeName()), blob);
        return nullptr;
    }
    // The cast gives null for an object of another class, which the next lines log. An archive
    // that yields nothing at all returns null without a log line here.
    const auto search = qv::objectCast<RZCSearchRequest>(root);
    if (!search && root.isValid())
        MVLog("Could not decode JSON object of type %@: %@", qv::objectFromVariant(root), blob);
    return search;
}

} // namespace

// Common path of the three public downloads. Infos and a uid exclude each other; an empty uid
// without infos means all searches.
MVNSOperationPtr RZCSynchronizer::retrieveSearchRequestsInfosOnly(bool infosOnly, const QString& uid)
{
    QV_ASSERT_TEXT(!(infosOnly && !uid.isEmpty()), QStringLiteral("cannot retrieve info for a single UID"));
    const QString context = infosOnly        ? QStringLiteral("retrieve SearchRequest Infos")
                            : !uid.isEmpty() ? QStringLiteral("retrieve SearchRequest %1").arg(uid)
                                             : QStringLiteral("retrieve all SearchRequests");
    if (!mayQueue(context))
        return nullptr;
    QV_ASSERT_TEXT(!usedCloudID().isEmpty(), QStringLiteral("need hashed cloud id!"));
    // Gives searchreq/info for the infos, searchreq/ plus the encoded uid for one search, and
    // plain searchreq/ for all.
    const QString path = infosOnly        ? kSearchPath + QStringLiteral("info")
                         : !uid.isEmpty() ? kSearchPath + percentEncodedSegment(uid)
                                          : kSearchPath;
    auto op = blockOperation(context, [this, path, infosOnly] {
        quint64 status = 0;
        qv::Error error;
        const QByteArray data =
            sendConnectorGetRequestForPath(path, headerFieldsWithCouldIDOnly(), &status, &error);
        // There is no retry here, and observers get no notification about the failure.
        if (status != 200) {
            MVLog("error %d retrieving search request: %@", qint64(status), error);
            return;
        }
        // An empty map is a valid result and is still posted; only nullopt, for an answer that
        // could not be used, suppresses the notification.
        const std::optional<QVariantMap> entries = handleSearchRequestsRetrievalResponseData(data, infosOnly);
        if (entries)
            dispatchReturnFromRetrieveSearchRequestsRetrievalWithSearchRequestDict(*entries, infosOnly);
    });
    addOperationToQueue(op, false);
    return op;
}

MVNSOperationPtr RZCSynchronizer::retrieveSearchRequestInfosFromCloud()
{
    return retrieveSearchRequestsInfosOnly(true, QString());
}

MVNSOperationPtr RZCSynchronizer::retrieveAllSearchRequestsFromCloud()
{
    return retrieveSearchRequestsInfosOnly(false, QString());
}

// The uid must not be empty, since an empty one turns this into a download of all searches.
MVNSOperationPtr RZCSynchronizer::retrieveSearchRequestWithUIDFromCloud(const QString& uid)
{
    return retrieveSearchRequestsInfosOnly(false, uid);
}

// Turns the server's list into a map from uid to entry, replacing wire fields by local ones: blob
// becomes a decoded search and ts a date. Bad records are skipped one by one, whereas a bad answer
// as a whole gives nullopt.
std::optional<QVariantMap> RZCSynchronizer::handleSearchRequestsRetrievalResponseData(const QByteArray& data,
                                                                                      bool infosOnly)
{
    Q_UNUSED(infosOnly);
    QVariantMap result;
    // An empty body counts as "no searches", not as an error.
    if (data.isEmpty())
        return result;
    QString parseError;
    const QVariant answer = parseJSON(data, &parseError);
    if (!parseError.isEmpty()) {
        MVLog("-[RZCSynchronizer retrieveAllInfosOnly:UID:] error deserializing JSON: %@", parseError);
        return std::nullopt;
    }
    // The list form is required for a single search as well.
    if (!isList(answer)) {
        MVLog("Skipping search request answer that is not a list: %@", answer);
        return std::nullopt;
    }
    for (const QVariant& value : answer.toList()) {
        if (!isMap(value)) {
            MVLog("Skipping search request record that is not an object: %@", value);
            continue;
        }
        QVariantMap entry = value.toMap();
        const QString uid = entry.value(kRZCSynchronizerKeyUID).toString();
        if (uid.isEmpty()) {
            MVLog("Skipping search request record without uid");
            continue;
        }
        // The raw blob is removed even if decoding fails. Such an entry stays in the result
        // without a search, so readers must check for kRZCSynchronizerKeySearchReq.
        if (entry.contains(kBlob)) {
            if (const RZCSearchRequestPtr search = decodedSearch(entry.value(kBlob)))
                entry.insert(kRZCSynchronizerKeySearchReq, qv::objectVariant(search));
            entry.remove(kBlob);
        }
        QDateTime timestamp;
        if (entry.contains(kTS)) {
            timestamp = parsedDate(entry.value(kTS));
            entry.remove(kTS);
        }
        // The date is set in each entry: a missing or unreadable ts becomes the distant past,
        // which makes the entry older than any real timestamp.
        entry.insert(kRZCSynchronizerKeyTimestampDate, timestamp.isValid() ? timestamp : RZCDistantPast());
        // Should a uid occur twice, the later record wins.
        result.insert(uid, entry);
    }
    return result;
}

// Infos and full searches share the same entry layout; observers tell them apart by the
// notification's name.
void RZCSynchronizer::dispatchReturnFromRetrieveSearchRequestsRetrievalWithSearchRequestDict(
    const QVariantMap& entries, bool infosOnly)
{
    postToMainThread(infosOnly ? kRZCSynchronizerDidGetSearchInfoNotification
                               : kRZCSynchronizerDidGetSearchesNotification,
                     entries);
}

MVNSOperationPtr RZCSynchronizer::transferSearchRequestToCloud(const RZCSearchRequestPtr& searchRequest)
{
    QV_ASSERT_PARAM(searchRequest, "searchRequest");
    const QString uid = searchRequest->searchRequestID();
    const QString context = QStringLiteral("transfer SearchRequest %1").arg(uid);
    if (!mayQueue(context))
        return nullptr;
    // The search is held by pointer and archived when the operation runs, so edits made while it
    // waits are part of the upload.
    auto op = blockOperation(context, [this, searchRequest, uid] {
        const QByteArray blob = MVJSONArchiver::archivedDataWithRootObject(qv::objectVariant(searchRequest));
        // The archive is embedded as a string, so the server receives JSON text inside JSON;
        // decodedSearch accepts that form on the way back.
        const QVariantMap body{{kBlob, QString::fromUtf8(blob)},
                               {kRZCSynchronizerKeyUID, uid},
                               {kTS, timestampStringFromDate(qv::now())}};
        QVariant answer;
        qv::Error jsonError;
        qv::Error error;
        quint64 status = 0;
        const QByteArray data = sendAuthorizedRequestForPath(
            kSearchPath + percentEncodedSegment(uid), QStringLiteral("PUT"), headerFieldsWithCouldIDOnly(),
            body, &answer, &jsonError, &error, &status);
        // Without a readable answer no push notification is posted, so observers do not take the
        // search as uploaded.
        if (data.isEmpty() || jsonError.isValid() || !answer.isValid())
            return;
        QVariantMap userInfo{{kRZCSynchronizerUserInfoCloudID, cloudID()}, {kRZCSynchronizerKeyUID, uid}};
        // The server's timestamp is passed on when there is one. Otherwise the key is left out and
        // no local time is put in its place.
        const QDateTime timestamp = parsedDate(answer.toMap().value(kTS));
        if (timestamp.isValid())
            userInfo.insert(kRZCSynchronizerKeyTimestampDate, timestamp);
        postToMainThread(kRZCSynchronizerDidPushSearchesNotification, userInfo);
    });
    addOperationToQueue(op, false);
    return op;
}

// Deletes by uploading a tombstone. The info needs a uid and a true deleted flag, and must not
// carry a search, since it becomes the request body.
MVNSOperationPtr RZCSynchronizer::deleteSearchRequestWithInfoFromCloud(const QVariantMap& info)
{
    const QString uid = info.value(kRZCSynchronizerKeyUID).toString();
    if (!mayQueue(QStringLiteral("delete SearchRequest %1").arg(uid)))
        return nullptr;
    QV_ASSERT_PARAM(!uid.isEmpty(), "info[kRZCSynchronizerKeyUID]");
    QV_ASSERT_PARAM(info.value(kRZCSynchronizerKeyDeleted).toBool(),
                    "[info[kRZCSynchronizerKeyDeleted] boolValue]");
    QV_ASSERT_PARAM(!info.contains(kRZCSynchronizerKeySearchReq), "!info[kRZCSynchronizerKeySearchReq]");
    auto op = deleteSearchRequestBlockOperationWithInfo(info);
    // Returns null for an operation that was not accepted, so that the caller does not wait for
    // it.
    if (!addOperationToQueue(op, true))
        return nullptr;
    return op;
}

std::shared_ptr<MVNSBlockOperation>
RZCSynchronizer::deleteSearchRequestBlockOperationWithInfo(const QVariantMap& info)
{
    const QString uid = info.value(kRZCSynchronizerKeyUID).toString();
    return blockOperation(QStringLiteral("delete SearchRequest %1").arg(uid), [this, info, uid] {
        // Works on a copy: take() removes the local date from the body and yields it for
        // conversion into ts.
        QVariantMap body = info;
        const QVariant timestamp = body.take(kRZCSynchronizerKeyTimestampDate);
        // Without a date the tombstone is stamped with the distant past rather than with the
        // current time.
        body.insert(kTS, timestampStringFromDate(timestamp.metaType() == QMetaType::fromType<QDateTime>()
                                                     ? timestamp.toDateTime()
                                                     : RZCDistantPast()));
        QVariant answer;
        qv::Error jsonError;
        qv::Error error;
        quint64 status = 0;
        const QByteArray data = sendAuthorizedRequestForPath(
            kSearchPath + percentEncodedSegment(uid), QStringLiteral("PUT"), headerFieldsWithCouldIDOnly(),
            body, &answer, &jsonError, &error, &status);
        if (data.isEmpty() || error.isValid()) {
            // 409 is HTTP's conflict status and is passed over in silence. Other failures are
            // logged, and none of them posts the deletion notification.
            if (status != 409)
                MVLog("error deleting search request synchable %@", error);
            return;
        }
        if (jsonError.isValid() || !answer.isValid()) {
            MVLog("ERROR deserializing response of DELETE (search request %@): %@", uid, jsonError);
            return;
        }
        // A valid answer without a usable ts still confirms the deletion; its date is then the
        // distant past, so the key is present in each notification.
        const QDateTime answered = parsedDate(answer.toMap().value(kTS));
        postToMainThread(
            kRZCSynchronizerDidDeleteSearchesNotification,
            {{kRZCSynchronizerUserInfoCloudID, cloudID()},
             {kRZCSynchronizerKeyTimestampDate, answered.isValid() ? answered : RZCDistantPast()},
             {kRZCSynchronizerKeyUID, uid}});
    });
}
