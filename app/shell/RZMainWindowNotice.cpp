/*
 * Works out why the main window may have nothing to show and presents that reason as a coloured
 * bar, with a sign-in button where that helps. The answers come from a set of replaceable
 * functions; refresh() asks them in a fixed order, stores the first failing one as the reason and
 * sets text, button and visibility from it. Notifications about accounts, reachability and loaded
 * secrets call refresh() again, and so does setting new sources.
 */
#include "RZMainWindowNotice.h"

#include "RZAppDelegate.h"

#include <MVKit/MVLocalization.h>
#include <app/detail/RZPreferencesWindowController.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCCredentialsManagerProtocol.h>
#include <platform/MainThread.h>
#include <platform/SecretSettings.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

} // namespace

RZMainWindowNotice::Sources RZMainWindowNotice::delegateSources()
{
    Sources sources;
    // Without a delegate the answer is true and the bar stays quiet. With one, a missing
    // credentials manager or an empty app ID both count as having no keys.
    sources.hasCredentials = [] {
        // The credentials' key comes from the keychain, which may still wait
        // on its unlock prompt: nothing is said until it is in.
        if (qv::SecretSettings::isLoading())
            return true;
        const auto delegate = RZCAppDelegate();
        const auto credentials = delegate ? delegate->credentialsManager() : nullptr;
        return !delegate || (credentials && !credentials->appID().isEmpty());
    };
    sources.isOnline = [] {
        const auto delegate = RZCAppDelegate();
        return !delegate || delegate->isOnline();
    };
    sources.isSignedIn = [] {
        const auto delegate = RZCAppDelegate();
        // A delegate without an account manager counts as not signed in, whereas a manager that is
        // still loading counts as signed in.
        const auto accounts = delegate ? delegate->accountManager() : nullptr;
        // Accounts still on their way from the keychain are no reason to sign in.
        return !delegate || (accounts && (!accounts->accountsLoaded() || accounts->isSignedIn()));
    };
    // Straight to eBay's sign-in, as the Accounts pane's Add… does; the new
    // account is listed there when the pane is next opened.
    sources.signIn = [] { RZPreferencesWindowController::sharedPreferencesWindowController()->addAccount(); };
    return sources;
}

RZMainWindowNotice::RZMainWindowNotice(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("mainWindowNotice"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // The bar borrows the tooltip colours of the current palette, so it stands out from the window
    // without fixed colour values.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    setPalette(palette);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 6, 4);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("mainWindowNoticeText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text, 1);
    m_signIn = new QPushButton(tr("Sign In\u2026"), this);
    m_signIn->setObjectName(QStringLiteral("mainWindowNoticeSignIn"));
    layout->addWidget(m_signIn);
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        if (m_sources.signIn)
            m_sources.signIn();
    });
    // The bar starts hidden and with no sources; it can first appear through a refresh after
    // setSources().
    hide();

    auto& center = qv::NotificationCenter::defaultCenter();
    const auto again = [this](const qv::Notification&) { refresh(); };
    m_observations.push_back(center.observe(kRZCAccountsDidChangeNotification, nullptr, again));
    m_observations.push_back(center.observe(kRZNetworkReachabilityChangedNotification, nullptr, again));
    // This notice is handed over to the main thread before any widget is touched. The weak pointer
    // is tested there, not at posting time, because the bar may be destroyed in between.
    m_observations.push_back(center.observe(qv::SecretSettings::DidLoadNotification, nullptr,
                                            [guard = QPointer<RZMainWindowNotice>(this)](const qv::Notification&) {
                                                qv::runOnMainThread(
                                                    [guard] {
                                                        if (guard)
                                                            guard->refresh();
                                                    },
                                                    false);
                                            }));
}

RZMainWindowNotice::~RZMainWindowNotice() = default;

void RZMainWindowNotice::setSources(Sources sources)
{
    m_sources = std::move(sources);
    refresh();
}

void RZMainWindowNotice::refresh()
{
    // The order decides which message wins. With keys present, no connection and no account, the
    // reason is Offline: isSignedIn is not asked, and the button stays hidden because signing in
    // would need the connection first.
    const auto holds = [](const std::function<bool()>& source) { return !source || source(); };
    if (!holds(m_sources.hasCredentials))
        m_reason = Reason::NoCredentials;
    else if (!holds(m_sources.isOnline))
        m_reason = Reason::Offline;
    else if (!holds(m_sources.isSignedIn))
        m_reason = Reason::NotSignedIn;
    else
        m_reason = Reason::None;

    switch (m_reason) {
    case Reason::NoCredentials:
        m_text->setText(tr("Quorvane has no eBay keys, so it cannot search or fetch your lists. To try it with a "
                           "made-up eBay, start the demo with \u201cquorvane --demo\u201d (Help > Try the Demo\u2026). "
                           "Install your own keys with \u201cquorvane --set-credentials\u201d; \u201cquorvane --help\u201d "
                           "tells where their form is described."));
        break;
    case Reason::Offline:
        m_text->setText(tr("You are offline. Searches and your eBay lists are refreshed when the connection is back."));
        break;
    case Reason::NotSignedIn:
        m_text->setText(tr("No eBay account is signed in yet: your watch list, bids and purchases appear once "
                           "you sign in."));
        break;
    case Reason::None:
        m_text->clear();
        break;
    }
    // The button needs both the right reason and a sign-in function; without the function the text
    // is shown alone.
    m_signIn->setVisible(m_reason == Reason::NotSignedIn && m_sources.signIn);
    setVisible(m_reason != Reason::None);
}

QString RZMainWindowNotice::text() const
{
    return m_text->text();
}
