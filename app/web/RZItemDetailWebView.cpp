/*
 * Shows item pages in a web view where scripts are off and the page cannot navigate by itself. The
 * engine parts are built on the first load. Each load sets the filter's folder, then calls
 * allowOwnLoad, then starts; acceptNavigationRequest uses up that allowance and refuses other
 * navigations. Clicked links leave through the opener, whether they aim at this page or at a new
 * window. HTML too large for setHtml is served from memory under a scheme of its own.
 */
#include "RZItemDetailWebView.h"

#include "RZItemDetailRequestFilter.h"
#include <app/detail/RZItemDetailServices.h>
#include "RZWebProfileGuard.h"

#include <MVKit/MVLog.h>

#include <QBuffer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

// Serves the one large page the pane shows, from memory. Each page gets a
// URL of its own, so a new page is never taken for the last one.
class RZItemDetailPageSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Replaces the page held so far, whose address then fails in requestStarted. The serial is
    // raised first, so the addresses run /page-1.html, /page-2.html and on.
    QUrl setPage(const QByteArray& html)
    {
        m_page = html;
        QUrl url;
        url.setScheme(QString::fromLatin1(RZItemDetailRequestFilter::PageScheme));
        url.setPath(QStringLiteral("/page-%1.html").arg(++m_serial));
        m_url = url;
        return url;
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        if (job->requestUrl() != m_url || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job owns the buffer, which must stay readable until the reply has been sent. The
        // buffer has its own QByteArray, so a later setPage does not change a reply under way.
        auto* body = new QBuffer(job);
        body->setData(m_page);
        body->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", body);
    }

private:
    QByteArray m_page;
    QUrl m_url;
    quint64 m_serial = 0;
};

void RZItemDetailWebView::registerPageScheme()
{
    // An empty name means the scheme is not registered yet, so a repeated call does nothing.
    if (QWebEngineUrlScheme::schemeByName(RZItemDetailRequestFilter::PageScheme).name().isEmpty()) {
        // No local access: a page of this scheme cannot reach file: at all.
        QWebEngineUrlScheme scheme(RZItemDetailRequestFilter::PageScheme);
        // Path syntax has no host or port, which fits the addresses setPage builds from a scheme
        // and a path alone.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::Flags());
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

namespace {

// The engine takes schemes only before it starts, so this runs as the
// program loads, before any application object.
void registerPageSchemeAtLoad()
{
    RZItemDetailWebView::registerPageScheme();
}
Q_CONSTRUCTOR_FUNCTION(registerPageSchemeAtLoad)

// Catches the first navigation of a window a link asked for, and closes.
class NewWindowCatcher : public QWebEnginePage
{
public:
    NewWindowCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> open, QObject* parent)
        : QWebEnginePage(profile, parent), m_open(std::move(open))
    {
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override
    {
        if (type == NavigationTypeLinkClicked)
            m_open(url);
        // The engine is still calling into this object, so it can only be deleted later. A catcher
        // that never gets a navigation goes with its parent page.
        deleteLater();
        return false;
    }

private:
    std::function<void(const QUrl&)> m_open;
};

// Used on the profile and again on the page. Pages start from the profile's settings, so a
// NewWindowCatcher on the same profile inherits these too.
void lockDown(QWebEngineSettings* settings)
{
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
}

} // namespace

RZItemDetailWebPage::RZItemDetailWebPage(QWebEngineProfile* profile, Opener opener, QObject* parent)
    : QWebEnginePage(profile, parent), m_opener(std::move(opener))
{
    lockDown(settings());
}

bool RZItemDetailWebPage::isWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void RZItemDetailWebPage::openClickedLink(const QUrl& url)
{
    // Both ways a link can be clicked end here, so this test alone keeps addresses such as mailto:
    // or file: from the opener.
    if (isWebLink(url)) {
        if (m_opener)
            m_opener(url);
    } else {
        MVLog("Did not open a link of the detail page: %@", url.toDisplayString());
    }
}

// A clicked link is counted as refused even when the opener takes it, because the page itself does
// not move. Otherwise only a typed main-frame navigation with an allowance left goes on, and it
// uses that allowance up; frames, redirects and reloads are refused.
bool RZItemDetailWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked) {
        openClickedLink(url);
        ++m_refused;
        return false;
    }
    if (isMainFrame && m_allowedLoads > 0 && type == NavigationTypeTyped) {
        --m_allowedLoads;
        return true;
    }
    ++m_refused;
    MVLogDebug("Refused a navigation of the detail page (%ld): %@", qint64(type), url.toDisplayString());
    return false;
}

