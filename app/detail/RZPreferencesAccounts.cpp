// The Accounts pane: the list of accounts (one per eBay user ID, by user ID),
// the default account, removal, renewal and sign-in.
#include "RZWebModule.h"
#include "RZPreferencesWindowController.h"

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVLocalization.h>
#include <app/resources/RZResources.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCCredentialsManagerProtocol.h>
#include <core/operations/RZCPreferencesManager.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>

namespace {

const int kAccountRole = Qt::UserRole + 1;
// The icon's name is stored beside the icon, because a QIcon made from a picture does not tell
// which name it came from.
const int kIconNameRole = Qt::UserRole + 2;

// A click on the table's empty part keeps the selection.
class AccountsTable : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The event position is relative to the viewport, which is what indexAt() expects. A press
        // outside the cells ends here and does not reach the base class.
        if (!indexAt(event->position().toPoint()).isValid())
            return;
        QTableWidget::mousePressEvent(event);
    }
};

// Hands the sign-in's reports to the preferences window.
class SignInDelegate : public RZCAuthorizeWebViewControllerDelegate
{
public:
    // The owner is held as a bare pointer and is not kept alive by the delegate, so the window has
    // to exist for as long as reports can arrive.
    explicit SignInDelegate(RZPreferencesWindowController* owner) : m_owner(owner) {}
    void authorizeWebViewControllerDidCancel(RZCAuthorizeWebViewControllerProtocol* controller) override
    {
        m_owner->authorizeWebViewControllerDidCancel(controller);
    }
    void authorizeWebViewController(RZCAuthorizeWebViewControllerProtocol* controller,
                                    const std::shared_ptr<const MVERTokenCredentials>& credentials,
                                    const std::shared_ptr<EBayUserType>& userType) override
    {
        m_owner->authorizeWebViewController(controller, credentials, userType);
    }

private:
    RZPreferencesWindowController* m_owner;
};

bool hasEbayKeys()
{
    // Both the application ID and the authorize address are required, and a missing app delegate
    // or credentials manager counts as having no keys.
    const RZCAppDelegatePtr app = RZCAppDelegate();
    const auto credentials = app ? app->credentialsManager() : nullptr;
    return credentials && !credentials->appID().isEmpty() && !credentials->oauthAuthorizeURL().isEmpty();
}

std::function<void()>& beepObserver()
{
    // A function-local static is created on first use, so setBeepObserver() can be called at any
    // time. Setting an empty function turns the observer off.
    static std::function<void()> observer;
    return observer;
}

void beep()
{
    QApplication::beep();
    if (beepObserver())
        beepObserver()();
}

} // namespace

void RZPreferencesWindowController::setBeepObserver(std::function<void()> observer)
{
    beepObserver() = std::move(observer);
}

std::shared_ptr<RZCAccountManager> RZPreferencesWindowController::accountManager()
{
    const RZCAppDelegatePtr app = RZCAppDelegate();
    // Null when there is no app delegate or when its manager is of another type, so callers test
    // the result before using it.
    return app ? std::dynamic_pointer_cast<RZCAccountManager>(app->accountManager()) : nullptr;
}

