/*
 * Shows an item's HTML in a Qt WebEngine view that goes only where the program itself sends it.
 * RZItemDetailWebView builds profile, view and page on the first load and grants the page an
 * allowance before each load; RZItemDetailWebPage spends it on the main-frame navigation that
 * follows and refuses the rest. Clicked links, including those asking for a new window, leave
 * through openClickedLink and the opener, by default the services' openURL.
 */
#include "RZItemDetailWebView.h"

#include "RZItemDetailServices.h"
#include "RZWebProfileGuard.h"

#include <MVKit/MVLog.h>

#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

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
    // Refuses every navigation, so the window never shows anything; a clicked link's URL is passed
    // on first. deleteLater is needed because the engine is still inside a call on this object.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override
    {
        if (type == NavigationTypeLinkClicked)
            m_open(url);
        deleteLater();
        return false;
    }

private:
    std::function<void(const QUrl&)> m_open;
};

// Applied to both the profile's and the page's settings; a value set on the page overrides the
// profile's.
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
    if (isWebLink(url)) {
        if (m_opener)
            m_opener(url);
    } else {
        MVLog("Did not open a link of the detail page: %@", url.toDisplayString());
    }
}

// Clicks are tested first, so they never use up an allowance. With one allowance, the program's
// own load takes it from 1 to 0, and a second typed navigation is refused. Subframe navigations
// are refused even while an allowance is left.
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

// The catcher is a child of this page, so the captured pointer stays valid for as long as the
// catcher exists.
QWebEnginePage* RZItemDetailWebPage::createWindow(WebWindowType)
{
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
    // The profile was created before the view, and QObject deletes children in creation order, so
    // left to the parents the profile would go while the page still uses it.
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
    lockDown(m_profile->settings());
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("detailWebEngineView"));
    // Looks m_opener up at each click, so setOpener also takes effect after the page exists.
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
    // The limit is compared with UTF-8 bytes, not characters: "é" counts as 2.
    const QByteArray bytes = html.toUtf8();
    if (bytes.size() <= kLargestInlinePage) {
        m_page->allowOwnLoad();
        m_page->setHtml(html, baseURL);
        return;
    }
    if (!m_largePages) {
        m_largePages = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quorvane-page-XXXXXX"));
        QFile::setPermissions(m_largePages->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString path = m_largePages->filePath(QStringLiteral("page.html"));
    QFile file(path);
    // A failure returns before an allowance is granted, so none is left over for a later
    // navigation.
    if (!m_largePages->isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes) != bytes.size()) {
        MVLog("Could not write a large detail page to %@: %@", path, file.errorString());
        return;
    }
    // Closing flushes buffered data; the engine must find the whole file when it loads it.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_page->allowOwnLoad();
    m_page->load(QUrl::fromLocalFile(path));
}

void RZItemDetailWebView::loadFileURL(const QUrl& fileURL, const QUrl&)
{
    // The page sits in the picture folder and may show its files.
    engineView();
    m_page->allowOwnLoad();
    m_page->load(fileURL);
}
