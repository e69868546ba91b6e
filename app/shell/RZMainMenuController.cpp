/*
 * Builds the menu bar and carries out its commands. Entries are tied by method name to a target,
 * either this controller or the toolbar; when a top-level menu opens, validateMenu asks the
 * targets through validateMenuItem which entries to enable. Closing the menu enables those entries
 * again for their shortcuts, so an action has to test its own conditions when it runs. buildMenus
 * reads the toolbar once, so the toolbar must be set before it, and it stores the bar, the debug
 * entry and the watchlist entry that later steps change. Selection, accounts and preferences are
 * fetched anew at each use.
 */
#include "RZMainMenuController.h"
#include <QMenuBar>

#include "RZAddFavoriteWindowController.h"
#include "RZItemListController.h"
#include "RZItemListServices.h"
#include "RZSourceListController.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/widgets/MVControlExtensions.h>
#include <core/items/RZCItemStorage.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <core/searches/RZCSynchronizer.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <updater/MVUpdater.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

namespace {

// Not localized, because addCheckForUpdateMenu finds the application menu again by comparing this
// very text.
const QString kApplicationMenuTitle = QStringLiteral("Quorvane");

// Holds the one opener shared by all controllers. It is empty until setPreferencesOpener is
// called, and openPreferences tests for that.
std::function<void(QObject*)>& preferencesOpener()
{
    static std::function<void(QObject*)> opener;
    return opener;
}

// Searches depth first: a submenu's entries are tried before the entry that carries the submenu.
// Once the watchlist submenu is attached and filled, its first account entry is therefore found
// ahead of the parent entry with the same action name. Null when nothing matches.
QAction* itemWithActionIn(const QList<QAction*>& actions, const QByteArray& action)
{
    for (QAction* a : actions) {
        if (QMenu* sub = a->menu())
            if (QAction* found = itemWithActionIn(sub->actions(), action))
                return found;
        if (mvAction(a) == action)
            return a;
    }
    return nullptr;
}

// Web pages leave the program only as http or https.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // An address without a scheme is refused as well, so a bare host name does not pass.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

// Without a parent of its own the controller belongs to the window and is deleted with it.
RZMainMenuController::RZMainMenuController(QMainWindow* window, QObject* parent)
    : QObject(parent ? parent : window), m_window(window)
{
    setObjectName(QStringLiteral("RZMainMenuController"));
}

RZMainMenuController::~RZMainMenuController() = default;

void RZMainMenuController::setSourceListProvider(std::function<std::shared_ptr<RZSourceListController>()> provider)
{
    m_sourceList = std::move(provider);
}

void RZMainMenuController::setPreferencesOpener(std::function<void(QObject*)> opener)
{
    preferencesOpener() = std::move(opener);
}

std::shared_ptr<RZSourceListController> RZMainMenuController::sourceList() const
{
    // The provider is asked at each call, so the list may be made after this controller. Callers
    // must expect null, both without a provider and from one that has no list yet.
    return m_sourceList ? m_sourceList() : nullptr;
}

RZCItemPtr RZMainMenuController::selectedItem() const
{
    return m_itemList ? m_itemList->selectedItem() : nullptr;
}

RZCItemPtr RZMainMenuController::shownItem() const
{
    // The item on show may differ from the selected one. Without a provider for it, the selection
    // stands in.
    return m_shownItem ? m_shownItem() : selectedItem();
}

QAction* RZMainMenuController::addItem(QMenu* menu, const QString& title, QObject* target, const QByteArray& action,
                                       const QKeySequence& key)
{
    auto* item = menu->addAction(title);
    item->setShortcut(key);
    // The action name doubles as the object name, so an entry can also be looked up with
    // findChild. Entries with the same action, such as those of the watchlist submenu, share one
    // name.
    item->setObjectName(QString::fromLatin1(action));
    if (target)
        mvSetTargetAndAction(item, target, action);
    return item;
}

void RZMainMenuController::buildMenus(QMenuBar* bar)
{
    m_bar = bar;
    // Read once here: without a toolbar at this point its entries are left out of the menus and
    // are not added later.
    QObject* toolbar = m_toolbar ? m_toolbar.data() : nullptr;

    QMenu* app = bar->addMenu(kApplicationMenuTitle);
    addItem(app, MVLocalizedString(QStringLiteral("About Quorvane")), this, "showAboutPanel");
    addItem(app, MVLocalizedString(QStringLiteral("Preferences...")), this, "openPreferences",
            QKeySequence::Preferences);
    app->addSeparator();
    QAction* quit = app->addAction(MVLocalizedString(QStringLiteral("Quit Quorvane")));
    quit->setShortcut(QKeySequence::Quit);
    quit->setObjectName(QStringLiteral("quit"));
    // Closes the main window instead of ending the event loop directly, so the window's close
    // event runs and can still refuse.
    connect(quit, &QAction::triggered, this, [this] {
        if (m_window)
            m_window->close();
    });

    QMenu* file = bar->addMenu(MVLocalizedString(QStringLiteral("File")));
    addItem(file, MVLocalizedString(QStringLiteral("Add Favorite with Item ID...")), this, "addFavoriteWithIDAction",
            QKeySequence(QStringLiteral("Ctrl+Shift+N")));

    QMenu* edit = bar->addMenu(MVLocalizedString(QStringLiteral("Edit")));
    addItem(edit, MVLocalizedString(QStringLiteral("Delete")), this, "deleteAction", QKeySequence::Delete);

    QMenu* view = bar->addMenu(MVLocalizedString(QStringLiteral("View")));
    if (toolbar)
        addItem(view, MVLocalizedString(QStringLiteral("Hide Read Items")), toolbar, "hideReadItemsAction");

    QMenu* item = bar->addMenu(MVLocalizedString(QStringLiteral("Item")));
    addItem(item, MVLocalizedString(QStringLiteral("Show in Browser")), this, "showAuctionInBrowser",
            QKeySequence(QStringLiteral("Ctrl+B")));
    if (toolbar) {
        addItem(item, MVLocalizedString(QStringLiteral("Mark as Favorite")), toolbar, "markAsFavoriteAction",
                QKeySequence(QStringLiteral("Ctrl+D")));
        addItem(item, MVLocalizedString(QStringLiteral("Forget Expired Favorites...")), toolbar,
                "forgetAllExpiredFavoritesAction");
    }
    m_watchListItem = addItem(item, MVLocalizedString(QStringLiteral("Add to eBay Watchlist")), this,
                              "toggleItemOnEbayWatchlistAction");
    // Owned by the bar, since QAction::setMenu takes no ownership and the submenu is attached and
    // detached as the number of accounts changes. It is not among the bar's top-level menus, so
    // the validation loop below does not reach it; menuNeedsUpdate fills it and sets the enabled
    // state of its entries.
    m_watchListSubmenu = new QMenu(MVLocalizedString(QStringLiteral("eBay Watchlist")), bar);
    m_watchListSubmenu->setObjectName(QStringLiteral("ebayWatchListSubmenu"));
    connect(m_watchListSubmenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_watchListSubmenu); });

    QMenu* debug = bar->addMenu(QStringLiteral("Debug"));
    m_debugMenuItem = debug->menuAction();
    addItem(debug, QStringLiteral("eBay Sandbox"), this, "toggleSandboxModeAction")->setCheckable(true);
    addItem(debug, QStringLiteral("Push Notification Sandbox"), this, "toggleUsePushNotificationSandboxAction")
        ->setCheckable(true);

    for (QAction* top : bar->actions())
        if (QMenu* menu = top->menu()) {
            // Runs before the menu appears, so texts, check marks and enabled states are current
            // when the user sees them. The debug menu is still in the bar here and gets its
            // connections too.
            connect(menu, &QMenu::aboutToShow, this, [menu] { validateMenu(menu); });
            // A key equivalent must not stay disabled by the last opening:
            // the actions check their own conditions when they run.
            connect(menu, &QMenu::aboutToHide, this, [menu] {
                for (QAction* item : menu->actions())
                    if (mvRespondsTo(mvTarget(item), "validateMenuItem", item))
                        item->setEnabled(true);
            });
        }

    // Comes after the loop because it may take the debug menu out of the bar.
    awakeDebugMenuItem();
    addCheckForUpdateMenu();
}

