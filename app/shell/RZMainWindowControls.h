#pragma once

class RZAppDelegate;
class RZMainMenuController;
class RZMainWindow;
class RZMainWindowToolbarController;
class RZRecommendationsViewController;

// The main window's menus, tool bar and keyword suggestions, made and
// connected once (they live with the window).
struct RZMainWindowControls
{
    RZMainMenuController* menus = nullptr;
    RZMainWindowToolbarController* toolbar = nullptr;
    RZRecommendationsViewController* recommendations = nullptr;
};

// Before the launch: the search options start observing the selection.
RZMainWindowControls RZInstallMainWindowControls(RZMainWindow& window, RZAppDelegate& delegate);
