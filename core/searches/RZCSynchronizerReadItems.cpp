// Read marks in the cloud: groups of read item IDs, downloaded page by page
// and uploaded one group per request.
#include "RZCSynchronizer.h"

#include "RZCSynchronizerSupport.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/Crypto.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace RZCSynchronizerSupport;

namespace {

const QString kTS = QStringLiteral("ts");
const QString kExp = QStringLiteral("exp");
const QString kIDs = QStringLiteral("ids");
// Marks a group whose key was computed here because the server's record had none.
const QString kNoKey = QStringLiteral("nokey");
const QString kItems = QStringLiteral("items");
const QString kCursor = QStringLiteral("cursor");
const QString kTransferContext = QStringLiteral("transferReadItems");
// Counted per page: a page is requested up to four times, the first attempt plus three retries.
constexpr int kMaxRetries = 3;

} // namespace

// Three downloads in one. onlyInfos takes precedence over the key: (true, "k") fetches the infos,
// (false, "k") the one group at readitems/k, and (false, "") all groups.
MVNSOperationPtr RZCSynchronizer::retrieveReadItemsFromCloudOnlyInfos(bool onlyInfos,
                                                                      const QString& storageKey)
{
    const bool single = !onlyInfos && !storageKey.isEmpty();
    const QString context = onlyInfos ? QStringLiteral("retrieve Readitem Infos")
                            : single  ? QStringLiteral("retrieve Readitem %1").arg(storageKey)
                                      : QStringLiteral("retrieve all ReadItems");
    if (!mayQueue(context))
        return nullptr;
    const QString path = onlyInfos ? QStringLiteral("readitems/info")
                         : single  ? QStringLiteral("readitems/") + percentEncodedSegment(storageKey)
                                   : QStringLiteral("readitems/all");
    auto op = blockOperation(context, [this, context, path, single, storageKey] {
        QV_ASSERT_TEXT(!usedCloudID().isEmpty(), QStringLiteral("no cloudID set!"));
        RZCSynchableMap result;
        // The first page is asked for with cursor 0. A null string is the end mark of the loop, so
        // the cursor must not become null while pages are still wanted.
        QString cursor = QStringLiteral("0");
        int retries = 0;
        while (!cursor.isNull()) {
            const QString pagePath =
                single ? path : path + QStringLiteral("?cursor=") + percentEncodedSegment(cursor);
            quint64 status = 0;
            qv::Error error;
            const QByteArray data =
                sendConnectorGetRequestForPath(pagePath, headerFieldsWithCouldIDOnly(), &status, &error);
            // The cursor is unchanged on this path, so continue asks for the same page again.
            if (status != 200) {
                MVLog("error %ld retrieving read items from %@: %@", qint64(status), pagePath, error);
                // Giving up leaves the loop but not the operation: groups from earlier pages are
                // still posted below.
                if (retries >= kMaxRetries)
                    break;
                ++retries;
                const double delay = retryDelay();
                MVLog("will retry retrieving read items after sleeping for %.2lfs for the %ld time", delay,
                      qint64(retries));
                sleepBeforeRetry(delay);
                continue;
            }
            QString parseError;
            const QVariant answer = parseJSON(data, &parseError);
            // Unreadable JSON is not retried; the pages read before it are kept.
            if (!parseError.isEmpty()) {
                MVLog("%@ error deserializing JSON: %@", context, parseError);
                MVLog("raw JSON: %@", QString::fromUtf8(data));
                break;
            }
            QVariantList records;
            // Cleared before the answer is examined, so the loop ends unless this page names a
            // successor.
            cursor = QString();
            if (isMap(answer)) {
                const QVariantMap page = answer.toMap();
                records = page.value(kItems).toList();
                const QVariant next = page.value(kCursor);
                // The type is tested because a JSON null or a number must end the paging rather
                // than be turned into a cursor.
                if (next.metaType() == QMetaType::fromType<QString>() && !next.toString().isEmpty())
                    cursor = next.toString();
            } else if (isList(answer)) {
                // A bare list has no room for a cursor and is therefore the last page.
                records = answer.toList();
            } else {
                MVLog("%@ unsupported response object type %@", context,
                      QString::fromLatin1(answer.typeName()));
                break;
            }
            for (const QVariant& value : std::as_const(records)) {
                if (!isMap(value))
                    continue;
                // Unusable records come back as null and are skipped. A key that occurs twice
                // keeps the group read last.
                if (const RZCSynchablePtr group = synchableFromReadItemDict(value.toMap()))
                    result.insert(group->key(), group);
            }
            // A page that arrived gives the next one its full number of retries.
            retries = 0;
            if (single)
                break;
        }
        // Nothing is posted for an empty result, so observers cannot tell a failed download from
        // one without groups.
        if (result.isEmpty())
            return;
        QVariantMap groups;
        for (auto it = result.cbegin(); it != result.cend(); ++it)
            groups.insert(it.key(), qv::objectVariant(it.value()));
        QVariantMap userInfo{{kRZCSynchronizerUserInfoReadItems, groups}};
        // Present for a single-group download only, which lets observers recognise the answer to
        // that request.
        if (single)
            userInfo.insert(kRZCSynchronizerKeyStorageKey, storageKey);
        postToMainThread(kRZCSynchronizerDidGetReadItemsNotification, userInfo, true);
    });
    // A refused operation will not run, so the caller gets null instead of something to wait for.
    if (!addOperationToQueue(op, true))
        return nullptr;
    return op;
}