QWidget* RZPreferencesWindowController::makeAccountView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("accountView"));
    view->setMinimumWidth(520);
    // The table starts with no rows; reloadAccountsFromAccountsManager() fills it and does nothing
    // until this pointer is set.
    m_accountsTable = new AccountsTable(0, 2, view);
    m_accountsTable->setObjectName(QStringLiteral("accountsTableView"));
    m_accountsTable->setHorizontalHeaderLabels(
        {MVLocalizedString(QStringLiteral("eBay User")), MVLocalizedString(QStringLiteral("Default"))});
    m_accountsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_accountsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_accountsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_accountsTable->verticalHeader()->hide();
    m_accountsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_accountsTable->setIconSize(QSize(32, 32));
    // This keeps the icons in step with the user's selection. The reload blocks the signal and
    // updates the icons itself.
    connect(m_accountsTable, &QTableWidget::itemSelectionChanged, this, [this] { accountSelectionChanged(); });

    auto* buttons = new QHBoxLayout;
    // Each row ties an object name and a title to the method its button runs, so a new button
    // needs only a new row here.
    const struct
    {
        const char* name;
        const char* title;
        void (RZPreferencesWindowController::*action)();
    } actions[] = {{"addAccount", "Add…", &RZPreferencesWindowController::addAccount},
                   {"removeAccount", "Remove", &RZPreferencesWindowController::removeAccount},
                   {"makeDefault", "Make Default", &RZPreferencesWindowController::makeDefault},
                   {"refreshToken", "Renew Sign-in…", &RZPreferencesWindowController::refreshToken}};
    for (const auto& a : actions) {
        // Titles are read as UTF-8 because some contain "…"; the object names are plain ASCII, for
        // which Latin-1 is enough.
        auto* button = new QPushButton(MVLocalizedString(QString::fromUtf8(a.title)), view);
        button->setObjectName(QString::fromLatin1(a.name));
        // The method pointer is copied into the lambda, since the array it comes from is gone once
        // this method returns.
        connect(button, &QPushButton::clicked, this, [this, action = a.action] { (this->*action)(); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(m_accountsTable, 1);
    layout->addLayout(buttons);
    return view;
}

QString RZPreferencesWindowController::accountIconName(const RZCAccount& account, bool selected)
{
    // The suffixes are added in a fixed order, so a selected account with an error gives
    // "Preferences_AccountIcon-selected-error" and an unselected one
    // "Preferences_AccountIcon-error".
    QString name = QStringLiteral("Preferences_AccountIcon");
    if (selected)
        name += QStringLiteral("-selected");
    if (account.erroneousAccount())
        name += QStringLiteral("-error");
    return name;
}

void RZPreferencesWindowController::reloadAccountsFromAccountsManager()
{
    const auto manager = accountManager();
    const auto prefs = RZCPreferencesManager::sharedInstance();
    if (!m_accountsTable)
        return;
    // Both values are taken before m_accounts and the rows are replaced; the end of the method
    // uses them to decide whether the selection can be kept.
    const qsizetype countBefore = m_accounts.size();
    const int selectedBefore = m_accountsTable->currentRow();
    const QString defaultID = prefs ? prefs->defaultAccountID() : QString();

    bool defaultFound = false;
    std::map<QString, std::shared_ptr<RZCAccount>> byUserID; // the later one wins
    const QList<RZCAccountPtr> all = manager ? manager->allAccounts() : QList<RZCAccountPtr>();
    for (const RZCAccountPtr& account : all) {
        // Only the first account whose ID matches the preference becomes the default, and an empty
        // preference matches none.
        const bool isDefault = !defaultFound && !defaultID.isEmpty() && account->accountID() == defaultID;
        defaultFound = defaultFound || isDefault;
        // The preference decides and the accounts' own flags follow it. Only an account whose flag
        // changes is saved, so a reload without changes writes nothing.
        if (account->isDefault() != isDefault) {
            account->setIsDefault(isDefault);
            manager->saveAccount(account);
        }
        byUserID[account->ebayUserID()] = account;
    }
    QList<std::shared_ptr<RZCAccount>> listed;
    for (const auto& [userID, account] : byUserID)
        listed.append(account);
    // The map is ordered with regard to case, so it gives "Bob", "Zed", "anna"; this sort makes
    // that "anna", "Bob", "Zed". Being stable, it keeps names that differ only in case in the
    // map's order.
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return a->ebayUserID().compare(b->ebayUserID(), Qt::CaseInsensitive) < 0;
    });
    m_accounts = listed;

    // When the preference names no known account, the first one listed becomes the default and the
    // reload runs again to set the flags. The last condition ends the recursion: on the second
    // pass the preference already holds that ID.
    if (!defaultFound && !m_accounts.isEmpty() && !m_accounts.first()->accountID().isEmpty() && prefs &&
        m_accounts.first()->accountID() != defaultID) {
        prefs->setDefaultAccountID(m_accounts.first()->accountID());
        reloadAccountsFromAccountsManager();
        return;
    }

    // Keeps accountSelectionChanged() from running on half-filled rows while the table is rebuilt,
    // which is why the icons are set by direct calls below.
    const QSignalBlocker block(m_accountsTable);
    m_accountsTable->clearSelection();
    m_accountsTable->setRowCount(int(m_accounts.size()));
    for (int row = 0; row < m_accounts.size(); ++row) {
        const auto& account = m_accounts.at(row);
        auto* name = new QTableWidgetItem(account->ebayUserID());
        name->setData(kAccountRole, account->accountID());
        // The table takes ownership of the item and deletes the one it replaces, so nothing has to
        // be freed here.
        m_accountsTable->setItem(row, 0, name);
        auto* mark = new QTableWidgetItem(account->isDefault() ? QStringLiteral("✓") : QString());
        mark->setTextAlignment(Qt::AlignCenter);
        m_accountsTable->setItem(row, 1, mark);
        updateSubviewsInRow(row, false);
    }
    // The selection is kept by row number, not by account, and only if the number of accounts
    // equals countBefore. With 3 before and 3 now, row 1 is selected again; with 2 now, the
    // current cell is cleared.
    if (m_accounts.size() == countBefore && selectedBefore >= 0 && selectedBefore < m_accounts.size()) {
        m_accountsTable->selectRow(selectedBefore);
        updateSubviewsInRow(selectedBefore, true);
    } else {
        m_accountsTable->setCurrentCell(-1, -1);
    }
}

