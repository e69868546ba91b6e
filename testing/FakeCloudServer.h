#pragma once

#include <testing/FakeHttpServer.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

namespace qv::test {

// One user's data set on the fake cloud server. Records keep the server's
// own date texts ("yyyy-MM-dd'T'HH:mm:ss.SSSSSS"); a test that seeds a
// record directly stores it as given, bad texts included.
struct CloudDataSet
{
    QMap<QString, QJsonObject> searches;  // "uid" -> record ("blob" as text, or a tombstone)
    QMap<QString, QJsonObject> favorites; // "storagekey" -> record
    QMap<QString, QJsonObject> readItems; // "storagekey" -> record
    QJsonObject prefs;
    QStringList deviceIDs;              // registered push tokens ("notifid")
    QList<QJsonObject> devices;         // the device records as registered
    QList<QJsonObject> subscriptions;   // bodies of "ebaynotifications/subscribe"
    QList<QJsonObject> unsubscriptions; // bodies of "ebaynotifications/unsubscribe"
    // Answered by "searchreq/timestamp"; every change made through the
    // protocol sets it to now.
    QDateTime changeTime;
};

// One request as the fake cloud server understood it.
struct CloudRequest
{
    QString route;    // "<METHOD> <pattern>", e.g. "GET searchreq/{}"
    QString argument; // the percent-decoded "{}" path segment; null when the route has none
    QString cursor;   // the decoded "cursor" query value; null when absent
    QString cloudID;  // "X-Cloud-Id"; empty for the unsigned route
    QJsonValue json;  // the parsed body; undefined without body
    FakeRequest raw;
};

class FakeCloudServer;

// What a route's handler gets: the request, the caller's data set (held
// under the server's lock while the handler runs) and the server.
struct CloudCall
{
    const CloudRequest& request;
    CloudDataSet& data;
    FakeCloudServer& server;

    // Records a failed check (the test fails) and answers 400 with the text.
    FakeResponse reject(const QString& text) const;
    // The request's body as an object; a failed check when it is none.
    bool bodyObject(QJsonObject& out, FakeResponse& rejection) const;
};

using CloudHandler = std::function<FakeResponse(CloudCall&)>;

// A loopback stand-in for the maker's cloud server (127.0.0.1, a free port,
// one per test) that speaks the whole protocol on in-memory data sets, one
// per cloud ID, and checks every request as the real server does:
// - a signed request carries "X-Cloud-Id" (5 to 99 of
//   "0-9A-Za-z.-_"), "X-API-Date" ("yyyy-MM-dd'T'HH:mm:ss", UTC, at most
//   300 s from qv::now()) and "X-API-Digest", recomputed here as the Base64
//   HMAC-SHA512 over cloud ID, date, body and the path (lower-cased, every
//   "/" removed, cut before "?") with this server's own key; else 401;
// - "prefs/official_time" goes unsigned, without any of these fields;
// - no "X-API-Version"; "Content-Type" exactly when there is a body, then
//   "application/json; charset=utf-8" and JSON; never a DELETE; only known
//   routes; cursors only as issued; the client's date texts in its format.
// Each failed check answers an error and is kept; the destructor turns every
// kept failure into a test failure unless the test took them with
// takeFailures(). Queries are decoded as forms ("+" is a space), path
// segments by percent-decoding, so unescaped keys and cursors do not arrive
// intact.
//
// Routes are a table: addRoute() adds one (a pattern is a path relative to
// "/", whose last segment may be "{}", one percent-encoded segment). Faults
// are per route and consumed in order. Thread-safe; handlers run on the
// server's connection threads under its lock.
class FakeCloudServer
{
public:
    // A fixed 256-byte key of the tests, not the application's default key.
    static QByteArray testSigningKey();
    // The server's date text: "yyyy-MM-dd'T'HH:mm:ss.SSSSSS" in UTC.
    static QString stamp(const QDateTime& date);
    // The client's date text "yyyy-MM-dd'T'HH:mm:ss" (UTC); invalid otherwise.
    static QDateTime clientDate(const QString& text);
    static bool isValidCloudID(const QString& cloudID);

    explicit FakeCloudServer(QByteArray signingKey = testSigningKey());
    ~FakeCloudServer();
    FakeCloudServer(const FakeCloudServer&) = delete;
    FakeCloudServer& operator=(const FakeCloudServer&) = delete;

