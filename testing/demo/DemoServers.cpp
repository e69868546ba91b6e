/*
 * Runs loopback servers that stand in for the eBay services, the suggestion service and the cloud,
 * plus a listener whose presence means being online. start registers the routes, starts the
 * servers and opens the listener last; stop takes them down, also after a failed start. An eBay
 * request goes by its path to a handler, which logs it and has the catalogue build the XML from
 * the shared bids and watch list. The state's mutex guards those; the log mutex guards the log,
 * delays and issued codes, and is taken second where both are held.
 */
#include "DemoServers.h"

#include <testing/TestCertificate.h>
#include <platform/Clock.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <algorithm>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// The pictures are resources of a static library: registered by hand.
static void initPictures()
{
    // The macro declares a function at global scope, so this helper has to stay outside the
    // namespace; inside one the link would fail.
    Q_INIT_RESOURCE(pictures);
}

namespace qv::demo {

using qv::test::TestCertificate;

namespace {

// The qualified call is needed: an unqualified now() here would find this function and recurse.
QDateTime now()
{
    return qv::now();
}

// The HTTP status is 200 even for a call that failed; the failure is told in the XML body.
FakeResponse xml(const QByteArray& body)
{
    return FakeResponse::text(200, body, "text/xml; charset=utf-8");
}

// Percent escapes are decoded but a '+' stays a plus, unlike in formValue. A missing name gives an
// empty string, which toInt() turns into 0.
QString queryValue(const FakeRequest& request, const QString& name)
{
    return QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(name, QUrl::FullyDecoded);
}

QString formValue(const QByteArray& body, const QString& name)
{
    QByteArray form = body;
    // In a form body '+' means a space. It is replaced before percent decoding, so an escaped plus
    // survives: "a+b%2Bc" becomes "a b+c".
    form.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(form)).queryItemValue(name, QUrl::FullyDecoded);
}

// An absent element and an empty one both give an empty string, so callers cannot tell them apart.
QString firstValue(const QByteArray& body, const QString& element)
{
    const QStringList values = xmlValues(body, element);
    return values.isEmpty() ? QString() : values.first();
}

// The result has two hex digits for each byte: randomText(8) is 16 characters long.
QString randomText(int bytes)
{
    // The buffer starts uninitialized because the loop below overwrites every byte.
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

} // namespace

// Opening an open link changes nothing. Members are set only once both descriptors exist, so a
// failure leaves the link closed and its port as it was.
bool DemoNetworkLink::open()
{
    if (m_fd >= 0)
        return true;
    quint16 port = 0;
    // m_port is 0 the first time, which lets the system choose a free port; later it holds the
    // earlier port, so a reopened link is found where the program already looks.
    const int fd = qv::test::listenOnLoopback(m_port, 16, &port);
    if (fd < 0)
        return false;
    // The accept thread blocks in poll without a timeout, so close() needs this second descriptor
    // to wake it.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        ::close(fd);
        return false;
    }
    m_port = port;
    m_fd = fd;
    m_wakeFd = wakeFd;
    // The thread gets its descriptors by value and so never reads the members that close() resets.
    m_thread = std::thread([this, fd, wakeFd] { acceptLoop(fd, wakeFd); });
    return true;
}

// Wakes the accept thread, waits for its end and only then closes the descriptors; closed earlier,
// their numbers could be reused while the thread still polls them. m_port is kept for the next
// open().
void DemoNetworkLink::close()
{
    if (m_fd < 0)
        return;
    // An eventfd takes writes of exactly eight bytes, hence the quint64.
    const quint64 one = 1;
    [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_fd);
    ::close(m_wakeFd);
    m_fd = m_wakeFd = -1;
}

void DemoNetworkLink::acceptLoop(int fd, int wakeFd)
{
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // An interrupted poll returns -1 and leaves revents without meaning, so the loop polls
        // again before looking at them.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The wake-up is checked before the listener, so waiting connections cannot put off the
        // shutdown.
        if (fds[1].revents)
            return;
        // Reaching the port is all a check asks: the connection ends at once.
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        // accept4 can fail when the client has gone again in the meantime; the loop then just goes
        // on.
        if (client >= 0)
            ::close(client);
    }
}