void RZMainMenuController::awakeDebugMenuItem()
{
    const auto preferences = RZCPreferencesManager::sharedInstance();
    if (preferences && preferences->debugModeEnabled())
        return;
    // Removing the action only takes the menu off the bar; menu and entries live on.
    // itemWithAction no longer finds them, since it starts from the bar's actions. Missing
    // preferences count as debug mode off.
    if (m_bar && m_debugMenuItem)
        m_bar->removeAction(m_debugMenuItem);
}

void RZMainMenuController::addCheckForUpdateMenu()
{
    if (!m_bar)
        return;
    QMenu* app = nullptr;
    for (QAction* top : m_bar->actions())
        if (top->text() == kApplicationMenuTitle && top->menu())
            app = top->menu();
    if (!app)
        return;
    const QList<QAction*> items = app->actions();
    // Stays -1 when there is no About entry; the index below then becomes 0 and the new entry goes
    // to the top of the menu.
    qsizetype about = -1;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (mvTarget(items.at(i)) == this && mvAction(items.at(i)) == "showAboutPanel") {
            about = i;
            break;
        }
    // No target: the window's controllers answer it, as the other items.
    auto* check = new QAction(MVLocalizedString(QStringLiteral("Check for Updates...")), app);
    check->setObjectName(QStringLiteral("checkForUpdates"));
    mvSetTargetAndAction(check, this, "checkForUpdates");
    const qsizetype index = about + 1;
    // The entry goes in front of the one that followed About: with About at 0 the index is 1,
    // which puts it before Preferences. Past the end the null makes insertAction append.
    app->insertAction(index < items.size() ? items.at(index) : nullptr, check);
}

