#include "RZItemDetailServices.h"

#include "RZItemDetailViewController.h"

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <core/operations/RZCPurchasingManager.h>
#include <platform/Clock.h>

#include <QDesktopServices>

RZItemDetailServices::~RZItemDetailServices() = default;

std::shared_ptr<RZCPurchasingManager> RZItemDetailServices::makePurchasingManager()
{
    return RZCPurchasingManager::create(nullptr);
}

void RZItemDetailServices::showPlaceBidWindow(const std::shared_ptr<RZCPurchasingManager>& manager)
{
    MVLog("No bid panel to open for %@", manager && manager->item() ? manager->item()->itemID() : QString());
}

void RZItemDetailServices::closeExistingBinWindowForItemID(const QString&) {}

void RZItemDetailServices::showBinWindow(const std::shared_ptr<RZCPurchasingManager>& manager)
{
    MVLog("No buy-it-now panel to open for %@", manager && manager->item() ? manager->item()->itemID() : QString());
}

void RZItemDetailServices::openURL(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

RZItemDetailCoverIndicators::~RZItemDetailCoverIndicators() = default;

void RZItemDetailPaneCovers::showNoFavoritesInSelectedStageIndicator()
{
    if (m_pane)
        m_pane->showCoverViewWithImage(QStringLiteral("itemDetail-noItemsAvailable"),
                                       MVLocalizedString(QStringLiteral("No items available.")));
}

void RZItemDetailPaneCovers::showNoSearchResultsIndicator()
{
    if (m_pane)
        m_pane->showCoverViewWithImage(QStringLiteral("itemDetail-nothingFound"),
                                       MVLocalizedString(QStringLiteral("Sorry, no items found.")));
}

void RZItemDetailPaneCovers::showSearchingIndicator()
{
    if (m_pane)
        m_pane->showCoverViewWithImage(QStringLiteral("itemDetail-searching"), QStringLiteral(""));
}
