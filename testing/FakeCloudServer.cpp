/*
 * Plays the cloud service over HTTP for tests, with one data set per cloud ID in memory. Requests
 * go through answer(), which records them, finds the route, checks headers and signature, waits
 * while the route is held, and then gives a planned fault or runs the route's handler on the data
 * set. m_mutex guards the routes, data, cursors, faults and request log; answer() gives it up only
 * while waiting, so handlers run one at a time. A refused request is noted as a failure, and
 * failures not taken by the end fail the test.
 */
#include "FakeCloudServer.h"

#include <platform/Clock.h>
#include <platform/Crypto.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace qv::test {

namespace {

const QString kCloudIDCharacters =
    QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.-_");
const QByteArray kJSONContentType = "application/json; charset=utf-8";
constexpr double kDateTolerance = 300;

// What the client signs of a path: lower-cased, without "/", cut before "?".
QString signedPath(const QString& relativeTarget)
{
    // For example "SearchReq/AbC?x=1" becomes "searchreqabc".
    QString p = relativeTarget.toLower();
    p.remove(QLatin1Char('/'));
    const qsizetype q = p.indexOf(QLatin1Char('?'));
    if (q >= 0)
        p.truncate(q);
    return p;
}

// Form decoding, as web frameworks read a query: "+" is a space.
QString formDecoded(QByteArray text)
{
    // Must come before the percent decoding, or a "%2B", which means a real plus, would turn into
    // a space too.
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

} // namespace

// ---- CloudCall -------------------------------------------------------------

FakeResponse CloudCall::reject(const QString& text) const
{
    // Puts the route's name before the text, so a failure shows which request caused it. Handlers
    // run with the lock held, as failLocked() needs.
    return server.failLocked(400, request.route + QStringLiteral(": ") + text);
}

// On false the failure is already noted and rejection holds the answer: the caller just returns
// it. out is set only on true.
bool CloudCall::bodyObject(QJsonObject& out, FakeResponse& rejection) const
{
    if (!request.json.isObject()) {
        rejection = reject(QStringLiteral("the body is not a JSON object"));
        return false;
    }
    out = request.json.toObject();
    return true;
}

// ---- FakeCloudServer -------------------------------------------------------

QByteArray FakeCloudServer::testSigningKey()
{
    QByteArray key;
    // A fixed rule, so the key is the same on every run: it begins 11, 48, 85. As 37 is odd, the
    // 256 bytes are all different.
    for (int i = 0; i < 256; ++i)
        key.append(char((i * 37 + 11) & 0xff));
    return key;
}

QString FakeCloudServer::stamp(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    // Microseconds: the milliseconds and three zeros.
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.")) +
           QStringLiteral("%1").arg(utc.time().msec(), 3, 10, QLatin1Char('0')) + QStringLiteral("000");
}

// Reads the one form the client may send, whole seconds without a zone, such as
// "2024-01-02T03:04:05" (19 characters). Any other text gives an invalid date. stamp() writes the
// same moment as "2024-01-02T03:04:05.000000", so dates sent back by the server do not pass here.
QDateTime FakeCloudServer::clientDate(const QString& text)
{
    if (text.size() != 19)
        return {};
    QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!date.isValid())
        return {};
    // Marks the parsed clock time as UTC without shifting it; fromString() took it as local time.
    date.setTimeZone(QTimeZone::utc());
    return date;
}

bool FakeCloudServer::isValidCloudID(const QString& cloudID)
{
    // 5 to 99 characters, each from the set above.
    if (cloudID.size() < 5 || cloudID.size() > 99)
        return false;
    for (const QChar c : cloudID) {
        if (!kCloudIDCharacters.contains(c))
            return false;
    }
    return true;
}

FakeCloudServer::FakeCloudServer(QByteArray signingKey) : m_key(std::move(signingKey))
{
    addProtocolRoutes();
    // One handler takes all requests and answer() picks the route, so requests for unknown paths
    // are recorded and reported as well.
    m_http.on("*", "/*", [this](const FakeRequest& raw) { return answer(raw); });
}

FakeCloudServer::~FakeCloudServer()
{
    // Stopped before the failures are read, so late requests are not missed. A test that expects
    // failures has to empty the list with takeFailures() first.
    m_http.stop();
    std::lock_guard lock(m_mutex);
    for (const QString& failure : std::as_const(m_failures))
        ADD_FAILURE() << "fake cloud server: " << failure.toStdString();
}

bool FakeCloudServer::start()
{
    {
        std::lock_guard lock(m_mutex);
        // Without this, holdRoute() would have no effect after a stop() and a new start().
        m_stopping = false;
    }
    return m_http.start();
}

void FakeCloudServer::stop()
{
    {
        // Held requests are let go, so their connections can end.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_heldRoutes.clear();
        m_changed.notify_all();
    }
    // Called without the lock: held requests need m_mutex to wake up and finish.
    m_http.stop();
}