DemoServers::DemoServers()
{
    initPictures();
    // The key is 256 random bytes, new for each object, so a client has to take it from
    // portsJSONLine() or cloudSigningKey(). It must be filled before the cloud server is built
    // with it.
    m_signingKey.resize(256);
    for (char& c : m_signingKey)
        c = char(QRandomGenerator::global()->bounded(256));
    m_cloud = std::make_unique<FakeCloudServer>(m_signingKey);
}

// The route handlers capture this, so the servers are stopped while the members they use still
// exist.
DemoServers::~DemoServers()
{
    stop();
}

// Each step that fails goes through fail, which stores the reason if the caller asked for one and
// stops what had started before. On true, all servers and the listener are up and their ports are
// known.
bool DemoServers::start(QString* why)
{
    auto fail = [&](const QString& text) {
        if (why)
            *why = text;
        stop();
        return false;
    };
    const TestCertificate certificate = TestCertificate::selfSigned();
    if (!certificate.isValid())
        return fail(QStringLiteral("no certificate for the suggestion server"));
    // Only the certificate is kept, for clients that must trust it; the private key is handed to
    // startTls and not stored here.
    m_certificatePem = certificate.certificatePem;
    addEbayRoutes();
    m_suggestions.on("GET", "/complete/search", [this](const FakeRequest& r) {
        const QString keyword = queryValue(r, QStringLiteral("q"));
        log(QStringLiteral("suggestions"), QStringLiteral("complete/search"), r, {{QStringLiteral("q"), keyword}});
        return FakeResponse::text(200, m_catalog.suggestions(keyword), "text/javascript; charset=utf-8");
    });
    // A request that matched no route is logged by its method and path instead, so it still shows
    // up in the log.
    m_cloud->setRequestObserver([this](const CloudRequest& r) {
        log(QStringLiteral("cloud"), r.route.isEmpty() ? QString::fromLatin1(r.raw.method + ' ' + r.raw.path) : r.route,
            r.raw);
    });
    if (!m_ebay.start())
        return fail(QStringLiteral("the eBay server did not start"));
    if (!m_suggestions.startTls(certificate.certificatePem, certificate.keyPem))
        return fail(QStringLiteral("the suggestion server did not start"));
    if (!m_cloud->start())
        return fail(QStringLiteral("the cloud server did not start"));
    // The listener opens last, so the program sees itself online only when the services can
    // already answer.
    if (!setReachable(true))
        return fail(QStringLiteral("the reachability listener did not start"));
    return true;
}

void DemoServers::stop()
{
    // Closing the listener first makes the program's check fail before the services go. It does
    // nothing when the link is already closed, as after an early failure in start().
    setReachable(false);
    m_ebay.stop();
    m_suggestions.stop();
    if (m_cloud) {
        m_cloud->stop();
        // The demo has no test to fail; a refused request was answered already.
        m_cloud->takeFailures();
    }
}

// Call this after start(), when the ports are known. Compact JSON has no line breaks, and those of
// the PEM text are escaped as \n, so the result stays one line. The key is base64 because its raw
// bytes are not text.
QByteArray DemoServers::portsJSONLine() const
{
    const QJsonObject o{{QStringLiteral("ebay"), int(m_ebay.port())},
                        {QStringLiteral("suggestions"), int(m_suggestions.port())},
                        {QStringLiteral("cloud"), int(m_cloud->port())},
                        {QStringLiteral("reachability"), int(reachabilityPort())},
                        {QStringLiteral("suggestionsCertificate"), QString::fromLatin1(m_certificatePem)},
                        {QStringLiteral("cloudSigningKey"), QString::fromLatin1(m_signingKey.toBase64())}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// close() joins the accept thread while this lock is held. That cannot deadlock as long as
// acceptLoop never takes m_linkMutex.
bool DemoServers::setReachable(bool reachable)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (!reachable) {
        m_link.close();
        return true;
    }
    return m_link.open();
}

bool DemoServers::isReachable() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_link.isOpen();
}

// Returns a copy, so the caller can go through it while other threads append.
QJsonArray DemoServers::requestLog() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

