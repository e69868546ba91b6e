/*
 * Shows one configured web page in a modal dialog and returns when the dialog is closed. The
 * controller lives on the stack of runCrossPromoteSheetForWindow, so dialog, page and profile
 * exist only for that call. Both buttons and the dialog's close event lead to endModal, where
 * m_running lets only the first of them end the loop. The page class decides which navigations
 * stay in the window and which go to the browser.
 */
#include "RZCrossPromoteWindowController.h"

#include "RZWebProfileGuard.h"

#include <app/detail/RZBrowser.h>
#include <app/detail/RZCrossPromotePage.h>

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <functional>

namespace {

// Made on first use and kept for the life of the process. It is empty until setShownObserver fills
// it, and setting an empty function removes the observer again.
std::function<void(RZCrossPromoteWindowController*)>& shownObserver()
{
    static std::function<void(RZCrossPromoteWindowController*)> observer;
    return observer;
}

// Only the promotion page itself shows in the window; a link goes to the browser.
class PromotionPage : public QWebEnginePage
{
public:
    PromotionPage(QWebEngineProfile* profile, QUrl page, QObject* parent)
        : QWebEnginePage(profile, parent), m_page(std::move(page))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame || (type != NavigationTypeLinkClicked && url.adjusted(QUrl::RemoveFragment) ==
                                                                   m_page.adjusted(QUrl::RemoveFragment)))
            return true;
        if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted) {
            RZOpenInBrowser(url);
            return false;
        }
        // Redirects are accepted so that the configured address may forward to another one. What
        // remains, such as a typed load or a history step to a different address, is refused
        // without opening the browser.
        return type == NavigationTypeReload || type == NavigationTypeRedirect;
    }

private:
    QUrl m_page;
};

class PromotionDialog : public QDialog
{
public:
    explicit PromotionDialog(RZCrossPromoteWindowController* owner) : m_owner(owner) {}
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The close button ends the run like "Close", or the launch would wait.
        if (m_owner && m_owner->isRunning())
            m_owner->cancelAction();
        event->accept();
    }

private:
    QPointer<RZCrossPromoteWindowController> m_owner;
};

} // namespace

void RZCrossPromoteWindowController::setShownObserver(std::function<void(RZCrossPromoteWindowController*)> observer)
{
    shownObserver() = std::move(observer);
}

void RZCrossPromoteWindowController::runCrossPromoteSheetForWindow(QWidget*)
{
    if (RZCrossPromotePage::settingURL(kRZCrossPromotePageURLKey).isEmpty()) {
        MVLog("No promotion page set: no promotion window");
        return;
    }
    RZCrossPromoteWindowController controller;
    controller.run();
}

RZCrossPromoteWindowController::RZCrossPromoteWindowController() = default;

RZCrossPromoteWindowController::~RZCrossPromoteWindowController()
{
    delete m_window.data(); // the page before its profile
    delete m_profile;
}

void RZCrossPromoteWindowController::run()
{
    auto* dialog = new PromotionDialog(this);
    m_window = dialog;
    dialog->setObjectName(QStringLiteral("RZCrossPromoteWindowController"));
    dialog->setWindowTitle(MVLocalizedString(QStringLiteral("Quorvane on your phone")));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->resize(640, 520);
    m_profile = new QWebEngineProfile; // off the record
    RZGuardWebProfile(m_profile);
    m_webView = new QWebEngineView(dialog);
    m_webView->setObjectName(QStringLiteral("webView"));
    // The page keeps the address it may show, and windowDidLoad reads the same setting again for
    // the load. If the two differed in more than the fragment, the load would be refused.
    auto* page = new PromotionPage(m_profile, RZCrossPromotePage::settingURL(kRZCrossPromotePageURLKey), m_webView);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(page, &QWebEnginePage::newWindowRequested, page,
            [](QWebEngineNewWindowRequest& request) { RZOpenInBrowser(request.requestedUrl()); });
    m_webView->setPage(page);

    auto* store = new QPushButton(MVLocalizedString(QStringLiteral("App Store")), dialog);
    store->setObjectName(QStringLiteral("appStoreAction"));
    connect(store, &QPushButton::clicked, this, [this] { appStoreAction(); });
    auto* close = new QPushButton(MVLocalizedString(QStringLiteral("Close")), dialog);
    close->setObjectName(QStringLiteral("cancelAction"));
    // Enter presses "Close", not the button that opens the browser.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, [this] { cancelAction(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(store);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(m_webView, 1);
    layout->addLayout(buttons);

    windowDidLoad();
    // Must be set before the dialog can be closed, because endModal ignores calls while it is
    // false.
    m_running = true;
    dialog->show();
    // Queued, so it runs inside exec() and the observer meets a window that is up and running. The
    // observer is tested again because it may have been removed in between.
    if (shownObserver())
        QMetaObject::invokeMethod(this, [this] { if (shownObserver()) shownObserver()(this); }, Qt::QueuedConnection);
    dialog->exec();
    // Covers a loop that ended without endModal.
    m_running = false;
    dialog->hide();
}

void RZCrossPromoteWindowController::windowDidLoad()
{
    const QUrl page = RZCrossPromotePage::settingURL(kRZCrossPromotePageURLKey);
    if (m_webView && !page.isEmpty())
        m_webView->load(page);
}

void RZCrossPromoteWindowController::endModal()
{
    if (!m_running)
        return;
    // Cleared before done(): if that sends a close event, closeEvent sees isRunning() false and
    // does not come back here.
    m_running = false;
    if (m_window)
        m_window->done(0);
}

void RZCrossPromoteWindowController::cancelAction()
{
    endModal();
}

void RZCrossPromoteWindowController::appStoreAction()
{
    // Ends the loop before the browser comes up. exec() returns only after this handler has
    // finished, so the controller on the stack is still alive for the lines below. With no store
    // address the button just closes the window.
    endModal();
    const QUrl store = RZCrossPromotePage::settingURL(kRZCrossPromoteStoreURLKey);
    if (!store.isEmpty())
        RZOpenInBrowser(store);
}

QDialog* RZCrossPromoteWindowController::window() const
{
    return m_window.data();
}

QWebEngineView* RZCrossPromoteWindowController::webView() const
{
    return m_webView.data();
}
