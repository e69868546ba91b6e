/*
 * Builds the tool bar controller, the menu controller and the keyword suggestions for one main
 * window and ties them to each other and to the application delegate. The tool bar comes first,
 * since the menus take it as a target and its search field serves both the menus' saved-search
 * action and the suggestions. The providers look the delegate up through a weak pointer at every
 * call, so they see a source list or detail pane that appears later and answer null or false once
 * the delegate is gone.
 */
#include "RZMainWindowControls.h"

#include "QuorvaneApplication.h"
#include "RZAppDelegate.h"
#include "RZMainMenuController.h"
#include "RZMainWindowToolbarController.h"
#include "RZRecommendationsViewController.h"

#include <MVKit/MViCloudManager.h>
#include <app/detail/RZItemDetailViewController.h>
#include <MVKit/widgets/MVControlExtensions.h>

#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>

RZMainWindowControls RZInstallMainWindowControls(RZMainWindow& window, RZAppDelegate& delegate)
{
    RZMainWindowControls controls;
    QPointer<RZAppDelegate> owner(&delegate);
    auto sourceList = [owner]() -> std::shared_ptr<RZSourceListController> {
        return owner ? owner->sourceListController() : nullptr;
    };

    controls.toolbar = new RZMainWindowToolbarController(&window, window.itemListController());
    controls.toolbar->setSourceListProvider(sourceList);
    controls.toolbar->awakeFromNib();

    controls.menus = new RZMainMenuController(&window);
    controls.menus->setSourceListProvider(sourceList);
    controls.menus->setItemListController(window.itemListController());
    // "Show in Browser" and its check work on what the detail pane shows.
    controls.menus->setShownItemProvider([owner]() -> RZCItemPtr {
        RZItemDetailViewController* pane = owner ? owner->launchSteps().detailViewController() : nullptr;
        return pane ? pane->item() : nullptr;
    });
    controls.menus->setToolbarController(controls.toolbar);
    controls.menus->setICloudQuery([owner] {
        const auto iCloud = owner ? owner->iCloudManager() : nullptr;
        return iCloud && iCloud->iCloudAvaible();
    });
    controls.menus->buildMenus(window.menuBar());
    window.addHelpMenu();

    // Return in the search field makes a saved search.
    QLineEdit* field = controls.toolbar->searchFieldField();
    mvSetTargetAndAction(field, controls.menus, "searchFieldAction");
    // The menu controller is the context object, so the connection ends when either it or the
    // field is destroyed, and the captured field pointer is never used after the field's end.
    QObject::connect(field, &QLineEdit::returnPressed, controls.menus, [field] { mvSendAction(field); });

    controls.recommendations = new RZRecommendationsViewController(field, &window);
    controls.recommendations->awakeFromNib();
    return controls;
}
