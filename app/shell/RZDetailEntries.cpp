#include "RZDetailEntries.h"

#include "RZMainMenuController.h"
#include "RZRemoteNotificationAdapter.h"

#include <app/detail/RZConfirmBinWindowController.h>
#include <app/detail/RZPlaceBidWindowController.h>
#include <app/detail/RZPreferencesWindowController.h>
#include <app/detail/RZPurchasingManager.h>

namespace {

class RZOpenPanelsOfDetail : public RZOpenPurchasePanels
{
public:
    QWidget* placeBidWindowForItemID(const QString& itemID) override
    {
        RZPlaceBidWindowController* panel = RZPlaceBidWindowController::existingWindowControllerWithItemID(itemID);
        return panel ? panel->window() : nullptr;
    }
    void refreshPlaceBidPanelForItemID(const QString& itemID) override
    {
        if (RZPlaceBidWindowController* panel = RZPlaceBidWindowController::existingWindowControllerWithItemID(itemID))
            panel->updateButtonClicked();
    }
    QWidget* buyItNowWindowForItemID(const QString& itemID) override
    {
        RZConfirmBinWindowController* panel = RZConfirmBinWindowController::existingWindowControllerWithItemID(itemID);
        return panel ? panel->window() : nullptr;
    }
};

} // namespace

void RZInstallDetailEntries()
{
    RZMainMenuController::setPreferencesOpener([](QObject* sender) {
        RZPreferencesWindowController::sharedPreferencesWindowController()->showWindow(sender);
    });
    RZPurchasingManager::setSignInHandler([](RZPurchasingManager*) {
        auto* preferences = RZPreferencesWindowController::sharedPreferencesWindowController();
        preferences->showWindow(nullptr);
        preferences->selectAccountsToolbarItem();
    });
    RZOpenPurchasePanels::install(std::make_shared<RZOpenPanelsOfDetail>());
}