// Takes m_logMutex, which is not recursive, so callers must not hold it already. The number is
// taken and the entry appended under one lock, so "seq" runs 1, 2, 3 in list order. The fixed keys
// replace any of the same name in extra.
void DemoServers::log(const QString& service, const QString& call, const FakeRequest& request, QJsonObject extra)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    extra.insert(QStringLiteral("seq"), int(m_log.size() + 1));
    extra.insert(QStringLiteral("service"), service);
    extra.insert(QStringLiteral("call"), call);
    extra.insert(QStringLiteral("method"), QString::fromLatin1(request.method));
    extra.insert(QStringLiteral("path"), QString::fromUtf8(request.path));
    m_log.append(extra);
}

// The response is built before this runs, so a delayed PlaceOffer has already changed the bids
// while its answer waits. The state's mutex is free again by then, and other calls are not held
// up. A call without an entry gets 0.
FakeResponse DemoServers::delayed(const QString& call, FakeResponse response) const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return response.delayed(m_delays.value(call, 0));
}

QString DemoServers::pictureBase() const
{
    return m_ebay.baseUrl() + QString::fromLatin1(kDemoPicturesPath);
}

void DemoServers::addEbayRoutes()
{
    m_ebay.on("POST", kDemoTradingPath, [this](const FakeRequest& r) {
        return delayed(QString::fromLatin1(r.header("X-EBAY-API-CALL-NAME")), trading(r));
    });
    m_ebay.on("POST", kDemoShoppingPath, [this](const FakeRequest& r) {
        return delayed(QString::fromLatin1(r.header("X-EBAY-API-CALL-NAME")), shopping(r));
    });
    // A GET skips the delay lookup, so a delay set for a call applies to its POSTs.
    m_ebay.on("GET", kDemoShoppingPath, [this](const FakeRequest& r) { return shopping(r); });
    m_ebay.on("POST", kDemoFindingPath, [this](const FakeRequest& r) {
        return delayed(QString::fromLatin1(r.header("X-EBAY-SOA-OPERATION-NAME")), finding(r));
    });
    m_ebay.on("GET", kDemoDelayPath, [this](const FakeRequest& r) {
        const QString call = queryValue(r, QStringLiteral("call"));
        // Missing or unreadable text counts as 0, which ends the delay. The limit is two minutes:
        // ms=500000 becomes 120000 and ms=-5 becomes 0.
        const int ms = std::clamp(queryValue(r, QStringLiteral("ms")).toInt(), 0, 120000);
        if (call.isEmpty())
            return FakeResponse::text(400, "no call");
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_delays.insert(call, ms);
        return FakeResponse::json(200, "{}");
    });
    m_ebay.on("GET", kDemoAuthorizePath, [this](const FakeRequest& r) { return authorizePage(r); });
    m_ebay.on("POST", kDemoTokenPath, [this](const FakeRequest& r) { return token(r); });
    m_ebay.on("GET", kDemoPicturesPath + '*', [this](const FakeRequest& r) { return picture(r); });
    // page is captured by value because the loop variable is gone when a request arrives. The log
    // name drops the leading slash.
    for (const QByteArray& page : {QByteArray("/ebay_auth_accept_url.php"), QByteArray("/ebay_auth_reject_url.php")})
        m_ebay.on("GET", page, [this, page](const FakeRequest& r) {
            log(QStringLiteral("oauth"), QString::fromLatin1(page.mid(1)), r);
            return FakeResponse::text(200, "<!DOCTYPE html><html><body><p>You may close this window.</p></body></html>",
                                      "text/html; charset=utf-8");
        });
    m_ebay.on("GET", kDemoOutbidPath, [this](const FakeRequest&) {
        return FakeResponse::json(200, QJsonDocument(outbidDemoUser()).toJson(QJsonDocument::Compact));
    });
    m_ebay.on("GET", kDemoNetworkPath, [this](const FakeRequest& r) {
        const QString reachable = queryValue(r, QStringLiteral("reachable"));
        // Anything but the two exact values is refused, so a missing or mistyped parameter cannot
        // take the network down.
        if (reachable != QLatin1String("0") && reachable != QLatin1String("1"))
            return FakeResponse::text(400, "reachable=0 or reachable=1");
        // The body reports the listener's actual state, so after a failed reopening the answer is
        // status 500 with "reachable": false.
        const bool ok = setReachable(reachable == QLatin1String("1"));
        return FakeResponse::json(ok ? 200 : 500, QJsonDocument(QJsonObject{{QStringLiteral("reachable"), isReachable()}})
                                                      .toJson(QJsonDocument::Compact));
    });
    // The control paths do not call log(), so reading the log adds no entry to it.
    m_ebay.on("GET", kDemoRequestsPath, [this](const FakeRequest&) {
        return FakeResponse::json(200, QJsonDocument(QJsonObject{{QStringLiteral("requests"), requestLog()}})
                                           .toJson(QJsonDocument::Compact));
    });
}

