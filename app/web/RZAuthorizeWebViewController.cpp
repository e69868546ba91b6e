/*
 * Shows one sign-in in a modal dialog and blocks the caller until it ends. The constructor builds
 * the dialog, view and profile, showWindow loads the consent address, runModal waits and
 * releaseWindow frees the widgets. While the loop runs, main-frame navigations at permitted
 * addresses go to the core for a decision. The window ends either by
 * closeWindowAndStopModalWithCode or by a close event that reaches windowWillClose. Both share
 * m_closing, so only the first sets the result, and both empty m_delegate, so a cancel is reported
 * at most once.
 */
#include "RZAuthorizeWebViewController.h"

#include <app/detail/RZBrowser.h>
#include "RZWebProfileGuard.h"

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/MainThread.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QProgressBar>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Ends like the close button: Escape and the title bar's button both come here.
class AuthorizeDialog : public QDialog
{
public:
    explicit AuthorizeDialog(RZAuthorizeWebViewController* owner) : m_owner(owner) {}
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_owner)
            m_owner->windowWillClose();
        event->accept();
    }

private:
    // Becomes null when the controller is destroyed. Its destructor may only queue this dialog for
    // deletion, so a close event can still arrive without an owner.
    QPointer<RZAuthorizeWebViewController> m_owner;
};

class AuthorizePage : public QWebEnginePage
{
public:
    AuthorizePage(QWebEngineProfile* profile, RZAuthorizeWebViewController* owner, QObject* parent)
        : QWebEnginePage(profile, parent), m_owner(owner)
    {
    }

protected:
    // The address test comes first and covers frames too, so the core is never asked about an
    // address the view may not show. Frames that pass it go ahead; only the main frame needs the
    // core's answer as well.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!RZAuthorizeWebViewController::isAllowedPageURL(url)) {
            // A sign-in address can carry its state or code in the query, so the query stays out
            // of the log.
            MVLog("Sign-in page refused: %@ (only https, or http to this computer)", url.toString(QUrl::RemoveQuery));
            return false;
        }
        if (!isMainFrame || !m_owner)
            return true;
        return m_owner->decidePolicyForNavigation(url);
    }

private:
    QPointer<RZAuthorizeWebViewController> m_owner;
};

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

void RZAuthorizeWebViewController::showAuthorizationControllerForAccountID(
    const QString& accountID, const std::shared_ptr<RZCAuthorizeWebViewControllerDelegate>& delegate)
{
    // Must be owned by a shared_ptr before anything loads: runModal and decidePolicyForNavigation
    // call shared_from_this, which throws on an object without such an owner.
    const auto controller = std::make_shared<RZAuthorizeWebViewController>(accountID, delegate);
    controller->showWindow();
    controller->runModal();
    controller->releaseWindow();
}

RZAuthorizeWebViewController::RZAuthorizeWebViewController(
    const QString& accountID, const std::shared_ptr<RZCAuthorizeWebViewControllerDelegate>& delegate)
    : m_accountID(accountID), m_delegate(delegate)
{
    // Only builds widgets. Nothing may load here, as shared_from_this does not work until the
    // constructor has returned.
    windowDidLoad();
}

RZAuthorizeWebViewController::~RZAuthorizeWebViewController()
{
    // The core's last completion may let go of the controller on a worker
    // thread, or after the application object is gone: then the widgets are
    // handed to the main thread, or left alone.
    if (!QCoreApplication::instance())
        return;
    if (qv::isMainThread()) {
        releaseWindow();
    } else {
        // Queued window first, so the main thread deletes the page along with the window before it
        // deletes the profile.
        if (m_window)
            m_window->deleteLater();
        if (m_profile)
            m_profile->deleteLater();
    }
}

// Deleting the dialog takes the view, page and spinner with it and clears their QPointers.
// m_profile is a raw pointer and is set to null by hand, because the destructor calls this again
// after a normal sign-in.
void RZAuthorizeWebViewController::releaseWindow()
{
    // The page goes before its profile.
    delete m_window.data();
    delete m_profile;
    m_profile = nullptr;
}

bool RZAuthorizeWebViewController::isAllowedPageURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http"))
        return isLoopbackHost(url.host());
    // Compared as a whole, so no other about: address passes.
    return url.toString() == QLatin1String("about:blank");
}