QAction* RZMainMenuController::itemWithAction(const QByteArray& action) const
{
    return m_bar ? itemWithActionIn(m_bar->actions(), action) : nullptr;
}

void RZMainMenuController::validateMenu(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        QObject* target = mvTarget(item);
        // Each entry's own target is asked, so the toolbar can judge its entries and this
        // controller its own. An entry whose target has no such method keeps its state.
        const QMetaMethod method = mvMethodAnswering(target, "validateMenuItem", item);
        if (!method.isValid())
            continue;
        bool enabled = true;
        // The state is set only when the call went through; a failed call leaves the entry as it
        // was.
        if (mvInvoke(target, method, item, &enabled))
            item->setEnabled(enabled);
    }
}

// ---- actions ----

void RZMainMenuController::openPreferences(QObject* sender)
{
    // An installed opener takes over completely and gets the sender passed on; the log line is
    // reached only without one.
    if (preferencesOpener()) {
        preferencesOpener()(sender);
        return;
    }
    MVLog("The preferences window stands in until it is built");
}

void RZMainMenuController::checkForUpdates(QObject* sender)
{
    Q_UNUSED(sender);
    MVUpdater::sharedUpdaterForSandboxedApp(true)->checkForUpdates();
}

void RZMainMenuController::showAuctionInBrowser(QObject* sender)
{
    Q_UNUSED(sender);
    // Works on the item on show, not on the selection, in step with the test in validateMenuItem.
    const RZCItemPtr item = shownItem();
    if (!item)
        return;
    const QUrl url(item->viewItemURL());
    if (!isWebAddress(url)) {
        MVLogWrite(mvFormat("Will not open the listing's address %@: not a web page", item->viewItemURL()));
        return;
    }
    RZItemListServicesInstance().openURL(url);
}

void RZMainMenuController::addFavoriteWithIDAction(QObject* sender)
{
    Q_UNUSED(sender);
    if (m_addFavorite)
        return; // one sheet at a time
    m_addFavorite = new RZAddFavoriteWindowController(m_window);
    QPointer<RZMainMenuController> self(this);
    RZAddFavoriteWindowController* sheet = m_addFavorite;
    // The sheet is opened without blocking, so its result arrives here. Code 1 is
    // QDialog::Accepted; only then does the source list switch to the active favorites. A
    // cancelled sheet leaves the selection alone.
    connect(sheet, &QDialog::finished, this, [self, sheet](int code) {
        if (!self)
            return;
        if (code == 1)
            if (const auto list = self->sourceList())
                list->setSelectedFavoriteStage(kRZCItemStageActive);
        // Deleted later because the sheet is still emitting this signal. Clearing the member is
        // what allows the next sheet to open.
        sheet->deleteLater();
        self->m_addFavorite = nullptr;
    });
    sheet->open();
}

