#pragma once

#include <core/operations/RZCAuthorizeWebViewController.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QDialog;
class QProgressBar;
class QWebEngineProfile;
class QWebEngineView;

// The sign-in window: eBay's consent page in a web view, run application-
// modal until the sign-in ends. Every navigation is decided by the core
// (RZCAuthorizeWebViewController), which also closes the window; the user
// closing it counts as a cancel. The core's main-thread completions (code
// exchange, GetUser) arrive while the modal loop runs.
//
// The page gets a password, so the view is kept tight: a fresh profile that
// keeps nothing (no disk cache, no cookies on disk), https only (plain http
// only to this machine), no downloads, no permissions, and no windows of its
// own: a page that wants one gets the address opened in the browser.
//
// Objects by name (tests, the demo): the dialog "AuthorizeWebView", its web
// view "webview", the spinner "progressSpinner". Main thread.
class RZAuthorizeWebViewController : public QObject,
                                     public RZCAuthorizeWebViewControllerProtocol,
                                     public std::enable_shared_from_this<RZAuthorizeWebViewController>
{
    Q_OBJECT
public:
    // Runs a whole sign-in; returns when the window's modal loop ended.
    static void showAuthorizationControllerForAccountID(
        const QString& accountID, const std::shared_ptr<RZCAuthorizeWebViewControllerDelegate>& delegate);

    RZAuthorizeWebViewController(const QString& accountID,
                                 const std::shared_ptr<RZCAuthorizeWebViewControllerDelegate>& delegate);
    ~RZAuthorizeWebViewController() override;

    // Shows the window and loads the consent page.
    void showWindow();
    void loadAuthorizeURL();
    // The modal loop; answers the code it ended with.
    int runModal();
    // Drops the window and its web profile now (main thread). The core's
    // finished operations may keep the controller for a while; its widgets
    // go when the sign-in is over.
    void releaseWindow();

    QDialog* window() const;
    QWebEngineView* webview() const;
    QProgressBar* progressSpinner() const;
    bool isSpinning() const { return m_spinning; }

    // Whether the view may show the address: https, or http to this machine
    // (and "about:blank").
    static bool isAllowedPageURL(const QUrl& url);

    // ---- RZCAuthorizeWebViewControllerProtocol ----
    QString accountID() const override { return m_accountID; }
    QString urlStateID() const override { return m_urlStateID; }
    std::shared_ptr<RZCAuthorizeWebViewControllerDelegate> delegate() const override { return m_delegate.lock(); }
    void setNetworkActivityIndicatorVisible(bool visible) override;
    void closeWindowAndStopModalWithCode(qint64 code) override;

    // The window closed by the user (close button, Escape).
    void windowWillClose();
    // A navigation of the main frame: the core decides. True: go on.
    bool decidePolicyForNavigation(const QUrl& url);

private:
    void windowDidLoad();

    QString m_accountID;
    QString m_urlStateID;
    std::weak_ptr<RZCAuthorizeWebViewControllerDelegate> m_delegate;
    QPointer<QDialog> m_window;
    QPointer<QWebEngineView> m_webview;
    QPointer<QProgressBar> m_spinner;
    QWebEngineProfile* m_profile = nullptr;
    bool m_spinning = false;
    bool m_closing = false;
};
