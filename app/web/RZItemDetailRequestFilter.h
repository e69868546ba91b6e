#pragma once

#include <app/detail/RZDetailPageServers.h>

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <atomic>

// What the detail pane's pages may fetch. Descriptions are the sellers'
// HTML, and the page's origin is the program's own (qrc:), so the engine's
// own rule for local pages does not hold them back: this filter does.
//
// Passed: the program's own resources (qrc:, data:), the pane's large-page
// scheme, files inside the one folder a file page was given (the picture
// cache of the Images tab), and images over http or https, which show the
// seller's pictures. Refused: every other resource from outside
// (stylesheets, fonts, media, scripts, prefetch and preload, pings, sockets,
// frames, main-frame loads), and any request to "localhost" or to a literal
// loopback, private, link-local, multicast or unspecified address, so a
// description cannot reach the user's router or local services. Host names
// are not resolved here. Loopback servers of the program's own (the demo's,
// a test's) are let through by port; in a loopback-only session (the demo)
// every other host is refused too.
class RZItemDetailRequestFilter : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // The folder whose files a file page may show; empty: none. Main thread.
    void setLocalFolder(const QString& folder) { m_localFolder = folder; }
    QString localFolder() const { return m_localFolder; }
    // Requests refused so far (for the log and tests).
    int refusedCount() const { return m_refused.load(); }

    static bool allows(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type, const QString& localFolder);
    // "localhost" or a literal address that is not a public one.
    static bool isLocalNetworkHost(const QString& host);

    // Lets http(s) images from 127.0.0.1:port through; for the program's own
    // loopback servers only (the demo's, a test's). Main thread.
    static void allowLoopbackServer(quint16 port) { RZDetailPageServers::allow(port); }
    static void forgetLoopbackServers() { RZDetailPageServers::forget(); }

    // The scheme of pages too large to hand over inline.
    static inline const QByteArray PageScheme = "quorvane-detail";

private:
    QString m_localFolder;
    std::atomic<int> m_refused{0};
};