// The header names the call and the XML body gives its values. The state stays locked from here
// until the answer is built, so a list cannot show half of another thread's bid.
FakeResponse DemoServers::trading(const FakeRequest& r)
{
    const QByteArray call = r.header("X-EBAY-API-CALL-NAME");
    const QString itemID = firstValue(r.body, QStringLiteral("ItemID"));
    QJsonObject extra;
    if (!itemID.isEmpty())
        extra.insert(QStringLiteral("itemID"), itemID);
    const QDateTime t = now();
    // log() is called below with this lock held, which sets the order: state mutex first, log
    // mutex second. Code holding m_logMutex must not take this one, or two threads could block
    // each other.
    std::lock_guard<std::mutex> lock(m_state.mutex);
    if (call == "PlaceOffer") {
        const QString maxBid = firstValue(r.body, QStringLiteral("MaxBid"));
        const QString action = firstValue(r.body, QStringLiteral("Action"));
        extra.insert(QStringLiteral("maxBid"), maxBid);
        extra.insert(QStringLiteral("action"), action);
        // Logged before the offer is judged, so a refused bid is in the log too.
        log(QStringLiteral("trading"), QString::fromLatin1(call), r, extra);
        // The offer names its variation by its specifics' values (here one, the colour).
        const QString variation =
            r.body.contains("VariationSpecifics>") ? firstValue(r.body, QStringLiteral("Value")) : QString();
        // A missing or unreadable Quantity reaches placeOffer as 0, and the bid is handed over as
        // text.
        return xml(m_catalog.placeOffer(t, itemID, action, maxBid, firstValue(r.body, QStringLiteral("Quantity")).toInt(),
                                        m_state, variation));
    }
    log(QStringLiteral("trading"), QString::fromLatin1(call), r, extra);
    if (call == "GetUser")
        return xml(m_catalog.getUser(t));
    if (call == "GetMyeBayBuying")
        return xml(m_catalog.getMyeBayBuying(t, m_state, pictureBase()));
    if (call == "GetItem")
        return xml(m_catalog.getItem(t, itemID, m_state, pictureBase()));
    if (call == "GetAllBidders")
        return xml(m_catalog.getAllBidders(t, itemID, m_state));
    // One request may name several items. All of them are passed on, while the log entry holds the
    // first.
    if (call == "AddToWatchList" || call == "RemoveFromWatchList")
        return xml(m_catalog.watchList(t, call, xmlValues(r.body, QStringLiteral("ItemID")), m_state));
    // These calls get a bare success, so the program can go on without data; a call not named in
    // this method gets a failure instead.
    if (call == "GeteBayOfficialTime" || call == "GetMyeBaySelling" || call == "GetBestOffers" ||
        call == "GetUserPreferences" || call == "SetNotificationPreferences")
        return xml(DemoCatalog::emptySuccess(t, call));
    return xml(DemoCatalog::tradingFailure(t, call.isEmpty() ? QByteArray("Unknown") : call,
                                           QStringLiteral("The demo does not answer %1.").arg(QString::fromLatin1(call))));
}