void RZPreferencesWindowController::updateSubviewsInRow(int row, bool selected)
{
    // The row is checked against the list and the table separately, because a reload replaces
    // m_accounts before it adjusts the number of rows.
    if (!m_accountsTable || row < 0 || row >= m_accounts.size() || row >= m_accountsTable->rowCount())
        return;
    QTableWidgetItem* item = m_accountsTable->item(row, 0);
    if (!item)
        return;
    const QString name = accountIconName(*m_accounts.at(row), selected);
    item->setData(kIconNameRole, name);
    item->setIcon(QIcon(RZImageNamed(name)));
}

void RZPreferencesWindowController::accountSelectionChanged()
{
    const QList<QTableWidgetSelectionRange> ranges = m_accountsTable->selectedRanges();
    // Goes through all rows, not just the selected one, so that the row that lost the selection
    // gets its plain icon back.
    for (int row = 0; row < m_accountsTable->rowCount(); ++row) {
        bool selected = false;
        // Both ends of a range are inclusive: a single selected row 2 has top and bottom 2.
        for (const auto& range : ranges)
            selected = selected || (row >= range.topRow() && row <= range.bottomRow());
        updateSubviewsInRow(row, selected);
    }
}

namespace {

// The selected row when it lies within the list; else a beep and -1.
int selectedRowOrBeep(QTableWidget* table, qsizetype listed)
{
    // A missing table is treated like an empty selection, so it ends in the beep as well.
    const QList<QTableWidgetSelectionRange> ranges = table ? table->selectedRanges() : QList<QTableWidgetSelectionRange>();
    const int row = ranges.isEmpty() ? -1 : ranges.first().topRow();
    // Valid rows run from 0 to listed - 1; with three accounts, row 3 is refused. Callers can then
    // index m_accounts with the result.
    if (row < 0 || row >= listed) {
        beep();
        return -1;
    }
    return row;
}

} // namespace

void RZPreferencesWindowController::removeAccount()
{
    const int row = selectedRowOrBeep(m_accountsTable, m_accounts.size());
    if (row < 0)
        return;
    const qint64 answer = MVRunAlertPanel(MVLocalizedString(QStringLiteral("Do you really want to delete this account?")),
                                          MVLocalizedString(QStringLiteral("This cannot be undone.")),
                                          MVLocalizedString(QStringLiteral("OK")),
                                          MVLocalizedString(QStringLiteral("Cancel")), QString());
    // Only the first button, OK, goes on; with any other answer nothing has been changed yet.
    if (answer != MVAlertFirstButtonReturn)
        return;
    if (const auto manager = accountManager()) {
        // Marking comes before the subscription is sent, so that the account already counts as
        // deleted when the subscription is put together.
        manager->markAccountAsDeleted(m_accounts.at(row));
        // The cloud server forgets the removed account's tokens only when the
        // subscription is sent again without them.
        manager->updateEbayNotificationSubscription();
    }
    reloadAccountsFromAccountsManager();
}

void RZPreferencesWindowController::makeDefault()
{
    const int row = selectedRowOrBeep(m_accountsTable, m_accounts.size());
    if (row < 0)
        return;
    // Only the preference is written here. The reload below moves the default flag from the old
    // account to the new one and saves both.
    if (const auto prefs = RZCPreferencesManager::sharedInstance())
        prefs->setDefaultAccountID(m_accounts.at(row)->accountID());
    reloadAccountsFromAccountsManager();
}