void FakeCloudServer::holdRoute(const QString& route)
{
    std::lock_guard lock(m_mutex);
    // Takes a route's name as name() builds it, such as "GET searchreq/{}", not the path of one
    // request. The same names serve for addFault() and requests().
    m_heldRoutes.insert(route);
}

void FakeCloudServer::releaseRoute(const QString& route)
{
    std::lock_guard lock(m_mutex);
    m_heldRoutes.remove(route);
    m_changed.notify_all();
}

QString FakeCloudServer::baseUrl() const
{
    return m_http.baseUrl() + QLatin1Char('/');
}

QString FakeCloudServer::Route::name() const
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + pattern;
}

void FakeCloudServer::addRoute(const QByteArray& method, const QString& pattern, bool isSigned,
                               CloudHandler handler)
{
    std::lock_guard lock(m_mutex);
    Route route{method.toUpper(), pattern, isSigned, std::move(handler)};
    // A route with the same method and pattern is replaced in its place, so a test can put its own
    // handler over a protocol route.
    for (Route& existing : m_routes) {
        if (existing.method == route.method && existing.pattern == route.pattern) {
            existing = std::move(route);
            return;
        }
    }
    m_routes.append(std::move(route));
}

QStringList FakeCloudServer::routes() const
{
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const Route& route : m_routes)
        names.append(route.name());
    return names;
}

CloudDataSet FakeCloudServer::dataSet(const QString& cloudID) const
{
    std::lock_guard lock(m_mutex);
    // A copy; an unknown cloud ID gives an empty data set and does not create one.
    return m_dataSets.value(cloudID);
}

void FakeCloudServer::editDataSet(const QString& cloudID, const std::function<void(CloudDataSet&)>& fn)
{
    std::lock_guard lock(m_mutex);
    // Creates the data set when the cloud ID is new. fn runs with the lock held, so no request
    // sees a half-made change.
    fn(m_dataSets[cloudID]);
}

void FakeCloudServer::setChangeTime(const QString& cloudID, const QDateTime& time)
{
    editDataSet(cloudID, [&](CloudDataSet& data) { data.changeTime = time; });
}

void FakeCloudServer::setPageSize(int size)
{
    std::lock_guard lock(m_mutex);
    // At least 1: with pages of 0 records the offset would never advance and a client would follow
    // cursors for ever.
    m_pageSize = qMax(1, size);
}

void FakeCloudServer::setCursorMaker(std::function<QString(int)> maker)
{
    std::lock_guard lock(m_mutex);
    m_cursorMaker = std::move(maker);
}

// Answers one page of records, with a "cursor" only when more follow. With 5 records and a page
// size of 2, cursor "0" gives records 0 and 1, the next cursor 2 and 3, and the last one record 4
// without a cursor. The caller passes the full list each time; the cursor stores only an offset
// into it. The lock must be held.
FakeResponse FakeCloudServer::page(CloudCall& call, const QJsonArray& records, const QString& itemsKey)
{
    const CloudRequest& request = call.request;
    if (request.cursor.isNull())
        return call.reject(QStringLiteral("no cursor"));
    int offset = 0;
    if (request.cursor != QLatin1String("0")) {
        const auto it = m_cursors.constFind(request.cursor);
        // A cursor is good only for the route, cloud ID and argument it was issued for. It is not
        // used up, so a client may repeat a page.
        if (it == m_cursors.cend() || it->route != request.route || it->cloudID != request.cloudID ||
            it->argument != request.argument)
            return call.reject(QStringLiteral("unknown cursor \"%1\"").arg(request.cursor));
        offset = it->offset;
    }
    QJsonArray slice;
    for (qsizetype i = offset; i < records.size() && i < offset + m_pageSize; ++i)
        slice.append(records.at(i));
    QJsonObject answer{{itemsKey, slice}};
    if (offset + m_pageSize < records.size()) {
        const int n = ++m_cursorsIssued;
        const QString next = m_cursorMaker ? m_cursorMaker(n)
                                           : QString::fromLatin1(QByteArray("page " + QByteArray::number(n) +
                                                                            " of " + request.route.toUtf8())
                                                                     .toBase64());
        m_cursors.insert(next, Cursor{request.route, request.cloudID, request.argument, offset + m_pageSize});
        answer.insert(QStringLiteral("cursor"), next);
    }
    return json(200, answer);
}

