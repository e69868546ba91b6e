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

RZItemDetailPageView::RZItemDetailPageView(std::shared_ptr<RZItemDetailServices> services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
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
    m_pages.reset(RZWebModule::makeDetailWebView(m_services, &why));
    if (!m_pages) {
        MVLog("The detail pages cannot be shown: %@", why);
        m_failure = new QLabel(MVLocalizedString(QStringLiteral("Web pages cannot be shown: %1")).arg(why), this);
        m_failure->setObjectName(QStringLiteral("detailPagesFailure"));
        m_failure->setWordWrap(true);
        m_failure->setAlignment(Qt::AlignCenter);
        layout()->addWidget(m_failure);
        return nullptr;
    }
    layout()->addWidget(m_pages->widget());
    return m_pages.get();
}

void RZItemDetailPageView::loadHTMLString(const QString& html, const QUrl& baseURL)
{
    if (auto* pages = makePages())
        pages->loadHTMLString(html, baseURL);
}

void RZItemDetailPageView::loadFileURL(const QUrl& fileURL, const QUrl& readAccessURL)
{
    if (auto* pages = makePages())
        pages->loadFileURL(fileURL, readAccessURL);
}
