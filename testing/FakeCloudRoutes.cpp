// The routes of the cloud protocol on the fake cloud server's data sets.
#include "FakeCloudServer.h"

#include <platform/Clock.h>

namespace qv::test {

namespace {

const QString kUID = QStringLiteral("uid");
const QString kTS = QStringLiteral("ts");
const QString kStorageKey = QStringLiteral("storagekey");
// The most records the client may put in one bulk request.
constexpr qsizetype kBulkLimit = 100;

// The records come out in the map's key order, so page offsets keep their meaning between calls
// while the data is unchanged. Each record is a copy: dropping the field named by without leaves
// the stored one whole. A null without drops nothing.
QJsonArray values(const QMap<QString, QJsonObject>& records, const QString& without = QString())
{
    QJsonArray out;
    for (QJsonObject record : records) {
        if (!without.isNull())
            record.remove(without);
        out.append(record);
    }
    return out;
}

// The common end of an upload: moves the data set's change time to now and answers with that same
// time as "ts", so the client learns exactly what searchreq/timestamp will report next. A "ts" in
// extra is overwritten.
FakeResponse stored(CloudCall& call, const QJsonObject& extra = {})
{
    call.data.changeTime = qv::now();
    QJsonObject answer = extra;
    answer.insert(kTS, FakeCloudServer::stamp(call.data.changeTime));
    return FakeCloudServer::json(200, answer);
}

// A data set that was never changed reports the epoch, 1970-01-01T00:00:00.000000, so the answer
// is a date in either case.
QString timestampText(const CloudDataSet& data)
{
    return FakeCloudServer::stamp(data.changeTime.isValid() ? data.changeTime
                                                            : QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
}

// Notes one subscribe or unsubscribe call in the given list and answers OK. A call without a body
// is noted as an empty object, so the list's size still counts the calls. With a body, the object
// is noted only after each of its keys has passed the checks.
FakeResponse subscription(CloudCall& call, QList<QJsonObject>& into)
{
    if (call.request.json.isUndefined()) {
        into.append(QJsonObject());
        return FakeCloudServer::text(200, "OK");
    }
    QJsonObject body;
    FakeResponse rejection;
    if (!call.bodyObject(body, rejection))
        return rejection;
    for (const QString& key : body.keys()) {
        if (key != QLatin1String("accessTokens") && key != QLatin1String("tokens"))
            return call.reject(QStringLiteral("unknown key \"%1\"").arg(key));
        if (!body.value(key).isArray() || body.value(key).toArray().isEmpty())
            return call.reject(QStringLiteral("\"%1\" is not a list of tokens").arg(key));
    }
    into.append(body);
    return FakeCloudServer::text(200, "OK");
}

} // namespace

// Fills the route table; the constructor calls it before it connects the HTTP server. The handlers
// run inside answer() with the lock held, so they change call.data directly. It is the data set of
// the calling cloud ID on signed routes.
void FakeCloudServer::addProtocolRoutes()
{
    // ---- saved searches: answers are arrays of records ----
    addRoute("GET", QStringLiteral("searchreq/timestamp"), true, [](CloudCall& call) {
        return json(200, QJsonObject{{kTS, timestampText(call.data)}});
    });
    addRoute("GET", QStringLiteral("searchreq/"), true,
             [](CloudCall& call) { return json(200, values(call.data.searches)); });
    // The same list without the "blob" texts, for a client that only compares dates.
    addRoute("GET", QStringLiteral("searchreq/info"), true,
             [](CloudCall& call) { return json(200, values(call.data.searches, QStringLiteral("blob"))); });
    addRoute("GET", QStringLiteral("searchreq/{}"), true, [](CloudCall& call) {
        // An unknown uid gives an empty array with status 200, not an error.
        QJsonArray out;
        if (call.data.searches.contains(call.request.argument))
            out.append(call.data.searches.value(call.request.argument));
        return json(200, out);
    });
    // An upload {"blob", "uid", "ts"} or a tombstone {"uid", "deld": true, "ts", ...}.
    addRoute("PUT", QStringLiteral("searchreq/{}"), true, [this](CloudCall& call) {
        QJsonObject record;
        FakeResponse rejection;
        if (!call.bodyObject(record, rejection))
            return rejection;
        // The uid is sent twice, in the path and in the body, and the record is stored under the
        // path's. Both must agree, or a later download would return a record naming another uid.
        if (record.value(kUID).toString() != call.request.argument)
            return call.reject(
                QStringLiteral("\"uid\" differs from the path's \"%1\"").arg(call.request.argument));
        if (!record.value(QStringLiteral("blob")).isString() &&
            !record.value(QStringLiteral("deld")).toBool())
            return call.reject(QStringLiteral("neither a \"blob\" text nor a tombstone"));
        if (!record.contains(kTS))
            return call.reject(QStringLiteral("no \"ts\""));
        // restampClientDates() has already noted the failure, so this answers with plain text;
        // reject() here would note it a second time.
        if (!restampClientDates(call, record, {kTS}))
            return FakeCloudServer::text(400, "bad date");
        // Replaces the earlier record of this uid. A tombstone thus takes the place of the upload
        // and stays in later downloads, which is how other clients learn of the deletion.
        call.data.searches.insert(call.request.argument, record);
        return stored(call, QJsonObject{{kUID, call.request.argument}});
    });

    // ---- favourites: paged download, bulk upload ----
    addRoute("GET", QStringLiteral("favorite/"), true, [this](CloudCall& call) {
        return page(call, values(call.data.favorites), QStringLiteral("favorites"));
    });
    addRoute("PUT", QStringLiteral("favorite/bulk"), true, [this](CloudCall& call) {
        if (!call.request.json.isArray())
            return call.reject(QStringLiteral("the body is not a JSON array"));
        const QJsonArray records = call.request.json.toArray();
        // 1 to 100 records pass; an empty array or 101 records are refused.
        if (records.isEmpty() || records.size() > kBulkLimit)
            return call.reject(QStringLiteral("%1 records in one request").arg(records.size()));
        // Records are gathered first and stored only when all have passed, so one bad record
        // leaves the data set as it was.
        QList<QJsonObject> accepted;
        for (const QJsonValue& value : records) {
            QJsonObject record = value.toObject();
            if (!value.isObject() || !record.value(kStorageKey).isString())
                return call.reject(QStringLiteral("a record without \"storagekey\""));
            if (!record.contains(kTS))
                return call.reject(QStringLiteral("a record without \"ts\""));
            // "ts" was checked just above; "expire" may be missing, as restampClientDates() skips
            // absent keys.
            if (!restampClientDates(call, record, {kTS, QStringLiteral("expire")}))
                return FakeCloudServer::text(400, "bad date");
            accepted.append(record);
        }
        // When a request names a "storagekey" twice, the later record wins, yet the answer's
        // "count" includes both.
        for (const QJsonObject& record : accepted)
            call.data.favorites.insert(record.value(kStorageKey).toString(), record);
        return stored(call, QJsonObject{{QStringLiteral("count"), qint64(accepted.size())}});
    });

    // ---- read marks: paged downloads {"items", "cursor"}, one group per upload ----
    addRoute("GET", QStringLiteral("readitems/all"), true, [this](CloudCall& call) {
        return page(call, values(call.data.readItems), QStringLiteral("items"));
    });
    // Leaves out "ids" but is paged like readitems/all. Cursors belong to the route that issued
    // them, so one from there is refused here.
    addRoute("GET", QStringLiteral("readitems/info"), true, [this](CloudCall& call) {
        return page(call, values(call.data.readItems, QStringLiteral("ids")), QStringLiteral("items"));
    });
    addRoute("GET", QStringLiteral("readitems/{}"), true, [](CloudCall& call) {
        if (!call.request.cursor.isNull())
            return call.reject(QStringLiteral("a single group is not paged"));
        // An unknown group gives an empty "items" list, in the same shape as a page without a
        // further cursor.
        QJsonArray items;
        if (call.data.readItems.contains(call.request.argument))
            items.append(call.data.readItems.value(call.request.argument));
        return json(200, QJsonObject{{QStringLiteral("items"), items}});
    });
    // Takes a single group as an object, not an array as favorite/bulk does. Both "ts" and "exp"
    // are required, and both must be dates in the client's format.
    addRoute("PUT", QStringLiteral("readitems/"), true, [this](CloudCall& call) {
        QJsonObject record;
        FakeResponse rejection;
        if (!call.bodyObject(record, rejection))
            return rejection;
        if (!record.value(kStorageKey).isString())
            return call.reject(QStringLiteral("no \"storagekey\""));
        if (!record.contains(kTS) || !record.contains(QStringLiteral("exp")))
            return call.reject(QStringLiteral("no \"ts\" or \"exp\""));
        if (!restampClientDates(call, record, {kTS, QStringLiteral("exp")}))
            return FakeCloudServer::text(400, "bad date");
        call.data.readItems.insert(record.value(kStorageKey).toString(), record);
        return stored(call);
    });

    // ---- preferences, official time, devices ----
    addRoute("GET", QStringLiteral("prefs/"), true,
             [](CloudCall& call) { return json(200, call.data.prefs); });
    addRoute("PUT", QStringLiteral("prefs/"), true, [](CloudCall& call) {
        QJsonObject record;
        FakeResponse rejection;
        if (!call.bodyObject(record, rejection))
            return rejection;
        // The new preferences replace the old ones as a whole; keys missing from the upload are
        // gone. The change time moves as in stored(), but the answer is a bare OK, so the client
        // has to ask for the new time.
        call.data.prefs = record;
        call.data.changeTime = qv::now();
        return FakeCloudServer::text(200, "OK");
    });
    // Unsigned, so a client whose clock is wrong can still get the time: on a signed route its
    // date would be refused beyond 300 s.
    addRoute("GET", QStringLiteral("prefs/official_time"), false, [](CloudCall&) {
        return FakeCloudServer::text(200, FakeCloudServer::stamp(qv::now()).toUtf8());
    });
    addRoute("GET", QStringLiteral("prefs/device_count"), true, [](CloudCall& call) {
        return FakeCloudServer::text(200, QByteArray::number(call.data.deviceIDs.size()));
    });
    addRoute("PUT", QStringLiteral("prefs/adddeviceid"), true, [](CloudCall& call) {
        QJsonObject record;
        FakeResponse rejection;
        if (!call.bodyObject(record, rejection))
            return rejection;
        const QString token = record.value(QStringLiteral("notifid")).toString();
        if (token.isEmpty())
            return call.reject(QStringLiteral("no \"notifid\""));
        // A token is listed once, but each registration is kept in devices. Registering the same
        // token twice gives a device_count of 1 and two entries in devices.
        if (!call.data.deviceIDs.contains(token))
            call.data.deviceIDs.append(token);
        call.data.devices.append(record);
        return FakeCloudServer::text(200, "OK");
    });
    addRoute("PUT", QStringLiteral("prefs/removedeviceid"), true, [](CloudCall& call) {
        QJsonObject record;
        FakeResponse rejection;
        if (!call.bodyObject(record, rejection))
            return rejection;
        const QString token = record.value(QStringLiteral("notifid")).toString();
        if (token.isEmpty())
            return call.reject(QStringLiteral("no \"notifid\""));
        // Removing an unknown token is also answered with OK. The registrations noted in devices
        // stay.
        call.data.deviceIDs.removeAll(token);
        return FakeCloudServer::text(200, "OK");
    });

    // ---- marketplace-notification subscription (a body may be absent) ----
    addRoute("POST", QStringLiteral("ebaynotifications/subscribe"), true,
             [](CloudCall& call) { return subscription(call, call.data.subscriptions); });
    // Kept in a list of its own: unsubscribing takes nothing out of subscriptions, so a test sees
    // both histories.
    addRoute("POST", QStringLiteral("ebaynotifications/unsubscribe"), true,
             [](CloudCall& call) { return subscription(call, call.data.unsubscriptions); });
}

} // namespace qv::test