// Turns the client's dates into the server's form, as later downloads show them. On false the
// failure is noted, but record may be partly changed, so the caller must drop it.
bool FakeCloudServer::restampClientDates(CloudCall& call, QJsonObject& record, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (!record.contains(key))
            continue;
        const QDateTime date = clientDate(record.value(key).toString());
        if (!date.isValid()) {
            // Called only to note the failure; its answer is dropped, as the route sends one of
            // its own.
            call.reject(QStringLiteral("\"%1\" is not a date text of the client: %2")
                            .arg(key, QString::fromUtf8(QJsonDocument(QJsonArray{record.value(key)})
                                                            .toJson(QJsonDocument::Compact))));
            return false;
        }
        record.insert(key, stamp(date));
    }
    return true;
}

void FakeCloudServer::addFault(const QString& route, const FakeResponse& answer, int times, int after)
{
    std::lock_guard lock(m_mutex);
    // Faults of a route queue up: only the first is looked at, and the next gets its turn when
    // that one is used up.
    m_faults[route].append(Fault{answer, times, after});
}

void FakeCloudServer::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

QList<CloudRequest> FakeCloudServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<CloudRequest> FakeCloudServer::requests(const QString& route) const
{
    std::lock_guard lock(m_mutex);
    QList<CloudRequest> out;
    for (const CloudRequest& r : m_requests) {
        if (r.route == route)
            out.append(r);
    }
    return out;
}

qsizetype FakeCloudServer::requestCount(const QString& route) const
{
    return requests(route).size();
}

bool FakeCloudServer::waitForRequests(const QString& route, qsizetype count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // Counts the requests received since the server was made, including those before this call,
    // refused ones and those still held. The wait gives up m_mutex so that answer() can add more.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        qsizetype n = 0;
        for (const CloudRequest& r : m_requests)
            n += r.route == route;
        return n >= count;
    });
}

QStringList FakeCloudServer::failures() const
{
    std::lock_guard lock(m_mutex);
    return m_failures;
}

QStringList FakeCloudServer::takeFailures()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_failures, {});
}

// The caller must hold m_mutex, as m_failures is changed here without locking. The text goes to
// stderr at once, to the failure list and into the answer.
FakeResponse FakeCloudServer::failLocked(int status, const QString& text)
{
    m_failures.append(text);
    std::fprintf(stderr, "fake cloud server: %s\n", qPrintable(text));
    return FakeResponse::text(status, text.toUtf8());
}

FakeResponse FakeCloudServer::json(int status, const QJsonValue& value)
{
    // Stays empty for a value that is neither an object nor an array.
    QByteArray body;
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return FakeResponse::json(status, body);
}

FakeResponse FakeCloudServer::text(int status, const QByteArray& body)
{
    return FakeResponse::text(status, body);
}

const FakeCloudServer::Route* FakeCloudServer::findRoute(const QByteArray& method, const QString& path,
                                                         QString* argument) const
{
    const Route* segmentMatch = nullptr;
    for (const Route& route : m_routes) {
        if (route.method != method)
            continue;
        if (route.pattern == path)
            return &route; // a literal path wins over a "{}" segment
        if (!segmentMatch && route.pattern.endsWith(QLatin1String("{}"))) {
            // For "searchreq/{}" the prefix is "searchreq/", so "searchreq/a%20b" gives the
            // argument "a b". An empty rest does not match, nor does one with a further "/". The
            // first such route is kept while the search for a literal path goes on.
            const QString prefix = route.pattern.chopped(2);
            const QString rest = path.mid(prefix.size());
            if (path.startsWith(prefix) && !rest.isEmpty() && !rest.contains(QLatin1Char('/'))) {
                segmentMatch = &route;
                *argument = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.toUtf8()));
            }
        }
    }
    return segmentMatch;
}

// Returns an empty text when the signature holds, otherwise what is wrong with it. The order of
// the parts in message is the contract with the client: cloud ID, date text as sent, raw body,
// then the signed path.
QString FakeCloudServer::checkSignature(const FakeRequest& raw, const QString& relativeTarget) const
{
    const QString cloudID = QString::fromUtf8(raw.header("X-Cloud-Id"));
    if (!isValidCloudID(cloudID))
        return QStringLiteral("bad X-Cloud-Id \"%1\"").arg(cloudID);
    const QString dateText = QString::fromUtf8(raw.header("X-API-Date"));
    const QDateTime date = clientDate(dateText);
    if (!date.isValid())
        return QStringLiteral("bad X-API-Date \"%1\"").arg(dateText);
    // The distance counts in both directions; exactly 300 s still passes.
    if (qAbs(qv::secondsSince(date)) > kDateTolerance)
        return QStringLiteral("X-API-Date %1 is more than 300 s from now (%2)")
            .arg(dateText, stamp(qv::now()));
    const QByteArray message =
        cloudID.toUtf8() + dateText.toUtf8() + raw.body + signedPath(relativeTarget).toUtf8();
    const QByteArray expected = qv::crypto::hmacSha512(m_key, message).toBase64();
    if (raw.header("X-API-Digest") != expected)
        return QStringLiteral("X-API-Digest does not match");
    return {};
}

