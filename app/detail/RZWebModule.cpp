/*
 * Reaches the web module through entry points looked up at the moment of use, and turns a failed
 * lookup into null, false or a log line so that callers carry on without web pages. The page view
 * builds on the same lookup. A page asked for through either load method waits in a single slot
 * until the event loop runs, then the pages are made and given it; later requests go straight to
 * them. While the made pages or the failure label exist, making is not tried again.
 */
#include "RZWebModule.h"

#include "RZCrossPromotePage.h"

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVWebModule.h>
#include <core/operations/RZCAuthorizeWebViewController.h>

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace RZWebModule {

RZItemDetailSecondaryView* makeDetailWebView(std::shared_ptr<RZItemDetailServices> services, QString* why)
{
    // The entry receives the address of this parameter, which is valid only during the call.
    const auto make = MV_WEB_MODULE_ENTRY(quorvaneMakeDetailWebView, why);
    return make ? make(&services) : nullptr;
}

bool showAuthorizationControllerForAccountID(const QString& accountID,
                                             const std::shared_ptr<RZCAuthorizeWebViewControllerDelegate>& delegate,
                                             QString* why)
{
    const auto show = MV_WEB_MODULE_ENTRY(quorvaneShowAuthorization, why);
    if (!show)
        return false;
    show(&accountID, &delegate);
    return true;
}

void runCrossPromoteSheetForWindow(QWidget* window)
{
    if (!RZCrossPromotePage::pageURL().isValid()) {
        MVLog("No promotion page set: no promotion window");
        return;
    }
    QString why;
    const auto run = MV_WEB_MODULE_ENTRY(quorvaneRunCrossPromoteSheet, &why);
    if (!run) {
        MVLog("The promotion page cannot be shown: %@", why);
        return;
    }
    run(window);
}

} // namespace RZWebModule

RZItemDetailPageView::RZItemDetailPageView(std::shared_ptr<RZItemDetailServices> services, QWidget* parent,
                                           PagesMaker maker)
    : QWidget(parent), m_services(std::move(services)), m_maker(std::move(maker))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

RZItemDetailPageView::~RZItemDetailPageView() = default;

RZItemDetailSecondaryView* RZItemDetailPageView::makePages()
{
    if (m_pages)
        return m_pages.get();
    if (m_failure)
        return nullptr;
    QString why;
    m_pages.reset(m_maker ? m_maker(&why) : RZWebModule::makeDetailWebView(m_services, &why));
    if (!m_pages) {
        MVLog("The detail pages cannot be shown: %@", why);
        m_failure = new QLabel(MVLocalizedString(QStringLiteral("Web pages cannot be shown: %1")).arg(why), this);
        m_failure->setObjectName(QStringLiteral("detailPagesFailure"));
        m_failure->setWordWrap(true);
        m_failure->setAlignment(Qt::AlignCenter);
        layout()->addWidget(m_failure);
        return nullptr;
    }
    // The layout makes this view the widget's parent, while m_pages owns the pages object. As a
    // member, m_pages is destroyed before the QWidget base deletes its remaining children.
    layout()->addWidget(m_pages->widget());
    return m_pages.get();
}

void RZItemDetailPageView::loadHTMLString(const QString& html, const QUrl& baseURL)
{
    load([html, baseURL](RZItemDetailSecondaryView& pages) { pages.loadHTMLString(html, baseURL); });
}

void RZItemDetailPageView::loadFileURL(const QUrl& fileURL, const QUrl& readAccessURL)
{
    load([fileURL, readAccessURL](RZItemDetailSecondaryView& pages) { pages.loadFileURL(fileURL, readAccessURL); });
}

void RZItemDetailPageView::load(std::function<void(RZItemDetailSecondaryView&)> page)
{
    if (m_pages) {
        page(*m_pages);
        return;
    }
    if (m_failure)
        return;
    // Only the last page asked for meanwhile is shown.
    const bool queued = bool(m_firstPage);
    // Asking for A, B and C before the event loop runs queues one call, for A, and leaves C in the
    // slot.
    m_firstPage = std::move(page);
    if (!queued)
        QMetaObject::invokeMethod(this, &RZItemDetailPageView::loadFirstPage, Qt::QueuedConnection);
}

void RZItemDetailPageView::loadFirstPage()
{
    // The slot is emptied before the pages are made, so a request arriving meanwhile queues a call
    // of its own.
    auto page = std::move(m_firstPage);
    m_firstPage = nullptr;
    if (!page)
        return;
    if (auto* pages = makePages())
        page(*pages);
}
