// Favourites in the cloud: the paged download and the bulk upload.
#include "RZCSynchronizer.h"

#include "RZCSynchronizerSupport.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>

using namespace RZCSynchronizerSupport;

namespace {

const QString kTS = QStringLiteral("ts");
const QString kCursor = QStringLiteral("cursor");
const QString kFavorites = QStringLiteral("favorites");
// Retries after the first attempt, counted per page: a page is requested at most four times before
// the whole download is given up.
constexpr int kMaxRetries = 3;
constexpr qsizetype kChunkSize = 100;

// QVariant would also convert text to a date. Checking the type first makes a value that is not
// already a QDateTime come out invalid, so callers can use their fallback.
QDateTime dateValue(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QDateTime>() ? value.toDateTime() : QDateTime();
}

} // namespace

MVNSOperationPtr RZCSynchronizer::retrieveFavoritesFromCloud()
{
    const QString context = QStringLiteral("retrieve Favorites");
    if (!mayQueue(context))
        return nullptr;
    QV_ASSERT_TEXT(!usedCloudID().isEmpty(), QStringLiteral("no cloud id"));
    // The block runs later on a queue thread and holds a bare pointer to the synchroniser. That
    // works because m_queue is the last member: it is destroyed first and waits for its
    // operations.
    auto op = blockOperation(context, [this] {
        QVariantMap result;
        QString cursor = QStringLiteral("0");
        int retries = 0;
        // Null, not empty, ends the loop. The page handler returns a null string both after the
        // last page and on an unreadable one, so pageRead must be tested before the cursor is
        // trusted.
        while (!cursor.isNull()) {
            quint64 status = 0;
            qv::Error error;
            const QByteArray data = sendConnectorGetRequestForPath(
                QStringLiteral("favorite/?cursor=") + percentEncodedSegment(cursor),
                headerFieldsWithCouldIDOnly(), &status, &error);
            // Only a failed request is retried. An answer with status 200 that cannot be read ends
            // the download at once, without a notice.
            if (status == 200 && !error.isValid()) {
                bool pageRead = false;
                cursor = handleRetrieveFavoritesResponseData(data, result, &pageRead);
                // A partial download would read as favourites deleted on the
                // server; only a complete one goes to the merge.
                if (!pageRead)
                    return;
                // The next page gets its full number of retries again, however many this one used.
                retries = 0;
                continue;
            }
            MVLog("error %d retrieving favorites: %@", qint64(status), error);
            if (retries >= kMaxRetries)
                return;
            // The cursor is unchanged here, so the next round asks for the same page, and the
            // records gathered from earlier pages stay in result.
            ++retries;
            const double delay = retryDelay();
            MVLog("will retry retrieving favorites after sleeping for %.2lfs for the %ld time", delay,
                  qint64(retries));
            sleepBeforeRetry(delay);
        }
        // Reached only after the last page was read. The map may be empty, and the notice is then
        // posted all the same.
        dispatchReturnFromRetrieveFavoritesWithFavorites(result);
    });
    // The context is the same for every call, so while one download is queued or running a second
    // is refused and the caller gets null.
    if (!addOperationToQueue(op, true))
        return nullptr;
    return op;
}

QString RZCSynchronizer::handleRetrieveFavoritesResponseData(const QByteArray& data,
                                                             QVariantMap& alreadyRetrievedFavorites,
                                                             bool* pageRead)
{
    // Stays false on each early return below, which is how the caller tells a failed page from the
    // last one, since both return a null cursor.
    if (pageRead)
        *pageRead = false;
    QString parseError;
    const QVariant answer = parseJSON(data, &parseError);
    // An empty body counts as unreadable even if the parser reported no error.
    if (!parseError.isEmpty() || data.isEmpty()) {
        MVLog("ERROR deserializing JSON response of GET (favorite): %@", parseError);
        MVLog("response: %@", QString::fromUtf8(data));
        return {};
    }
    if (!isMap(answer)) {
        MVLog("%@ unsupported response object type %@", QStringLiteral("retrieve Favorites"),
              QString::fromLatin1(answer.typeName()));
        return {};
    }
    const QVariantMap page = answer.toMap();
    const QVariant records = page.value(kFavorites);
    // A page without "favorites" is accepted as one with no records; only a value of another type
    // rejects the page.
    if (records.isValid() && !isList(records)) {
        MVLog("%@ unsupported response object type %@", QStringLiteral("retrieve Favorites"),
              QString::fromLatin1(records.typeName()));
        return {};
    }
    for (const QVariant& value : records.toList()) {
        QVariantMap record = value.toMap();
        const QString key = record.value(kRZCSynchronizerKeyStorageKey).toString();
        // A value that is not a map converts to an empty one and so has no key either. Such a
        // record is skipped alone, and the page still counts as read.
        if (!isMap(value) || key.isEmpty()) {
            MVLog("no storage key, skipping fav!");
            continue;
        }
        // A record whose "ts" is absent or unreadable is kept, dated to the distant past, so that
        // it ranks as older than any real change.
        QDateTime timestamp = RZCDistantPast();
        if (record.contains(kTS)) {
            const QDateTime parsed = parsedDate(record.value(kTS));
            if (parsed.isValid())
                timestamp = parsed;
            else
                MVLog("couldn't parse date? (%@)", record.value(kTS));
            record.remove(kTS);
        }
        // From here on the record carries a QDateTime under the local key in place of the server's
        // "ts" text; transferableFavoriteDictFromSynchable does the reverse for uploads.
        record.insert(kRZCSynchronizerKeyTimestampDate, timestamp);
        if (record.contains(kRZCSynchronizerKeyExpireDate)) {
            const QDateTime expire = parsedDate(record.value(kRZCSynchronizerKeyExpireDate));
            if (expire.isValid()) {
                record.insert(kRZCSynchronizerKeyExpireDate, expire);
            } else {
                MVLog("couldn't parse expire date? (%@)", record.value(kRZCSynchronizerKeyExpireDate));
                // An unreadable expiry is dropped, so that a reader of the notice finds either a
                // date under this key or nothing.
                record.remove(kRZCSynchronizerKeyExpireDate);
            }
        }
        // Pages share one map, so a storage key that occurs twice keeps the record read last.
        alreadyRetrievedFavorites.insert(key, record);
    }
    if (pageRead)
        *pageRead = true;
    const QVariant next = page.value(kCursor);
    // A missing, null, empty or non-text cursor marks the last page.
    if (next.metaType() != QMetaType::fromType<QString>() || next.toString().isEmpty())
        return {};
    return next.toString();
}