FakeResponse DemoServers::shopping(const FakeRequest& r)
{
    QByteArray call = r.header("X-EBAY-API-CALL-NAME");
    // The call name may come in the query instead of the header; the header wins when both are
    // there.
    if (call.isEmpty())
        call = queryValue(r, QStringLiteral("callname")).toLatin1();
    const QStringList itemIDs = xmlValues(r.body, QStringLiteral("ItemID"));
    log(QStringLiteral("shopping"), QString::fromLatin1(call), r,
        {{QStringLiteral("itemIDs"), QJsonArray::fromStringList(itemIDs)}});
    const QDateTime t = now();
    std::lock_guard<std::mutex> lock(m_state.mutex);
    // The selector is a comma-separated list compared by whole entries: "Details,Variations" asks
    // for variations, "VariationsX" does not.
    if (call == "GetMultipleItems" || call == "GetSingleItem")
        return xml(m_catalog.getMultipleItems(
            t, itemIDs, m_state, pictureBase(),
            firstValue(r.body, QStringLiteral("IncludeSelector")).split(u',').contains(QStringLiteral("Variations"))));
    // value(0) gives an empty ID when the request names no item, where first() would assert.
    if (call == "GetShippingCosts")
        return xml(m_catalog.getShippingCosts(t, itemIDs.value(0)));
    return xml(DemoCatalog::tradingFailure(t, call.isEmpty() ? QByteArray("Unknown") : call,
                                           QStringLiteral("The demo does not answer %1.").arg(QString::fromLatin1(call))));
}

FakeResponse DemoServers::finding(const FakeRequest& r)
{
    const QByteArray call = r.header("X-EBAY-SOA-OPERATION-NAME");
    const QString keywords = firstValue(r.body, QStringLiteral("keywords"));
    // Missing numbers become 0 and are passed on as they are; findItems has to cope with them.
    const int page = firstValue(r.body, QStringLiteral("pageNumber")).toInt();
    const int perPage = firstValue(r.body, QStringLiteral("entriesPerPage")).toInt();
    // The sellers of the request's ExcludeSeller filter: their listings are left out.
    QStringList excludedSellers;
    // The pattern allows a namespace prefix and attributes. The lazy group ends at the nearest
    // closing tag, so two filters are not read as one, and [\s\S] also matches line breaks, which
    // a plain dot would not.
    static const QRegularExpression filterElement(
        QStringLiteral("<(?:\\w+:)?itemFilter(?:\\s[^>]*)?>([\\s\\S]*?)</(?:\\w+:)?itemFilter>"));
    // Each filter is searched by itself, so a name is paired only with its own values. A filter
    // named ExcludeSeller with the values "a" and "b" adds both, and several such filters add up.
    for (auto it = filterElement.globalMatch(QString::fromUtf8(r.body)); it.hasNext();) {
        const QByteArray filter = it.next().captured(1).toUtf8();
        if (firstValue(filter, QStringLiteral("name")) == QLatin1String("ExcludeSeller"))
            excludedSellers += xmlValues(filter, QStringLiteral("value"));
    }
    log(QStringLiteral("finding"), QString::fromLatin1(call), r,
        {{QStringLiteral("keywords"), keywords},
         {QStringLiteral("excludedSellers"), QJsonArray::fromStringList(excludedSellers)}});
    std::lock_guard<std::mutex> lock(m_state.mutex);
    return xml(m_catalog.findItems(now(), call, keywords, page, perPage, m_state, pictureBase(),
                                   firstValue(r.body, QStringLiteral("sortOrder")), excludedSellers));
}

