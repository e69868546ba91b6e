/*
 * Connects the detail pane to the application's purchasing manager, its bid and buy-it-now panels,
 * the desktop's browser and the covers drawn over the pane. The pane passes its manager back as
 * the core type to open a panel; the panels need the application's own class, so the pointer is
 * cast to that first. The covers turn a state of the item list into a picture name and a text for
 * the pane's cover view.
 */
#include "RZItemDetailServices.h"

#include "RZItemDetailViewController.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include "RZConfirmBinWindowController.h"
#include "RZPlaceBidWindowController.h"
#include "RZPurchasingManager.h"

#include <core/operations/RZCPurchasingManager.h>
#include <platform/Clock.h>

#include <QDesktopServices>

RZItemDetailServices::~RZItemDetailServices() = default;

std::shared_ptr<RZCPurchasingManager> RZItemDetailServices::makePurchasingManager()
{
    return RZPurchasingManager::create();
}

void RZItemDetailServices::showPlaceBidWindow(const std::shared_ptr<RZCPurchasingManager>& manager)
{
    // The panel takes a reference, so the cast has to succeed first. A null manager or one of
    // another class opens nothing and is logged, null with an empty class name.
    if (const auto application = std::dynamic_pointer_cast<RZPurchasingManager>(manager))
        RZPlaceBidWindowController::showWindowWithPurchasingManager(*application);
    else
        MVLog("No bid panel for a manager of class %@", manager ? manager->className() : QString());
}

void RZItemDetailServices::closeExistingBinWindowForItemID(const QString& itemID)
{
    RZConfirmBinWindowController::closeExistingWindowControllerForItemID(itemID);
}

void RZItemDetailServices::showBinWindow(const std::shared_ptr<RZCPurchasingManager>& manager)
{
    if (const auto application = std::dynamic_pointer_cast<RZPurchasingManager>(manager))
        RZConfirmBinWindowController::showWindowWithPurchasingManager(*application);
    else
        MVLog("No buy-it-now panel for a manager of class %@", manager ? manager->className() : QString());
}

void RZItemDetailServices::openURL(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

RZItemDetailCoverIndicators::~RZItemDetailCoverIndicators() = default;

void RZItemDetailPaneCovers::showNoFavoritesInSelectedStageIndicator()
{
    // Without a pane the call does nothing, so the covers can exist before setPane is called.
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

void RZItemDetailPaneCovers::showSearchFailedIndicator(const QString& message)
{
    // The message is put in after the translation lookup, so the key is the same for every
    // message.
    if (m_pane)
        m_pane->showCoverViewWithImage(QStringLiteral("itemDetail-nothingFound"),
                                       mvFormat(MVLocalizedString(QStringLiteral("The search failed: %@")), message));
}

void RZItemDetailPaneCovers::showNoSelectionIndicator()
{
    if (m_pane)
        m_pane->showCoverViewWithImage(QString(), MVLocalizedString(QStringLiteral("No item selected.")));
}

void RZItemDetailPaneCovers::showSearchingIndicator()
{
    if (m_pane)
        m_pane->showCoverViewWithImage(QStringLiteral("itemDetail-searching"), QStringLiteral(""));
}