void RZCSynchronizer::dispatchReturnFromRetrieveFavoritesWithFavorites(const QVariantMap& favorites)
{
    postToMainThread(
        kRZCSynchronizerDidGetFavoritesNotification,
        {{kRZCSynchronizerUserInfoCloudID, cloudID()}, {kRZCSynchronizerUserInfoFavorites, favorites}});
}

// Builds the record for the upload from a non-null synchable. Dates become UTC text in whole
// seconds: 14:07:09.500 on 5 March 2024 UTC is sent as "2024-03-05T14:07:09".
QVariantMap RZCSynchronizer::transferableFavoriteDictFromSynchable(const RZCSynchablePtr& synchable)
{
    QV_ASSERT_TEXT(synchable, QStringLiteral("wrong class"));
    QVariantMap record = synchable->dictionary();
    // take() also removes the local date key, so only "ts" goes to the server.
    const QDateTime timestamp = dateValue(record.take(kRZCSynchronizerKeyTimestampDate));
    record.insert(kTS, timestampStringFromDate(timestamp.isValid() ? timestamp : RZCDistantPast()));
    if (record.contains(kRZCSynchronizerKeyExpireDate)) {
        const QDateTime expire = dateValue(record.value(kRZCSynchronizerKeyExpireDate));
        if (expire.isValid())
            record.insert(kRZCSynchronizerKeyExpireDate, timestampStringFromDate(expire));
        else
            record.remove(kRZCSynchronizerKeyExpireDate);
    }
    return record;
}

// True means that the upload was queued, not that the server took it; the outcome is only logged.
bool RZCSynchronizer::bulkTransferFavoritesToCloud(const QList<RZCSynchablePtr>& favorites)
{
    if (favorites.isEmpty())
        return false;
    QString prefixes;
    for (const RZCSynchablePtr& favorite : favorites) {
        QV_ASSERT_TEXT(favorite, QStringLiteral("wrong class"));
        // The first two characters of each key name the operation: keys "ab12" and "cd34" give
        // "bulk transfer Favorite abcd".
        prefixes += favorite->key().left(2);
    }
    const QString context = QStringLiteral("bulk transfer Favorite %1").arg(prefixes);
    if (!mayQueue(context))
        return false;
    // The list is captured by value, so the caller may change its own meanwhile. Each dictionary
    // is read only when its chunk is built, on the queue's thread.
    auto op = blockOperation(context, [this, favorites] {
        // 250 favourites go as 0 to 99, 100 to 199 and 200 to 249; mid() shortens the last chunk.
        for (qsizetype start = 0; start < favorites.size(); start += kChunkSize) {
            QVariantList records;
            for (const RZCSynchablePtr& favorite : favorites.mid(start, kChunkSize))
                records.append(transferableFavoriteDictFromSynchable(favorite));
            QVariant answer;
            qv::Error jsonError;
            qv::Error error;
            quint64 status = 0;
            const QByteArray data = sendAuthorizedRequestForPath(
                QStringLiteral("favorite/bulk"), QStringLiteral("PUT"), headerFieldsWithCouldIDOnly(),
                records, &answer, &jsonError, &error, &status);
            if (!data.isEmpty() && jsonError.isValid()) {
                MVLog("ERROR deserializing JSON response of bulk-PUT (favorite): %@", jsonError);
                MVLog("response: %@", QString::fromUtf8(data));
                return;
            }
            // The first failed chunk ends the upload without a retry. Chunks already sent are not
            // taken back, and later ones are not tried. Status 409 stops it too, but without a log
            // line.
            if (data.isEmpty() || error.isValid() || status != 200 || !answer.isValid()) {
                if (status != 409)
                    MVLog("error %d putting favorite synchable %@", qint64(status), error);
                return;
            }
        }
    });
    // Duplicates are allowed because different lists can yield the same context; refusing one
    // could lose its changes. Without that check the queue does not refuse, so the result needs no
    // test.
    addOperationToQueue(op, false);
    return true;
}