    bool start();
    void stop();
    quint16 port() const { return m_http.port(); }
    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;
    FakeHttpServer& http() { return m_http; }

    // A route of the table; one of the same method and pattern is replaced.
    void addRoute(const QByteArray& method, const QString& pattern, bool isSigned, CloudHandler handler);
    QStringList routes() const;

    // The data set of a cloud ID (an empty one when it has none yet).
    CloudDataSet dataSet(const QString& cloudID) const;
    // Runs fn on the data set under the server's lock.
    void editDataSet(const QString& cloudID, const std::function<void(CloudDataSet&)>& fn);
    void setChangeTime(const QString& cloudID, const QDateTime& time);

    // Records per page of the paged downloads (favourites, read marks): 100.
    void setPageSize(int size);
    // The text of the n-th cursor this server issues (n from 1); by default
    // an opaque Base64 text.
    void setCursorMaker(std::function<QString(int n)> maker);
    // For handlers (the lock is held): pages of a list as the paged routes
    // answer them: the records from the request's cursor on ("0": the first
    // page) under itemsKey, and "cursor" for the next page while more
    // remain. A missing or unknown cursor is a failed check.
    FakeResponse page(CloudCall& call, const QJsonArray& records, const QString& itemsKey);
    // For handlers: rewrites the client's date texts under the keys into the
    // server's; false (a failed check) when one is not in the client's format.
    bool restampClientDates(CloudCall& call, QJsonObject& record, const QStringList& keys);

    // After `after` more requests of the route ("GET favorite/", "PUT
    // searchreq/{}") reached their handler, the next `times` pass the checks
    // and then get this answer instead of the handler's; times < 0: every
    // later request. Faults of a route apply one after the other.
    void addFault(const QString& route, const FakeResponse& answer, int times = 1, int after = 0);
    void clearFaults();

    // A gate on a route ("PUT readitems/"): its requests pass the checks and
    // are counted, then wait until releaseRoute() or stop() before they get
    // their answer (an upload the server does not answer yet).
    void holdRoute(const QString& route);
    void releaseRoute(const QString& route);

    QList<CloudRequest> requests() const;
    QList<CloudRequest> requests(const QString& route) const;
    qsizetype requestCount(const QString& route) const;
    // Waits (bounded, real time) until the route was asked at least count times.
    bool waitForRequests(const QString& route, qsizetype count, int timeoutMs = 5000) const;

    // Called with each request as it arrives (under the server's lock; it
    // must not call back into the server). For a log across several servers.
    void setRequestObserver(std::function<void(const CloudRequest&)> observer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requestObserver = std::move(observer);
    }

    QStringList failures() const;
    // The failures so far, which then no longer fail the test.
    QStringList takeFailures();

    // JSON answers.
    static FakeResponse json(int status, const QJsonValue& value);
    static FakeResponse text(int status, const QByteArray& body);

private:
    friend struct CloudCall;
    struct Route
    {
        QByteArray method;
        QString pattern;
        bool isSigned = true;
        CloudHandler handler;
        QString name() const;
    };
    struct Cursor
    {
        QString route;
        QString cloudID;
        QString argument;
        int offset = 0;
    };
    struct Fault
    {
        FakeResponse answer;
        int times = 1;
        int after = 0;
    };

    FakeResponse answer(const FakeRequest& raw);
    const Route* findRoute(const QByteArray& method, const QString& path, QString* argument) const;
    QString checkSignature(const FakeRequest& raw, const QString& relativeTarget) const;
    void addProtocolRoutes();
    FakeResponse failLocked(int status, const QString& text);

    const QByteArray m_key;
    FakeHttpServer m_http;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<Route> m_routes;
    QHash<QString, CloudDataSet> m_dataSets;
    QHash<QString, QList<Fault>> m_faults;
    QHash<QString, Cursor> m_cursors;
    std::function<QString(int)> m_cursorMaker;
    int m_cursorsIssued = 0;
    int m_pageSize = 100;
    QList<CloudRequest> m_requests;
    QStringList m_failures;
    QSet<QString> m_heldRoutes;
    bool m_stopping = false;
    std::function<void(const CloudRequest&)> m_requestObserver;
};

} // namespace qv::test