// Builds a group from one server record, or returns null if it lacks a valid expiry or anything to
// form a key from.
RZCSynchablePtr RZCSynchronizer::synchableFromReadItemDict(const QVariantMap& record)
{
    if (!record.contains(kExp)) {
        MVLog("ignoring readItemDict because of 'exp' key: %@", record);
        return nullptr;
    }
    const QDateTime expiry = parsedDate(record.value(kExp));
    if (!expiry.isValid())
        return nullptr;
    // Unlike the expiry, the timestamp is optional; a missing or unreadable one becomes the
    // current time.
    QDateTime timestamp = parsedDate(record.value(kTS));
    if (!timestamp.isValid())
        timestamp = qv::now();
    auto group = std::make_shared<RZCSynchable>();
    group->setTimestamp(timestamp);
    group->setPayloadValue(kExp, expiry);
    const QVariant ids = record.value(kIDs);
    const bool hasIDs = ids.metaType() == QMetaType::fromType<QString>();
    if (hasIDs)
        group->setPayloadValue(kIDs, ids.toString());
    QString key;
    const QVariant storageKey = record.value(kRZCSynchronizerKeyStorageKey);
    if (storageKey.metaType() == QMetaType::fromType<QString>())
        key = storageKey.toString();
    // Without a storage key the MD5 of the ID string serves as one, as 32 hex digits. The same
    // string gives the same key on each download, but the same IDs in another order give a
    // different one.
    if (key.isEmpty() && hasIDs && !ids.toString().isEmpty()) {
        key = QString::fromLatin1(qv::crypto::md5(ids.toString().toUtf8()).toHex());
        group->setPayloadValue(kNoKey, true);
    }
    if (key.isEmpty())
        return nullptr;
    group->setKey(key);
    return group;
}

MVNSOperationPtr RZCSynchronizer::transferReadItemsSynchableToCloud(const RZCSynchablePtr& synchable)
{
    QV_ASSERT_PARAM(synchable, "synchable");
    const QString key = synchable->key();
    // The context must begin with kTransferContext, as countOfTransferReadItemsOperations finds
    // these uploads by that prefix.
    const QString context = kTransferContext + QLatin1Char(' ') + key;
    if (!mayQueue(context))
        return nullptr;
    QV_ASSERT_PARAM(synchable->timestamp().isValid(), "synchable.timestamp");
    // The group is captured by pointer and read when the operation runs, so changes made while it
    // waits are uploaded too.
    auto op = blockOperation(context, [this, synchable, key] {
        QV_ASSERT_TEXT(!usedCloudID().isEmpty(), QStringLiteral("no cloudID set!"));
        QVariantMap record = synchable->dictionary();
        const QVariant expiry = record.value(kExp);
        // Dates are turned into the timestamp strings used for the server; an expiry that is not a
        // QDateTime is left as it is.
        if (expiry.metaType() == QMetaType::fromType<QDateTime>())
            record.insert(kExp, timestampStringFromDate(expiry.toDateTime()));
        record.insert(kTS, timestampStringFromDate(synchable->timestamp()));
        // The timestamp already travels as a string under ts, so the local date entry is dropped.
        record.remove(kRZCSynchronizerKeyTimestampDate);
        const QByteArray body =
            QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact);
        quint64 status = 0;
        qv::Error error;
        bool success = false;
        if (body.isEmpty()) {
            MVLog("error serializing JSON: %@", record);
        } else {
            sendConnectorPutRequestForPath(QStringLiteral("readitems/"), headerFieldsWithCouldIDOnly(), body,
                                           &status, &error);
            // The read-mark manager keeps a group it was not told arrived.
            success = status == 200 && !error.isValid();
            if (!success)
                MVLog("error %ld putting read items %@: %@", qint64(status), key, error);
        }
        // Posted on failure too, with success false. If serialisation fails, status stays 0 and
        // success is false as well.
        postToMainThread(kRZCSynchronizerDidPushReadItemsNotification,
                         {{kRZCSynchronizerKeyStorageKey, key}, {kRZCSynchronizerUserInfoSuccess, success}},
                         true);
    });
    if (!addOperationToQueue(op, true))
        return nullptr;
    return op;
}

int RZCSynchronizer::countOfTransferReadItemsOperations() const
{
    return countOfOperationsWithContextPrefix(kTransferContext);
}