FakeResponse FakeCloudServer::answer(const FakeRequest& raw)
{
    std::unique_lock lock(m_mutex);
    CloudRequest request;
    request.raw = raw;
    const QString target = QString::fromUtf8(raw.target);
    const QString relativeTarget = target.mid(1);
    const QString relativePath = QString::fromUtf8(raw.path).mid(1);
    request.route = QString::fromLatin1(raw.method) + QLatin1Char(' ') + relativePath;
    for (const QByteArray& pair : raw.query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // A cursor given twice counts with its last value; with none given, request.cursor is left
        // untouched, which page() reports as missing.
        if (eq > 0 && pair.left(eq) == "cursor")
            request.cursor = formDecoded(pair.mid(eq + 1));
    }
    request.cloudID = QString::fromUtf8(raw.header("X-Cloud-Id"));
    QJsonParseError parseError{};
    bool bodyIsJSON = true;
    if (!raw.body.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(raw.body, &parseError);
        bodyIsJSON = parseError.error == QJsonParseError::NoError;
        if (doc.isObject())
            request.json = doc.object();
        else if (doc.isArray())
            request.json = doc.array();
    } else {
        // Undefined marks an absent body; subscription() relies on it to accept a call without
        // one.
        request.json = QJsonValue(QJsonValue::Undefined);
    }

    const Route* route = nullptr;
    if (raw.method != "DELETE") {
        QString argument;
        route = findRoute(raw.method, relativePath, &argument);
        if (route) {
            // From here on the request goes by its pattern, such as "GET searchreq/{}", so
            // requests for different arguments count together. Without a route it keeps its own
            // path.
            request.route = route->name();
            request.argument = argument;
        }
    }
    // Recorded before any check, so a test also sees refused and held requests. The observer runs
    // with the lock held.
    m_requests.append(request);
    if (m_requestObserver)
        m_requestObserver(request);
    m_changed.notify_all();

    if (raw.method == "DELETE")
        return failLocked(405, QStringLiteral("DELETE %1: the server is never sent a DELETE").arg(target));
    if (!route)
        return failLocked(404,
                          QStringLiteral("no route for %1 %2").arg(QString::fromLatin1(raw.method), target));
    const QString name = route->name();
    if (raw.headers.contains("X-API-Version"))
        return failLocked(400, name + QStringLiteral(": X-API-Version sent"));
    if (raw.body.isEmpty() && raw.headers.contains("Content-Type"))
        return failLocked(400, name + QStringLiteral(": Content-Type without a body"));
    if (!raw.body.isEmpty() && raw.header("Content-Type") != kJSONContentType)
        return failLocked(400, name + QStringLiteral(": body with Content-Type \"%1\"")
                                          .arg(QString::fromUtf8(raw.header("Content-Type"))));
    // A signed route needs all three fields to fit together; an unsigned one must get none of
    // them, so a client that signs too much is caught as well.
    if (route->isSigned) {
        const QString problem = checkSignature(raw, relativeTarget);
        if (!problem.isEmpty())
            return failLocked(401, name + QStringLiteral(": ") + problem);
    } else {
        for (const QByteArray field : {"X-Cloud-Id", "X-API-Date", "X-API-Digest"}) {
            if (raw.headers.contains(field))
                return failLocked(
                    400, name + QStringLiteral(": unsigned route got %1").arg(QString::fromLatin1(field)));
        }
    }
    // Comes after the signature check, which works on the raw bytes and needs no parsed body.
    if (!bodyIsJSON)
        return failLocked(400, name + QStringLiteral(": body is not JSON: ") + parseError.errorString());

    // The lock is given up while held, so other requests go on meanwhile.
    m_changed.wait(lock, [&] { return m_stopping || !m_heldRoutes.contains(name); });

    // Looked up after the wait, so a fault added while the request was held still applies.
    // Requests refused above do not use up a fault.
    auto faults = m_faults.find(name);
    if (faults != m_faults.end() && !faults->isEmpty()) {
        Fault& fault = faults->front();
        // With after 1 and times 2, the first request reaches the handler, the next two get the
        // fault's answer, and then the fault is removed. With times 0 or less it stays until
        // clearFaults().
        if (fault.after > 0) {
            --fault.after;
        } else {
            // Copied first, because removeFirst() destroys the fault it belongs to.
            const FakeResponse answer = fault.answer;
            if (fault.times > 0 && --fault.times == 0)
                faults->removeFirst();
            return answer;
        }
    }

    const CloudHandler handler = route->handler;
    // Creates the data set on a cloud ID's first request. Unsigned routes carry no cloud ID and
    // share the one under the null key.
    CloudCall call{request, m_dataSets[route->isSigned ? request.cloudID : QString()], *this};
    return handler(call);
}

} // namespace qv::test