void RZMainMenuController::searchFieldAction(QObject* sender)
{
    auto* field = qobject_cast<QLineEdit*>(sender);
    if (!field || field->text().isEmpty())
        return;
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto store = delegate ? delegate->searchRequestManager() : nullptr;
    // Checked before the field is cleared, so the user's text is not lost when there is nowhere to
    // save it.
    if (!store) {
        MVLog("No saved-search store: the search field's text is kept");
        return;
    }
    const QString text = field->text();
    // The new search gets its title and query first, since the cloud transfer and the save below
    // both work from them.
    const RZCSearchRequestPtr search = store->addSearchRequestWithUID();
    search->setTitle(text);
    search->setQuery(text);
    field->clear();
    if (const auto synchronizer = delegate->synchronizer())
        synchronizer->transferSearchRequestToCloud(search);
    store->saveSearchRequestsToTheFilesystem();
    if (const auto list = sourceList()) {
        // Reloaded before selecting, so that the outline can already hold a row for the new
        // search.
        list->reloadOutlineView();
        list->setSelectedSearchRequest(search);
    }
}

// Used by both the menu validation and the action itself, because the Delete key can trigger the
// action without the menu having been opened.
bool RZMainMenuController::deleteIsPossible() const
{
    const auto list = sourceList();
    if (!list || !list->outlineView() || !list->selectedSearchRequest())
        return false;
    // A window's focusWidget is the child that last took the focus, even while the window is not
    // active. Requiring the outline keeps Delete from removing a search while the user works in
    // another part of the window, such as a text field.
    QWidget* focus = m_window ? m_window->focusWidget() : QApplication::focusWidget();
    return focus == list->outlineView();
}

void RZMainMenuController::deleteAction(QObject* sender)
{
    Q_UNUSED(sender);
    if (deleteIsPossible())
        sourceList()->deleteSelected();
}

void RZMainMenuController::toggleSandboxModeAction(QObject* sender)
{
    Q_UNUSED(sender);
    const auto preferences = RZCPreferencesManager::sharedInstance();
    // Flips the stored preference; the entry's check mark is set from it again when the menu next
    // opens, so the preference decides and not the click.
    preferences->setIsRunningInSandbox(!preferences->isRunningInSandbox());
}

void RZMainMenuController::toggleUsePushNotificationSandboxAction(QObject* sender)
{
    Q_UNUSED(sender);
    const auto preferences = RZCPreferencesManager::sharedInstance();
    // Stored before the notice goes out, so an observer that reads the preference sees the new
    // value.
    preferences->setUsePushNotificationSandbox(!preferences->usePushNotificationSandbox());
    // The synchroniser pushes the preferences on it; it reads no object.
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCCloudPreferencesChangedLocallyNotification);
}

void RZMainMenuController::toggleItemOnEbayWatchlistAction(QObject* sender)
{
    const auto* item = qobject_cast<QAction*>(sender);
    // Entries of the submenu carry their account's ID as data. The single entry has none, which
    // gives the same empty ID that updateEbayWatchlistMenuItems uses to choose its text.
    const QString accountID = item ? item->data().toString() : QString();
    const RZCItemPtr selected = selectedItem();
    if (!selected || selected->itemID().isEmpty())
        return;
    // The state is read again at the click, so the direction follows the item's present state and
    // not the entry's text.
    if (selected->isOnEbayWatchlistForAccountID(accountID))
        selected->removeFromEbayWatchlistForAccountID(accountID);
    else
        selected->addToEbayWatchlistForAccountID(accountID);
}

QString RZMainMenuController::additionalAboutCredits(const QString& cloudID, const QString& deviceToken,
                                                     bool iCloudOn)
{
    QFile file(QStringLiteral(":/quorvane/text/AdditionalAboutPanel.html"));
    // Without the resource the panel is still shown, only without these extra lines.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    // Both IDs go into rich text, so they are escaped: a "<" in one becomes "&lt;" and cannot act
    // as markup.
    text.replace(QStringLiteral("__cloud_id__"), cloudID.toHtmlEscaped());
    text.replace(QStringLiteral("__device_id__"), deviceToken.toHtmlEscaped());
    text.replace(QStringLiteral("__icloud__"), iCloudOn ? QStringLiteral("ON") : QStringLiteral("OFF"));
    return text;
}

void RZMainMenuController::showAboutPanel(QObject* sender)
{
    Q_UNUSED(sender);
    QString credits;
    // Asks the window system for the keys held right now instead of relying on the last event
    // handled. A function set in m_altHeld replaces the question.
    const bool alt = m_altHeld ? m_altHeld()
                               : QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    if (alt) {
        const RZCAppDelegatePtr delegate = RZCAppDelegate();
        const auto synchronizer = delegate ? delegate->synchronizer() : nullptr;
        const QString cloudID = synchronizer ? synchronizer->cloudID() : QString();
        const QString token = qv::UserDefaults::standard().stringForKey(QStringLiteral("notificationDeviceToken"));
        // Without a function to ask, iCloud is reported as OFF.
        const bool iCloud = m_iCloudOn && m_iCloudOn();
        credits = additionalAboutCredits(cloudID, token, iCloud);
    }
    // A runner gets only the extra credits, empty when Alt is not held; the version heading is
    // made just for the message box below.
    if (m_aboutRunner) {
        m_aboutRunner(credits);
        return;
    }
    QString text = QStringLiteral("<h3>Quorvane %1</h3>").arg(QCoreApplication::applicationVersion().toHtmlEscaped());
    text += credits;
    QMessageBox::about(m_window, MVLocalizedString(QStringLiteral("About Quorvane")), text);
}