void RZPreferencesWindowController::refreshToken()
{
    const int row = selectedRowOrBeep(m_accountsTable, m_accounts.size());
    if (row < 0)
        return;
    updateTokenForAccount(m_accounts.at(row));
}

void RZPreferencesWindowController::addAccount()
{
    addAccountWithAuthorizeWebView();
}

namespace {

// Without eBay keys there is no consent page to show.
bool explainMissingKeys()
{
    // True means that the keys are missing and the user has been told, so the caller stops; false
    // lets the sign-in go on.
    if (hasEbayKeys())
        return false;
    MVRunInformationalAlertPanel(
        MVLocalizedString(QStringLiteral("No eBay keys")),
        MVLocalizedString(QStringLiteral(
            "This copy of Quorvane has no eBay application keys, so it cannot sign in to eBay. To try the whole "
            "program with a made-up eBay on this computer, start the demo with \"quorvane --demo\". To use your "
            "own keys, see \"Your own eBay credentials\" in the README.")),
        MVLocalizedString(QStringLiteral("OK")), QString(), QString());
    return true;
}

// The consent page is a web page: without the web module, no sign-in.
void showSignIn(const QString& accountID, const std::shared_ptr<RZCAuthorizeWebViewControllerDelegate>& delegate)
{
    QString why;
    // A true result means the window is up, and the outcome arrives later through the delegate. On
    // failure, the reason in why goes to the log and the alert.
    if (RZWebModule::showAuthorizationControllerForAccountID(accountID, delegate, &why))
        return;
    MVLog("The sign-in window cannot be shown: %@", why);
    // The reason is passed as the last argument and fills the %@ after translation, so the text to
    // look up stays the same for every reason.
    MVRunCriticalAlertPanel(MVLocalizedString(QStringLiteral("Cannot sign in")),
                            MVLocalizedString(QStringLiteral("eBay's sign-in page cannot be shown: %@")),
                            MVLocalizedString(QStringLiteral("OK")), QString(), QString(), why);
}

} // namespace

void RZPreferencesWindowController::addAccountWithAuthorizeWebView()
{
    if (explainMissingKeys())
        return;
    // Made at the first sign-in and then kept, so adding an account and renewing one share the
    // same delegate.
    if (!m_signInDelegate)
        m_signInDelegate = std::make_shared<SignInDelegate>(this);
    // The empty account ID marks a new sign-in; updateTokenForAccount() passes the ID of the
    // account to renew.
    showSignIn(QString(), m_signInDelegate);
}

void RZPreferencesWindowController::updateTokenForAccount(const std::shared_ptr<RZCAccount>& account)
{
    // The account is tested first, so a null one returns quietly without the alert about missing
    // keys.
    if (!account || explainMissingKeys())
        return;
    if (!m_signInDelegate)
        m_signInDelegate = std::make_shared<SignInDelegate>(this);
    showSignIn(account->accountID(), m_signInDelegate);
}

// Nothing needs undoing, because a sign-in changes the accounts only once
// authorizeWebViewController() delivers credentials.
void RZPreferencesWindowController::authorizeWebViewControllerDidCancel(RZCAuthorizeWebViewControllerProtocol*) {}

void RZPreferencesWindowController::authorizeWebViewController(
    RZCAuthorizeWebViewControllerProtocol* controller, const std::shared_ptr<const MVERTokenCredentials>& credentials,
    const std::shared_ptr<EBayUserType>& userType)
{
    RZCAccountPtr account;
    // The controller's account ID tells the manager which account the credentials are meant for;
    // without a controller an empty ID is passed. The account stays null if there is no manager.
    if (const auto manager = accountManager())
        account = manager->importOrUpdateAccountWithCredendials(
            credentials, controller ? controller->accountID() : QString(), userType);
    // Runs even if no account came back, so the list shows what the manager holds now.
    reloadAccountsFromAccountsManager();
    // The account's My eBay now, not at the next refresh cycle up to three
    // minutes away: until then a new sign-in would show empty stages.
    const RZCAppDelegatePtr app = RZCAppDelegate();
    // && binds tighter than ?:, so this reads as (account && app) ? ... : nullptr. The retrieval
    // is skipped when the import gave no account, and account is not null inside the branch.
    if (const auto favorites = account && app ? app->favoritesManager() : nullptr)
        favorites->retrieveFavoritesFromMyEbayForAccountID(account->accountID());
}