// The code is issued when the page is shown, not when Agree is clicked. The accept link carries it
// with the caller's state, the decline link carries the state alone, and token() later takes the
// code out of m_codes.
FakeResponse DemoServers::authorizePage(const FakeRequest& r)
{
    const QString state = queryValue(r, QStringLiteral("state"));
    log(QStringLiteral("oauth"), QStringLiteral("authorize"), r);
    // Without a state the client could not match the redirect to its request, so the page is
    // refused before a code is issued.
    if (state.isEmpty() || queryValue(r, QStringLiteral("client_id")).isEmpty())
        return FakeResponse::text(400, "<html><body><p>The request has no client or state.</p></body></html>",
                                  "text/html; charset=utf-8");
    QString code;
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        // The running number keeps codes distinct within this object even if the random parts were
        // equal; the first looks like "demo-code-1-" and 16 hex digits.
        code = QStringLiteral("demo-code-%1-%2").arg(++m_issued).arg(randomText(8));
        m_codes.insert(code);
    }
    const QString base = m_ebay.baseUrl();
    // Encoding keeps a state with '&' or '=' from splitting the link's query: "a&b" becomes
    // "a%26b".
    const QString stateQ = QString::fromLatin1(QUrl::toPercentEncoding(state));
    // All values go into one arg() call, which replaces in a single pass. With chained calls, a
    // "%26" from the encoded state would be taken for a placeholder.
    const QString accept = QStringLiteral("%1/ebay_auth_accept_url.php?state=%2&code=%3&expires_in=299")
                               .arg(base, stateQ, QString::fromLatin1(QUrl::toPercentEncoding(code)));
    const QString decline = QStringLiteral("%1/ebay_auth_reject_url.php?state=%2").arg(base, stateQ);
    // The links are HTML-escaped for the href attributes, where '&' has to be written as "&amp;".
    // The values again go in through one arg() call because the links hold percent signs.
    const QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Grant application access</title>"
        "<style>body{font-family:sans-serif;margin:40px;color:#222}.box{max-width:420px;margin:auto;padding:24px;"
        "border:1px solid #ccc;border-radius:8px}a.button{display:inline-block;padding:10px 18px;margin:8px 8px 0 0;"
        "border-radius:6px;text-decoration:none}#accept{background:#3665f3;color:#fff}#decline{background:#eee;color:#222}"
        "</style></head><body><div class=\"box\"><h2>Grant application access</h2>"
        "<p>Signed in as <b id=\"user\">%1</b> (demo account).</p>"
        "<p>Quorvane Demo would like to see your buying activity, bid, and manage your watch list.</p>"
        "<a class=\"button\" id=\"accept\" href=\"%2\">Agree</a>"
        "<a class=\"button\" id=\"decline\" href=\"%3\">No thanks</a></div></body></html>")
                             .arg(kDemoUserID, accept.toHtmlEscaped(), decline.toHtmlEscaped());
    return FakeResponse::text(200, page.toUtf8(), "text/html; charset=utf-8");
}

