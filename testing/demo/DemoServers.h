#pragma once

#include "DemoCatalog.h"

#include <testing/FakeCloudServer.h>
#include <testing/FakeHttpServer.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace qv::demo {

using qv::test::CloudRequest;
using qv::test::FakeCloudServer;
using qv::test::FakeHttpServer;
using qv::test::FakeRequest;
using qv::test::FakeResponse;

// Paths on the eBay server.
inline const QByteArray kDemoTradingPath = "/ws/api.dll";
inline const QByteArray kDemoShoppingPath = "/shopping";
inline const QByteArray kDemoFindingPath = "/services/search/FindingService/v1";
inline const QByteArray kDemoAuthorizePath = "/oauth2/authorize";
inline const QByteArray kDemoTokenPath = "/identity/v1/oauth2/token";
inline const QByteArray kDemoPicturesPath = "/pictures/";
// The control path: the requests received so far, as JSON.
inline const QByteArray kDemoRequestsPath = "/demo/requests";
// The control path that delays a call's answers: "?call=<name>&ms=<n>"
// (0: no delay again), for a road with a slow route.
inline const QByteArray kDemoDelayPath = "/demo/delay";
// The control path that makes the rival outbid the demo user now:
// {"itemID", "title", "pushed"} (an empty itemID when it leads no auction).
inline const QByteArray kDemoOutbidPath = "/demo/outbid";
// The control path that takes the demo's network away and brings it back:
// "?reachable=0" closes the listener the program watches for reachability,
// "?reachable=1" opens it again on the same port; {"reachable": bool}.
inline const QByteArray kDemoNetworkPath = "/demo/network";

// The port the program watches to know it is online: a loopback listener
// that takes connections and closes them. Closed, connections to it are
// refused, as to a host out of reach, while the eBay server goes on
// answering (so a request sent while offline would still be seen).
class DemoNetworkLink
{
public:
    DemoNetworkLink() = default;
    ~DemoNetworkLink() { close(); }
    DemoNetworkLink(const DemoNetworkLink&) = delete;
    DemoNetworkLink& operator=(const DemoNetworkLink&) = delete;

    // On the port it had before, or a free one the first time.
    bool open();
    void close();
    bool isOpen() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }

private:
    void acceptLoop(int fd, int wakeFd);

    int m_fd = -1;
    int m_wakeFd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// The demo's loopback servers in one object: the eBay services with the
// OAuth pages and pictures (plain HTTP), the suggestion service (HTTPS with
// a certificate made at start) and the cloud server. Each on 127.0.0.1 and
// a free port. State (bids, the watch list, issued tokens) lives as long as
// the object.
class DemoServers
{
public:
    DemoServers();
    ~DemoServers();
    DemoServers(const DemoServers&) = delete;
    DemoServers& operator=(const DemoServers&) = delete;

    bool start(QString* why = nullptr);
    void stop();

    quint16 ebayPort() const { return m_ebay.port(); }
    quint16 suggestionsPort() const { return m_suggestions.port(); }
    quint16 cloudPort() const { return m_cloud->port(); }
    quint16 reachabilityPort() const { return m_link.port(); }
    // Opens or closes the watched listener (kDemoNetworkPath); false when it
    // could not open again. Any thread.
    bool setReachable(bool reachable);
    bool isReachable() const;
    QString ebayBaseURL() const { return m_ebay.baseUrl(); }
    // The suggestion server's certificate (PEM), to trust for its https.
    QByteArray suggestionsCertificate() const { return m_certificatePem; }
    // The cloud server's request-signing key.
    QByteArray cloudSigningKey() const { return m_signingKey; }

    // The one line the program prints: ports ("reachability" the watched
    // one), certificate and key.
    QByteArray portsJSONLine() const;
    // Every request so far, in the order received: {"seq", "service",
    // "call", "method", "path"} and for some calls "itemID"/"maxBid".
    QJsonArray requestLog() const;
    FakeCloudServer& cloud() { return *m_cloud; }
    const DemoCatalog& catalog() const { return m_catalog; }

    // The rival outbids the demo user on the first-ending auction it leads,
    // and the cloud relays the outbid push to the program on the session
    // bus, as the real relay would. Any thread.
    QJsonObject outbidDemoUser();
    // The push as the cloud relays it for an outbid on the item.
    static QJsonObject outbidPayload(const DemoItem& item);

private:
    void addEbayRoutes();
    void log(const QString& service, const QString& call, const FakeRequest& request, QJsonObject extra = {});
    FakeResponse trading(const FakeRequest& request);
    FakeResponse shopping(const FakeRequest& request);
    FakeResponse finding(const FakeRequest& request);
    FakeResponse authorizePage(const FakeRequest& request);
    FakeResponse token(const FakeRequest& request);
    FakeResponse picture(const FakeRequest& request);
    QString pictureBase() const;
    FakeResponse delayed(const QString& call, FakeResponse response) const;

    DemoCatalog m_catalog;
    DemoState m_state;
    FakeHttpServer m_ebay;
    FakeHttpServer m_suggestions;
    QByteArray m_signingKey;
    std::unique_ptr<FakeCloudServer> m_cloud;
    mutable std::mutex m_linkMutex;
    DemoNetworkLink m_link;
    QByteArray m_certificatePem;

    mutable std::mutex m_logMutex;
    QJsonArray m_log;
    QSet<QString> m_codes;  // authorization codes issued by the consent page
    QSet<QString> m_tokens; // access tokens issued
    QHash<QString, int> m_delays; // call name -> milliseconds
    int m_issued = 0;
};

} // namespace qv::demo
