/*
 * Asks for an eBay item ID and adds that item to the favourites, fetching its details while the
 * dialog stays open. doOK adds a placeholder favourite first and then starts one of two kinds of
 * fetch; operationEnded picks the matching result out of the ended notifications. Success keeps
 * the placeholder and closes the dialog, while failure or cancelling removes it again. m_adding
 * marks the time in between: it locks the controls and decides whether an ended operation matters.
 */
#include "RZAddFavoriteWindowController.h"

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNSOperation.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/operations/RZCError.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCShoppingAPIOperation.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>

#include <xml-services/schema/Shopping.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The first error's message of a failed fetch; a failure without one (a
// transport error, an answer that was not accepted) still gets a text.
QString failureMessage(const RZCGenericEbayOperation& operation)
{
    const auto envelope = operation.errorEnvelope();
    const auto first = envelope ? envelope->firstError() : nullptr;
    const QString message = first ? first->message() : QString();
    return message.isEmpty() ? MVLocalizedString(QStringLiteral("The item's details could not be fetched."))
                             : message;
}

} // namespace

RZAddFavoriteWindowController::RZAddFavoriteWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RZAddFavoriteWindowController"));
    setWindowTitle(MVLocalizedString(QStringLiteral("Add Favorite")));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(MVLocalizedString(QStringLiteral("eBay Item ID:")), this));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("itemIDField"));
    layout->addWidget(m_field);
    m_progress = new QProgressBar(this);
    // An empty range makes Qt show a busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setVisible(false);
    layout->addWidget(m_progress);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(MVLocalizedString(QStringLiteral("Add")), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(MVLocalizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    layout->addWidget(buttons);

    connect(m_field, &QLineEdit::textChanged, this, &RZAddFavoriteWindowController::setItemID);
    connect(m_ok, &QPushButton::clicked, this, &RZAddFavoriteWindowController::doOK);
    connect(m_cancel, &QPushButton::clicked, this, &RZAddFavoriteWindowController::doCancel);
    connect(this, &RZAddFavoriteWindowController::itemIDChanged, this, &RZAddFavoriteWindowController::updateControls);
    connect(this, &RZAddFavoriteWindowController::addingItemIDChanged, this,
            &RZAddFavoriteWindowController::updateControls);

    // windowDidLoad
    m_ended = qv::NotificationCenter::defaultCenter().observe(
        MVNSNotificationOperation_ended, nullptr, [this](const qv::Notification& n) { operationEnded(n); });
    // No change signal has fired yet, so the first state of the controls is set by hand.
    updateControls();
}

RZAddFavoriteWindowController::~RZAddFavoriteWindowController()
{
    // The observer's callback captures this, so it is dropped before the cancel, which could
    // otherwise lead to a call into a dialog being destroyed.
    m_ended.reset();
    if (m_operation)
        m_operation->cancel();
}

void RZAddFavoriteWindowController::setItemID(const QString& itemID)
{
    const QString trimmed = itemID.trimmed();
    if (trimmed == m_itemID)
        return;
    // Stored before the field is touched: setText fires textChanged, which calls this method
    // again, and the comparison above then ends the round trip. The field is rewritten only when
    // its trimmed text differs, so typing a space after 123 leaves the text and the cursor alone.
    m_itemID = trimmed;
    if (m_field->text().trimmed() != trimmed)
        m_field->setText(trimmed);
    emit itemIDChanged();
}

void RZAddFavoriteWindowController::setAddingItemID(bool adding)
{
    if (adding == m_adding)
        return;
    m_adding = adding;
    emit addingItemIDChanged();
}

void RZAddFavoriteWindowController::updateControls()
{
    m_ok->setEnabled(canAddItemID() && !m_adding);
    m_field->setEnabled(!m_adding);
    m_progress->setVisible(m_adding);
}

void RZAddFavoriteWindowController::doOK()
{
    if (m_itemID.isEmpty() || m_adding)
        return;
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto favorites = delegate ? delegate->favoritesManager() : nullptr;
    if (!favorites) {
        MVLog("No favourites manager: nothing is added");
        return;
    }
    // The favourite exists from here on, before its details are known. Every later way out through
    // failure or cancel has to go through takePlaceholderBack, or it would stay in the list.
    m_placeholder = favorites->addFavoriteWithItemID(m_itemID);
    if (!m_placeholder) { // a favourite already
        closePanelAfterSuccessfullyAddedFavorite();
        return;
    }
    // Set before the fetch starts, because operationEnded ignores everything while m_adding is
    // false.
    setAddingItemID(true);
    const auto manager = RZCOperationManager::sharedRZCOperationManager();
    const auto accounts = delegate->accountManager();
    const auto account = accounts ? accounts->defaultAccount() : nullptr;
    // With a signed-in default account the item is fetched on that account; without one, the
    // placeholder itself is handed to a fetch marked with this dialog's context, by which
    // operationEnded recognizes it.
    if (account && !account->accountID().isEmpty()) {
        m_operation = manager->addGetItemOperationForItemID(m_itemID, true, account->accountID());
    } else {
        m_operation = manager->addGetMultipleItemsOperationForItems({m_placeholder}, true,
                                                                    kRZAddFavoriteWindowControllerContext, true, true);
    }
    if (!m_operation)
        showEbayErrorMessage(MVLocalizedString(QStringLiteral("The item's details could not be fetched.")));
}

void RZAddFavoriteWindowController::operationEnded(const qv::Notification& notification)
{
    if (!m_adding)
        return;
    const auto object = notification.object;
    if (const auto trading = std::dynamic_pointer_cast<RZCTradingAPIBlockOperation>(object)) {
        // A trading operation is matched by the item ID in its user info, the shopping one below
        // by context and by being the very object in m_operation.
        if (trading->isCancelled() ||
            trading->userInfo().value(kRZCOperationUserInfoItemIDKey).toString() != m_itemID)
            return;
        // Let go before the outcome is handled, so that a later doCancel or the destructor does
        // not cancel an operation that has ended.
        m_operation.reset();
        if (trading->errorOccurred())
            showEbayErrorMessage(failureMessage(*trading));
        else
            closePanelAfterSuccessfullyAddedFavorite();
        return;
    }
    if (const auto shopping = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(object)) {
        if (shopping->isCancelled() || shopping->context() != kRZAddFavoriteWindowControllerContext ||
            shopping != m_operation)
            return;
        m_operation.reset();
        // An accepted answer leaves no response and no envelope behind.
        const auto response = shopping->response();
        if (!shopping->errorOccurred() && !response) {
            closePanelAfterSuccessfullyAddedFavorite();
            return;
        }
        // The texts are tried in order: the response's first message of severity Error, the error
        // envelope's first message, then the general text from failureMessage.
        const QString message = response ? response->firstErrorMessageForSeverityCode(QStringLiteral("Error"))
                                         : QString();
        showEbayErrorMessage(message.isEmpty() ? failureMessage(*shopping) : message);
    }
}

void RZAddFavoriteWindowController::closePanelAfterSuccessfullyAddedFavorite()
{
    // Also reached for an item that was a favourite already; m_adding is false then and this call
    // changes nothing.
    setAddingItemID(false);
    m_placeholder.reset(); // it is a favourite now
    done(1);
}

void RZAddFavoriteWindowController::takePlaceholderBack()
{
    // Empty after a success or an earlier removal, so a repeated call does not remove anything.
    if (!m_placeholder)
        return;
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    if (const auto favorites = delegate ? delegate->favoritesManager() : nullptr)
        favorites->removeFavoriteWithStorageKey(m_placeholder->storageKey());
    m_placeholder.reset();
}

void RZAddFavoriteWindowController::showEbayErrorMessage(const QString& message)
{
    MVRunAlertPanel(MVLocalizedString(QStringLiteral("Adding Favorite Failed")),
                    MVLocalizedString(QStringLiteral("Could not get details for the eBay Item ID: %@")),
                    MVLocalizedString(QStringLiteral("OK")), QString(), QString(), message);
    // Cleared only after the alert call returns, so doOK cannot start another fetch before that.
    // The dialog stays open with the item ID still in it, ready for another try.
    setAddingItemID(false);
    takePlaceholderBack();
}

void RZAddFavoriteWindowController::doCancel()
{
    if (m_operation) {
        m_operation->cancel();
        m_operation.reset();
    }
    // Checked apart from m_operation, which operationEnded has already emptied when a failure is
    // being shown, while m_adding is still set and the placeholder still has to go.
    if (m_adding) {
        setAddingItemID(false);
        takePlaceholderBack();
    }
    done(0);
}

void RZAddFavoriteWindowController::reject()
{
    // QDialog calls reject for Escape and for closing the window. Its own version would only hide
    // the dialog, leaving the fetch running and the placeholder in the favourites. doCancel ends
    // with done, not reject, so the two do not call each other in a circle.
    doCancel();
}