// Trades an authorization code or a refresh token for a new access token. The request is logged
// before m_logMutex is taken, since log() takes the same mutex.
FakeResponse DemoServers::token(const FakeRequest& r)
{
    const QString grant = formValue(r.body, QStringLiteral("grant_type"));
    log(QStringLiteral("oauth"), QStringLiteral("token"), r, {{QStringLiteral("grant"), grant}});
    // The text is put into the JSON unescaped, so it must not hold quotes or backslashes.
    auto error = [](const char* text) {
        return FakeResponse::json(400, QByteArrayLiteral("{\"error\":\"invalid_grant\",\"error_description\":\"") + text +
                                           "\"}");
    };
    // Checked before the grant, so a request without Basic authentication does not use up its
    // code.
    if (!r.header("Authorization").startsWith("Basic "))
        return FakeResponse::json(401, "{\"error\":\"invalid_client\",\"error_description\":\"client authentication failed\"}");
    std::lock_guard<std::mutex> lock(m_logMutex);
    QJsonObject answer;
    const QString access = QStringLiteral("demo-access-%1").arg(randomText(16));
    if (grant == QLatin1String("authorization_code")) {
        const QString code = formValue(r.body, QStringLiteral("code"));
        // remove() tests and consumes the code in one step under the lock, so of two requests with
        // the same code just one gets tokens.
        if (!m_codes.remove(code))
            return error("the authorization code is unknown or was used already");
        // Lifetimes are in seconds: 7200 is two hours and 47304000 is 547.5 days.
        answer = {{QStringLiteral("access_token"), access},
                  {QStringLiteral("expires_in"), 7200},
                  {QStringLiteral("refresh_token"), QStringLiteral("demo-refresh-%1").arg(randomText(16))},
                  {QStringLiteral("refresh_token_expires_in"), 47304000},
                  {QStringLiteral("token_type"), QStringLiteral("User Access Token")}};
    } else if (grant == QLatin1String("refresh_token")) {
        // Refresh tokens are not stored but known by their prefix, so one from an earlier run
        // still works after a restart.
        if (!formValue(r.body, QStringLiteral("refresh_token")).startsWith(QLatin1String("demo-refresh-")))
            return error("the refresh token is unknown");
        // No new refresh token is sent, so the client goes on using the one it has.
        answer = {{QStringLiteral("access_token"), access},
                  {QStringLiteral("expires_in"), 7200},
                  {QStringLiteral("token_type"), QStringLiteral("User Access Token")}};
    } else {
        return FakeResponse::json(400, "{\"error\":\"unsupported_grant_type\"}");
    }
    m_tokens.insert(access);
    return FakeResponse::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

FakeResponse DemoServers::picture(const FakeRequest& r)
{
    log(QStringLiteral("pictures"), QString::fromUtf8(r.path.mid(kDemoPicturesPath.size())), r);
    const QString name = QString::fromUtf8(r.path.mid(kDemoPicturesPath.size()));
    // One or two digits and ".png": "7.png" fits, "123.png" does not. No slash can match, so the
    // name cannot lead to another resource directory.
    static const QRegularExpression valid(QStringLiteral("^[0-9]{1,2}\\.png$"));
    if (!valid.match(name).hasMatch())
        return FakeResponse::text(404, "no such picture");
    QFile file(QStringLiteral(":/demo/pictures/") + name);
    // A name can fit the pattern and still have no picture behind it; that is answered with 404 as
    // well.
    if (!file.open(QIODevice::ReadOnly))
        return FakeResponse::text(404, "no such picture");
    return FakeResponse::text(200, file.readAll(), "image/png");
}

QJsonObject DemoServers::outbidPayload(const DemoItem& item)
{
    // This is the shape of an Apple push: the receiver looks up the text by loc-key and puts the
    // title from loc-args in place of %@.
    const QJsonObject alert{{QStringLiteral("loc-key"), QStringLiteral("You have been outbid on %@")},
                            {QStringLiteral("loc-args"), QJsonArray{item.title}}};
    return {{QStringLiteral("aps"), QJsonObject{{QStringLiteral("alert"), alert}, {QStringLiteral("sound"), QStringLiteral("Outbid.wav")}}},
            {QStringLiteral("userInfo"), QJsonObject{{QStringLiteral("itemID"), item.itemID}, {QStringLiteral("type"), 2}}}};
}

QJsonObject DemoServers::outbidDemoUser()
{
    const DemoItem* item = nullptr;
    {
        // The lock covers only the change of the bids and is released before the bus is used, so a
        // slow bus does not hold up other requests. The item pointer is used after that, which
        // relies on the catalogue's list staying unchanged.
        std::lock_guard<std::mutex> lock(m_state.mutex);
        item = m_catalog.outbidDemoUser(now(), m_state);
    }
    // The demo user leads no auction: nothing is sent, and the answer has no title.
    if (!item)
        return {{QStringLiteral("itemID"), QString()}, {QStringLiteral("pushed"), false}};
    // The program's push method on the session bus; sent without waiting for
    // its answer, as a relay does not wait for the user.
    QDBusMessage push = QDBusMessage::createMethodCall(QStringLiteral("com.quorvane.Quorvane"),
                                                       QStringLiteral("/com/quorvane/Quorvane/Push"),
                                                       QStringLiteral("com.quorvane.Quorvane.Push"),
                                                       QStringLiteral("DeliverRemoteNotification"));
    // Without this the bus could start the program when it is not running; the push is meant for a
    // running one.
    push.setAutoStartService(false);
    push << QString::fromUtf8(QJsonDocument(outbidPayload(*item)).toJson(QJsonDocument::Compact));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // True means the message was handed to the bus, not that the program received it. The rival's
    // bid stands even when this is false.
    const bool pushed = bus.isConnected() && bus.send(push);
    return {{QStringLiteral("itemID"), item->itemID}, {QStringLiteral("title"), item->title},
            {QStringLiteral("pushed"), pushed}};
}

} // namespace qv::demo
