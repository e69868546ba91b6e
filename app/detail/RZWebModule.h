#pragma once

#include "RZItemDetailSecondaryView.h"

#include <QPointer>
#include <functional>
#include <QWidget>
#include <memory>

class QLabel;
class QUrl;
class RZCAuthorizeWebViewControllerDelegate;
class RZItemDetailServices;

// The program's windows and views of the web module (MVWebModule), loaded
// with the first page. Main thread.
namespace RZWebModule {

// The detail pane's page view (RZItemDetailWebView); null with why.
RZItemDetailSecondaryView* makeDetailWebView(std::shared_ptr<RZItemDetailServices> services, QString* why);
// A whole sign-in in its window (RZAuthorizeWebViewController); false with
// why when there is no window to show.
bool showAuthorizationControllerForAccountID(const QString& accountID,
                                             const std::shared_ptr<RZCAuthorizeWebViewControllerDelegate>& delegate,
                                             QString* why);
// The maker's promotion window (RZCrossPromoteWindowController), when the
// settings name a page; no page loads no module.
void runCrossPromoteSheetForWindow(QWidget* window);

} // namespace RZWebModule

// The detail pane's place for its pages: the web module's view, made for the
// first page; a module that does not load leaves a line saying why.
// The web view draws through the graphics stack, and the first such view in
// a window makes the toolkit replace the window's native window. The first
// page is often asked for inside an input event (the click that selects an
// item), whose delivery goes on using that native window afterwards; so the
// view is made, and given the last page asked for, from the event loop just
// after. Later pages load at once.
class RZItemDetailPageView : public QWidget, public RZItemDetailSecondaryView
{
    Q_OBJECT
public:
    // Makes the pages (null with why); the web module's view by default.
    using PagesMaker = std::function<RZItemDetailSecondaryView*(QString* why)>;

    explicit RZItemDetailPageView(std::shared_ptr<RZItemDetailServices> services, QWidget* parent = nullptr,
                                  PagesMaker maker = {});
    ~RZItemDetailPageView() override;

    QWidget* widget() override { return this; }
    void loadHTMLString(const QString& html, const QUrl& baseURL) override;
    void loadFileURL(const QUrl& fileURL, const QUrl& readAccessURL) override;

    // The module's view, once a page was loaded.
    RZItemDetailSecondaryView* pages() const { return m_pages.get(); }

    // A first page waits for the pages to be made.
    bool firstPageWaiting() const { return bool(m_firstPage); }

private:
    RZItemDetailSecondaryView* makePages();
    void load(std::function<void(RZItemDetailSecondaryView&)> page);
    void loadFirstPage();

    std::shared_ptr<RZItemDetailServices> m_services;
    PagesMaker m_maker;
    std::unique_ptr<RZItemDetailSecondaryView> m_pages;
    QPointer<QLabel> m_failure;
    std::function<void(RZItemDetailSecondaryView&)> m_firstPage;
};