QWebEnginePage* RZItemDetailWebPage::createWindow(WebWindowType)
{
    // The catcher is a child of this page, so the captured pointer does not outlive it.
    return new NewWindowCatcher(profile(), [this](const QUrl& url) { openClickedLink(url); }, this);
}

RZItemDetailWebView::RZItemDetailWebView(std::shared_ptr<RZItemDetailServices> services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_opener = [this](const QUrl& url) {
        if (m_services)
            m_services->openURL(url);
    };
}

RZItemDetailWebView::~RZItemDetailWebView()
{
    // The page goes before its profile.
    if (m_view)
        m_view->setPage(nullptr);
    // Needed because a QObject deletes its children in the order they were added: the profile was
    // created before the view and would go while the page still used it.
    delete m_page;
}

QWebEngineView* RZItemDetailWebView::engineView()
{
    if (m_view)
        return m_view;
    // Off the record: nothing a listing page sets is kept.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    RZGuardWebProfile(m_profile);
    // Replaces a guard's interceptor; the filter keeps a loopback-only
    // session's rule itself.
    m_filter = new RZItemDetailRequestFilter(m_profile);
    m_profile->setUrlRequestInterceptor(m_filter);
    m_largePages = new RZItemDetailPageSchemeHandler(m_profile);
    m_profile->installUrlSchemeHandler(RZItemDetailRequestFilter::PageScheme, m_largePages);
    lockDown(m_profile->settings());
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("detailWebEngineView"));
    // Reads m_opener at the time of the click, so setOpener also works after the view exists. The
    // opener must be callable, as it is not tested here.
    m_page = new RZItemDetailWebPage(m_profile, [this](const QUrl& url) { m_opener(url); }, m_view);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    layout()->addWidget(m_view);
    return m_view;
}

void RZItemDetailWebView::setOpener(RZItemDetailWebPage::Opener opener)
{
    m_opener = std::move(opener);
}

void RZItemDetailWebView::loadHTMLString(const QString& html, const QUrl& baseURL)
{
    engineView();
    // Takes away the folder an earlier file page was given, before the new page can ask for
    // anything.
    m_filter->setLocalFolder(QString());
    const QByteArray bytes = html.toUtf8();
    m_page->allowOwnLoad();
    // Measured in UTF-8 bytes, not characters. setHtml passes the text on as a data: URL, which
    // the engine limits in size, so a page above the limit is loaded by address instead.
    if (bytes.size() <= kLargestInlinePage) {
        m_page->setHtml(html, baseURL);
        return;
    }
    // baseURL is not used on this path; relative addresses resolve against the page's own scheme
    // address.
    m_page->load(m_largePages->setPage(bytes));
}

void RZItemDetailWebView::loadFileURL(const QUrl& fileURL, const QUrl& readAccessURL)
{
    // The page sits in the picture folder and may show its files, no others.
    engineView();
    // A readAccessURL that is not a local file leaves the folder empty, and the filter then
    // refuses all file: requests.
    m_filter->setLocalFolder(readAccessURL.isLocalFile() ? readAccessURL.toLocalFile() : QString());
    m_page->allowOwnLoad();
    // The filter judges this request as well, so fileURL has to lie inside the folder set above.
    m_page->load(fileURL);
}