// ---- menu support ----

QList<RZCAccountPtr> RZMainMenuController::allAccounts() const
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto manager = delegate ? delegate->accountManager() : nullptr;
    return manager ? manager->allAccounts() : QList<RZCAccountPtr>();
}

// Shapes the watchlist entry by the number of accounts. With none or one it is a plain entry that
// toggles the selected item; from two on it opens the submenu with one entry per account. The
// result is false without the entry or, in the plain form, without a selection; the submenu form
// returns true regardless, so validateMenuItem tests the selection itself.
bool RZMainMenuController::updateEbayWatchlistMenuItems()
{
    if (!m_watchListItem)
        return false;
    const RZCItemPtr selected = selectedItem();
    if (allAccounts().size() < 2) {
        // Detaches a submenu left from a time with more accounts; with a menu still attached, a
        // click would open it and not trigger the toggle.
        m_watchListItem->setMenu(nullptr);
        const bool onList = selected && selected->isOnEbayWatchlistForAccountID(QString());
        m_watchListItem->setText(onList ? MVLocalizedString(QStringLiteral("Remove from eBay Watchlist"))
                                        : MVLocalizedString(QStringLiteral("Add to eBay Watchlist")));
        return selected != nullptr;
    }
    m_watchListItem->setText(MVLocalizedString(QStringLiteral("eBay Watchlist")));
    m_watchListItem->setMenu(m_watchListSubmenu);
    return true;
}

void RZMainMenuController::menuNeedsUpdate(QMenu* menu)
{
    if (menu != m_watchListSubmenu)
        return;
    // QMenu::clear deletes the entries the menu owns, so pointers to earlier ones must not be
    // kept. Building anew at each opening picks up changed accounts and a changed selection.
    menu->clear();
    const RZCItemPtr selected = selectedItem();
    for (const RZCAccountPtr& account : allAccounts()) {
        const bool onList = selected && selected->isOnEbayWatchlistForAccountID(account->accountID());
        const QString format = onList ? MVLocalizedString(QStringLiteral("Remove from %@'s Watchlist"))
                                      : MVLocalizedString(QStringLiteral("Add to %@'s Watchlist"));
        QAction* item = addItem(menu, mvFormat(format, account->ebayUserID()), this, "toggleItemOnEbayWatchlistAction");
        item->setData(account->accountID());
        // Set here because this submenu is not connected to validateMenu.
        item->setEnabled(selected != nullptr);
    }
}

// Answers validateMenu for the entries aimed at this controller. It also has side effects: it sets
// check marks and reshapes the watchlist entry, which is why it has to run before the menu is
// drawn. Actions without a case of their own stay enabled.
bool RZMainMenuController::validateMenuItem(QAction* menuItem)
{
    const QByteArray action = mvAction(menuItem);
    const auto preferences = RZCPreferencesManager::sharedInstance();
    if (action == "deleteAction")
        return deleteIsPossible();
    if (action == "toggleSandboxModeAction") {
        menuItem->setChecked(preferences->isRunningInSandbox());
        return true;
    }
    if (action == "toggleUsePushNotificationSandboxAction") {
        menuItem->setChecked(preferences->usePushNotificationSandbox());
        return true;
    }
    if (action == "showAuctionInBrowser")
        return shownItem() != nullptr;
    if (action == "toggleItemOnEbayWatchlistAction") {
        // The parent entry and the submenu's entries share one action name. The parent tells them
        // apart, as addItem makes each entry a child of its menu; without this test an account's
        // entry would reshape the parent entry.
        if (menuItem->menu() == nullptr && menuItem->parent() == m_watchListSubmenu)
            return selectedItem() != nullptr; // an entry of the submenu
        return updateEbayWatchlistMenuItems() && selectedItem() != nullptr;
    }
    return true;
}
