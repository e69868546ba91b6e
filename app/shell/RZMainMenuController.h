#pragma once

#include <core/items/RZCItem.h>
#include <core/operations/RZCAccount.h>

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMainWindow;
class QMenu;
#include <QMenuBar>
#include "RZAddFavoriteWindowController.h"
class RZItemListController;
class RZSourceListController;

// The main menu and the main window's actions that belong to no single view:
// the Debug menu only in debug mode, "Check for Updates..." after About, the
// about panel (with the diagnostic credits when Alt is held), the watch-list
// command in step with the number of accounts, a saved search from the
// search field, delete, the item in the browser, the add-favourite sheet and
// the preferences. Menu items carry target and action (MVControlExtensions);
// every menu validates its items through their targets' validateMenuItem()
// before it opens; the actions check their own conditions again, so a key
// equivalent cannot run a command that is not possible. Main thread only.
class RZMainMenuController : public QObject
{
    Q_OBJECT
public:
    explicit RZMainMenuController(QMainWindow* window, QObject* parent = nullptr);
    ~RZMainMenuController() override;

    // What the actions work on; the source list may arrive after the menus.
    void setSourceListProvider(std::function<std::shared_ptr<RZSourceListController>()> provider);
    void setItemListController(RZItemListController* itemList) { m_itemList = itemList; }
    // The item the detail pane shows (default: the item list's selection).
    void setShownItemProvider(std::function<RZCItemPtr()> provider) { m_shownItem = std::move(provider); }
    // Targets of the menu items that the toolbar controller validates.
    void setToolbarController(QObject* toolbarController) { m_toolbar = toolbarController; }
    // Whether iCloud is available (the about panel's details).
    void setICloudQuery(std::function<bool()> query) { m_iCloudOn = std::move(query); }

    // Builds the menus into the bar, then awakeDebugMenuItem() and
    // addCheckForUpdateMenu().
    void buildMenus(QMenuBar* bar);
    void awakeDebugMenuItem();
    void addCheckForUpdateMenu();

    QMenuBar* menuBar() const { return m_bar; }
    // The bar the set-up works on (buildMenus sets it).
    void setMenuBar(QMenuBar* bar) { m_bar = bar; }
    QAction* debugMenuItem() const { return m_debugMenuItem; }
    QAction* ebayWatchListMenuItem() const { return m_watchListItem; }
    QMenu* ebayWatchListSubmenu() const { return m_watchListSubmenu; }
    // The first item of the bar with that action (depth first), or null.
    QAction* itemWithAction(const QByteArray& action) const;

    // ---- actions (sender: the menu item or control) ----
    Q_INVOKABLE void openPreferences(QObject* sender);
    Q_INVOKABLE void checkForUpdates(QObject* sender);
    Q_INVOKABLE void showAuctionInBrowser(QObject* sender);
    Q_INVOKABLE void addFavoriteWithIDAction(QObject* sender);
    Q_INVOKABLE void searchFieldAction(QObject* sender);
    Q_INVOKABLE void deleteAction(QObject* sender); // delete:
    Q_INVOKABLE void toggleSandboxModeAction(QObject* sender);
    Q_INVOKABLE void toggleUsePushNotificationSandboxAction(QObject* sender);
    Q_INVOKABLE void toggleItemOnEbayWatchlistAction(QObject* sender);
    Q_INVOKABLE void showAboutPanel(QObject* sender);

    // ---- menu support ----
    Q_INVOKABLE bool validateMenuItem(QAction* menuItem);
    void menuNeedsUpdate(QMenu* menu);
    bool updateEbayWatchlistMenuItems();
    QList<RZCAccountPtr> allAccounts() const;

    // Runs validateMenuItem() of each item's target (items without an
    // answering target stay enabled).
    static void validateMenu(QMenu* menu);

    // The about panel's credits: the "AdditionalAboutPanel" HTML with its
    // placeholders filled (values HTML-escaped); empty when unreadable.
    static QString additionalAboutCredits(const QString& cloudID, const QString& deviceToken, bool iCloudOn);

    // The sheet while it is open.
    RZAddFavoriteWindowController* addFavoriteWindowController() const { return m_addFavorite; }

    // ---- replaceable entries ----
    // Opens the preferences window; until the program installs the real
    // window this is a logged stand-in.
    static void setPreferencesOpener(std::function<void(QObject* sender)> opener);
    // Tests: whether Alt is held, and the about panel shown (credits empty:
    // the standard panel).
    void setAlternateKeyQuery(std::function<bool()> query) { m_altHeld = std::move(query); }
    void setAboutPanelRunner(std::function<void(const QString& credits)> runner) { m_aboutRunner = std::move(runner); }

private:
    QAction* addItem(QMenu* menu, const QString& title, QObject* target, const QByteArray& action,
                     const QKeySequence& key = {});
    std::shared_ptr<RZSourceListController> sourceList() const;
    RZCItemPtr selectedItem() const;
    RZCItemPtr shownItem() const;
    bool deleteIsPossible() const;

    QPointer<QMainWindow> m_window;
    QPointer<QMenuBar> m_bar;
    QPointer<QObject> m_toolbar;
    RZItemListController* m_itemList = nullptr;
    std::function<std::shared_ptr<RZSourceListController>()> m_sourceList;
    std::function<RZCItemPtr()> m_shownItem;
    std::function<bool()> m_altHeld;
    std::function<bool()> m_iCloudOn;
    std::function<void(const QString&)> m_aboutRunner;
    QAction* m_debugMenuItem = nullptr;
    QAction* m_watchListItem = nullptr;
    QMenu* m_watchListSubmenu = nullptr;
    QPointer<RZAddFavoriteWindowController> m_addFavorite;
};