void RZAuthorizeWebViewController::windowDidLoad()
{
    // The dialog has no parent, so the controller has to delete it.
    auto* dialog = new AuthorizeDialog(this);
    m_window = dialog;
    dialog->setObjectName(QStringLiteral("AuthorizeWebView"));
    dialog->setWindowTitle(MVLocalizedString(QStringLiteral("Authorize")));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->resize(900, 700);

    // No storage name: off the record, nothing is written to disk.
    m_profile = new QWebEngineProfile;
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, m_profile,
                     [](QWebEngineDownloadRequest* download) {
                         MVLog("Sign-in page download refused: %@", download->url().toString(QUrl::RemoveQuery));
                         download->cancel();
                     });
    RZGuardWebProfile(m_profile);

    m_webview = new QWebEngineView(dialog);
    m_webview->setObjectName(QStringLiteral("webview"));
    // The view is the page's parent, which ties the page to the dialog's lifetime and lets
    // releaseWindow delete it ahead of the profile.
    auto* page = new AuthorizePage(m_profile, this, m_webview);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    QObject::connect(page, &QWebEnginePage::newWindowRequested, page, [](QWebEngineNewWindowRequest& request) {
        // Not in here: the browser shows it, outside the sign-in.
        RZOpenInBrowser(request.requestedUrl());
    });
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                         page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                     });
    // An empty title leaves the last one standing, at first the localized "Authorize".
    QObject::connect(page, &QWebEnginePage::titleChanged, dialog, [dialog](const QString& title) {
        if (!title.isEmpty())
            dialog->setWindowTitle(title);
    });
    QObject::connect(page, &QWebEnginePage::loadStarted, this, [this] { setNetworkActivityIndicatorVisible(true); });
    QObject::connect(page, &QWebEnginePage::loadFinished, this, [this] { setNetworkActivityIndicatorVisible(false); });
    m_webview->setPage(page);

    m_spinner = new QProgressBar(dialog);
    m_spinner->setObjectName(QStringLiteral("progressSpinner"));
    m_spinner->setRange(0, 1);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(80);
    m_spinner->setMaximumHeight(12);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(m_spinner);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_webview, 1);
}

void RZAuthorizeWebViewController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    // The state goes into the consent address, so it must exist before the load. It is made once
    // and kept, so a second showWindow loads with the same state.
    if (m_urlStateID.isEmpty())
        m_urlStateID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    loadAuthorizeURL();
}

void RZAuthorizeWebViewController::loadAuthorizeURL()
{
    const QUrl url(RZCAuthorizeWebViewController::authorizeURLWithState(m_urlStateID), QUrl::StrictMode);
    // A string without a scheme can still parse as a valid relative address, hence the second
    // test. On failure the window stays open and empty until it is closed.
    if (!url.isValid() || url.scheme().isEmpty()) {
        MVLog("No sign-in page: the consent address is not valid");
        return;
    }
    m_webview->load(url);
}

int RZAuthorizeWebViewController::runModal()
{
    // Once closing has begun, exec() would show the dialog again with nothing left to end it.
    // m_closing is never cleared, so a controller serves one sign-in only.
    if (!m_window || m_closing)
        return int(kRZCAuthorizeWindowCancelledCode);
    // exec() runs the event loop, so the core's completions arrive meanwhile.
    const std::shared_ptr<RZAuthorizeWebViewController> keep = shared_from_this();
    return m_window->exec();
}

// Turns the core's callback into a return value. The handler writes to locals by reference, so it
// has to be called before authorizationActionForNavigationAction returns. Exactly one answer
// counts: a single Allow gives true, no answer leaves calls at 0 and gives false, and two Allows
// give false as well.
bool RZAuthorizeWebViewController::decidePolicyForNavigation(const QUrl& url)
{
    bool allow = true;
    int calls = 0;
    RZCAuthorizeWebViewController::authorizationActionForNavigationAction(
        url, shared_from_this(), [&](RZCAuthorizeWebViewController::NavigationAction action) {
            ++calls;
            allow = action == RZCAuthorizeWebViewController::NavigationAction::Allow;
        });
    if (calls != 1)
        MVLog("The sign-in decision was given %li times", qint64(calls));
    return allow && calls == 1;
}

// A plain switch, not a count: load signals and protocol callers set the same state, and the last
// call wins.
void RZAuthorizeWebViewController::setNetworkActivityIndicatorVisible(bool visible)
{
    m_spinning = visible;
    if (m_spinner)
        m_spinner->setRange(0, visible ? 0 : 1); // 0..0 turns
}

void RZAuthorizeWebViewController::closeWindowAndStopModalWithCode(qint64 code)
{
    // Dropped even when the window is already gone, so that a close started here, or one that
    // follows it, is not reported as a cancel.
    m_delegate.reset();
    if (!m_window || m_closing)
        return;
    // Set before done() and close(): a close event they cause then finds no delegate and m_closing
    // true, and windowWillClose cannot replace the code with the cancelled one.
    m_closing = true;
    m_window->done(int(code));
    m_window->close();
}

void RZAuthorizeWebViewController::windowWillClose()
{
    if (const auto d = m_delegate.lock()) {
        // Emptied before the call so that a close from inside the callback does not report a
        // second cancel. The local d keeps the delegate alive meanwhile.
        m_delegate.reset();
        d->authorizeWebViewControllerDidCancel(this);
    }
    // Tested after the callback, since the delegate may have closed the window itself.
    if (m_window && !m_closing) {
        m_closing = true;
        m_window->done(int(kRZCAuthorizeWindowCancelledCode));
    }
}

QDialog* RZAuthorizeWebViewController::window() const
{
    return m_window.data();
}

QWebEngineView* RZAuthorizeWebViewController::webview() const
{
    return m_webview.data();
}

QProgressBar* RZAuthorizeWebViewController::progressSpinner() const
{
    return m_spinner.data();
}
