#pragma once

#include <app/detail/RZItemDetailSecondaryView.h>

#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>

class QWebEngineProfile;
class RZItemDetailRequestFilter;
class RZItemDetailServices;
class RZItemDetailPageSchemeHandler;

// The page of the detail pane's web view. Listing HTML comes from sellers,
// so the page runs no scripts or plugins, and navigates only where the pane
// loads it: each load the pane starts allows one main-frame navigation;
// everything else (links, forms, redirects, meta refreshes, new windows) is
// refused. A clicked http or https link goes to the opener (the browser);
// other schemes are only logged.
class RZItemDetailWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl&)>;
    RZItemDetailWebPage(QWebEngineProfile* profile, Opener opener, QObject* parent = nullptr);

    // Allows the navigation of one load the pane is about to start.
    void allowOwnLoad() { m_allowedLoads = 1; }
    // What the page refused, for the log and for tests.
    int refusedNavigations() const { return m_refused; }

    static bool isWebLink(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void openClickedLink(const QUrl& url);

    Opener m_opener;
    int m_allowedLoads = 0;
    int m_refused = 0;
};

// The Description, Details and Images pages: a web view with its own
// off-the-record profile and no context menu, made when the first page is
// loaded (a pane that never shows an item starts no web engine). What the
// pages fetch passes the pane's request filter (RZItemDetailRequestFilter).
// Pages above the engine's limit for inline HTML (2 MB) are served from
// memory by the pane's own URL scheme, never from a file, so they reach no
// local file either.
class RZItemDetailWebView : public QWidget, public RZItemDetailSecondaryView
{
    Q_OBJECT
public:
    explicit RZItemDetailWebView(std::shared_ptr<RZItemDetailServices> services, QWidget* parent = nullptr);
    ~RZItemDetailWebView() override;

    QWidget* widget() override { return this; }
    void loadHTMLString(const QString& html, const QUrl& baseURL) override;
    void loadFileURL(const QUrl& fileURL, const QUrl& readAccessURL) override;

    // The engine's view, made on first use.
    QWebEngineView* engineView();
    bool hasEngineView() const { return m_view != nullptr; }
    RZItemDetailWebPage* detailPage() { return engineView(), m_page; }
    // For tests: where clicked links go (default: the services' opener).
    void setOpener(RZItemDetailWebPage::Opener opener);

    RZItemDetailRequestFilter* requestFilter() { return engineView(), m_filter; }

    static constexpr qsizetype kLargestInlinePage = 2 * 1024 * 1024 - 1024;
    // Registers the large pages' scheme with the web engine; done before
    // the application object exists (at program load).
    static void registerPageScheme();

private:
    std::shared_ptr<RZItemDetailServices> m_services;
    QWebEngineView* m_view = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    RZItemDetailWebPage* m_page = nullptr;
    RZItemDetailWebPage::Opener m_opener;
    RZItemDetailRequestFilter* m_filter = nullptr;       // owned by the profile
    RZItemDetailPageSchemeHandler* m_largePages = nullptr; // owned by the profile
};
