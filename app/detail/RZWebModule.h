#pragma once

#include "RZItemDetailSecondaryView.h"

#include <QPointer>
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

// The detail pane's place for its pages: the web module's view, made with the
// first page; a module that does not load leaves a line saying why.
class RZItemDetailPageView : public QWidget, public RZItemDetailSecondaryView
{
    Q_OBJECT
public:
    explicit RZItemDetailPageView(std::shared_ptr<RZItemDetailServices> services, QWidget* parent = nullptr);
    ~RZItemDetailPageView() override;

    QWidget* widget() override { return this; }
    void loadHTMLString(const QString& html, const QUrl& baseURL) override;
    void loadFileURL(const QUrl& fileURL, const QUrl& readAccessURL) override;

    // The module's view, once a page was loaded.
    RZItemDetailSecondaryView* pages() const { return m_pages.get(); }

private:
    RZItemDetailSecondaryView* makePages();

    std::shared_ptr<RZItemDetailServices> m_services;
    std::unique_ptr<RZItemDetailSecondaryView> m_pages;
    QPointer<QLabel> m_failure;
};
