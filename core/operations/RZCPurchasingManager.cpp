/*
 * Checks and sends bids and purchases for one item, and keeps that item's data fresh. The start
 * methods validate, build an offer and hand it to the Trading calls; the outcome comes back later
 * as an operation-ended notification, which ebayOperationEnded sorts to a failure or success
 * handler. Those handlers update the shared m_item, announce the change and arm a one-shot timer
 * whose firing requests the next GetItem. m_getItemOperationRunning links the two halves: it is
 * set when a GetItem is queued and cleared when that item's GetItem ends, and the timer does
 * nothing while it is set.
 */
#include "RZCPurchasingManager.h"
#include <core/items/RZCServiceSlot.h>

#include "RZCAccount.h"
#include "RZCAccountManager.h"
#include "RZCAffiliateManager.h"
#include "RZCAppDelegate.h"
#include "RZCOperationManager.h"
#include "RZCPreferencesManager.h"
#include "RZCRefreshTimerController.h"
#include "RZCSharedPreferences.h"
#include "RZCShoppingAPIOperation.h"

#include <core/items/RZCCalendarFavorites.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemTransaction.h>
#include <core/items/RZCItemUpdater.h>
#include <core/items/RZCVariation.h>
#include <trading-records/EBayAmountValue.h>
#include <trading-records/schema/EBayRecords.h>

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>

#include <QDebug>
#include <functional>

namespace {

// Compared with the offer's action once a PlaceOffer has succeeded. An offer with neither action
// skips both branches there but still gets the common refresh steps.
const QString kActionPurchase = QStringLiteral("Purchase");
const QString kActionBid = QStringLiteral("Bid");
// The context of the Trading calls' GetItem.
const QString kGetItemContext = QStringLiteral("RZCGetItemOperation");

// The lookup gets the English template with placeholders such as %ld still in it; mvFormat fills
// them in afterwards, so a translation must keep the same placeholders.
QString L(const char* english)
{
    return MVLocalizedString(QString::fromUtf8(english));
}

// Null while there is no app delegate, so callers test the result before using it.
std::shared_ptr<RZCFavoritesManager> favoritesManager()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    return delegate ? delegate->favoritesManager() : nullptr;
}

// The current locale with the "###0.00" shape: two decimals, no grouping.
QLocale amountLocale()
{
    QLocale locale;
    // The first option shapes output and the second input: in an English locale 1234.5 prints as
    // "1234.50", and a typed "1,234.50" does not parse.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// A second-button block that reaches the hooks while they still exist.
RZCPurchasingHooks::AlertBlock hookBlock(const std::shared_ptr<RZCPurchasingHooks>& hooks,
                                         std::function<void(RZCPurchasingHooks&)> call)
{
    // Holding the hooks weakly keeps a block they store from keeping them alive in turn. If they
    // are gone when the button is pressed, nothing happens.
    std::weak_ptr<RZCPurchasingHooks> weak = hooks;
    return [weak, call = std::move(call)] {
        if (auto h = weak.lock())
            call(*h);
    };
}

} // namespace

RZCPurchasingManagerPtr RZCPurchasingManager::create(std::shared_ptr<RZCPurchasingHooks> hooks)
{
    // The constructor is protected, so std::make_shared cannot reach it. Observing starts only
    // after the shared pointer holds the manager, because the handlers use shared_from_this().
    RZCPurchasingManagerPtr manager(new RZCPurchasingManager(std::move(hooks)));
    manager->observe();
    return manager;
}

RZCPurchasingManager::RZCPurchasingManager(std::shared_ptr<RZCPurchasingHooks> hooks) : m_hooks(std::move(hooks)) {}

RZCPurchasingManager::~RZCPurchasingManager()
{
    // The observer and timer lambdas capture a raw this, so both must be disconnected before the
    // object goes away.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    invalidateTimer();
}

void RZCPurchasingManager::observe()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // The observer key is the manager's own address, the same one the destructor passes to
    // removeObserver.
    center.addObserver(static_cast<const void*>(this), MVNSNotificationOperation_ended, nullptr,
                       [this](const qv::Notification& n) { ebayOperationEnded(n); });
    center.addObserver(static_cast<const void*>(this), kRZCFavoritesManagerFavoriteDidChangeStage, nullptr,
                       [this](const qv::Notification& n) { handleFavoriteChangedStage(n); });
}

RZCPurchasingManagerPtr RZCPurchasingManager::newEmptyCopy() const
{
    return create(m_hooks);
}

RZCPurchasingManagerPtr RZCPurchasingManager::copy() const
{
    // Fields are assigned directly, since setPurchaseItem would start a GetItem and a timer. Item
    // and variation are shared, not cloned: a change made to them through one manager shows in the
    // other. The handlePurchaseNotifications flag is not carried over, so a copy starts with it
    // on.
    RZCPurchasingManagerPtr other = newEmptyCopy();
    other->m_accountID = m_accountID;
    other->m_item = m_item;
    other->m_selectedVariation = m_selectedVariation;
    other->m_bidValue = m_bidValue;
    other->m_bidString = m_bidString;
    other->m_purchaseQuantity = m_purchaseQuantity;
    return other;
}

void RZCPurchasingManager::setPurchaseItem(const std::shared_ptr<RZCItem>& item)
{
    // Compares pointers, not item IDs: another object for the same listing counts as a new item,
    // while setting the same object again keeps the chosen variation.
    if (item == m_item)
        return;
    m_item = item;
    m_selectedVariation.reset();
    // The request comes before the scheduling because a queued GetItem drops the pending timer; in
    // the reverse order the new timer would be lost at once.
    startGetItemOperationForAccountID(m_accountID);
    scheduleGetItemUpdateTimer();
}

// --- Amounts ---

std::optional<double> RZCPurchasingManager::amountNumberFromAmountString(const QString& text)
{
    // The whole trimmed text has to be a number: "12abc" and an empty field both give nullopt,
    // which lets callers tell bad input from a typed zero.
    bool ok = false;
    const double value = amountLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString RZCPurchasingManager::amountStringFromAmountNumber(double number)
{
    // Zero shows as an empty field rather than "0.00"; 7.5 becomes "7.50" in an English locale.
    if (number == 0)
        return QStringLiteral("");
    return amountLocale().toString(number, 'f', 2);
}

void RZCPurchasingManager::setAndConvertAmountString(const QString& text)
{
    // In an English locale "12.5" gives the value 12.5 and the text "12.50", "0" gives 0 and an
    // empty text, and "abc" gives 0 and a null text. Number and text are set together so that they
    // stay in step.
    const std::optional<double> number = amountNumberFromAmountString(text);
    m_bidValue = number ? float(*number) : 0.0f;
    m_bidString = number ? amountStringFromAmountNumber(*number) : QString();
}

// --- Alerts and validations ---

void RZCPurchasingManager::alert(qint64 alertID, const QString& title, const QString& message, const QString& cancel,
                                 const QString& other, const RZCPurchasingHooks::AlertBlock& block)
{
    // Without hooks the block is never run, so an action waiting for the user's consent, such as a
    // confirmed bid, does not take place.
    if (m_hooks)
        m_hooks->runAlertPanelWithAlertID(alertID, title, message, cancel, other, block);
    else
        qWarning().noquote() << "Purchasing alert without hooks:" << title;
}

bool RZCPurchasingManager::validateItemIsNotExpired()
{
    // A missing item is treated like an ended one. The combined checks call this first and rely on
    // it: once it returns true, m_item is not null and they dereference it without another test.
    if (m_item && !m_item->isExpired())
        return true;
    alert(RZCPurchasingAlertItemEnded, L("Item Ended"),
          L("You cannot bid on or buy this item because the auction already ended."), L("OK"));
    return false;
}

bool RZCPurchasingManager::validateUserSignedIn()
{
    // The Authorize button only asks the hooks for a sign-in. The check fails either way, so the
    // user has to start the offer again afterwards.
    const auto accounts = RZCAccountManager::sharedEbayAccountManager();
    if (accounts && accounts->isSignedIn())
        return true;
    alert(RZCPurchasingAlertNotAuthorized, L("Not Authorized"),
          L("Quorvane is currently not authorized for your eBay account."), L("Cancel"), L("Authorize"),
          hookBlock(m_hooks, [](RZCPurchasingHooks& h) { h.wantsSignIn(); }));
    return false;
}

bool RZCPurchasingManager::validateImmediatePayment()
{
    if (!m_item || !m_item->autoPay())
        return true;
    // The URL is read now and captured by value, so the button opens the page of the item that was
    // checked even if m_item has changed since.
    const QString url = m_item->viewItemURL();
    alert(RZCPurchasingAlertImmediatePayment, L("Immediate Payment Item"),
          L("The seller requested immediate payment for this item and this is not supported yet. Please purchase "
            "the item using the eBay website."),
          L("Cancel"), L("Go to eBay"),
          hookBlock(m_hooks, [url](RZCPurchasingHooks& h) { h.immediatePaymentItemWithURL(url); }));
    return false;
}

bool RZCPurchasingManager::validateVariations()
{
    if (!m_item || !m_item->hasVariations())
        return true;
    if (!m_selectedVariation) {
        alert(RZCPurchasingAlertVariations, L("Variations"), L("Could not get variation for selected values."),
              L("OK"));
        return false;
    }
    // Asking for exactly what is left passes. A quantity of zero passes too and is caught later by
    // validatePurchaseQuantity.
    const qint64 left = m_selectedVariation->quantityLeft();
    if (qint64(m_purchaseQuantity) <= left)
        return true;
    // One left has its own sentence: asking for 3 with 1 left says "only one left", asking for 5
    // with 2 left says "only 2 left".
    const QString message =
        left == 1 ? L("You cannot purchase more items than available for the selected variation (only one left).")
                  : mvFormat(L("You cannot purchase more items than available for the selected variation (only %ld "
                               "left)."),
                             left);
    alert(RZCPurchasingAlertVariationQuantity, L("Item Quantity"), message, L("OK"));
    return false;
}

qint64 RZCPurchasingManager::validatePurchaseQuantity(qint64 quantity)
{
    // Returns a replacement quantity instead of a flag, so a caller detects a refusal by
    // comparing. An input of 0 gives 1; an input of 5 with 3 left gives 3.
    if (quantity <= 0) {
        alert(RZCPurchasingAlertQuantityBelowOne, L("Invalid item quantity"),
              L("Please enter a quantity of at least 1."), L("OK"));
        return 1;
    }
    // The stock of a chosen variation takes precedence over that of the whole item. With neither,
    // nothing counts as left and any positive quantity is refused.
    const qint64 left = m_selectedVariation ? m_selectedVariation->quantityLeft() : (m_item ? m_item->quantityLeft() : 0);
    if (quantity <= left)
        return quantity;
    alert(RZCPurchasingAlertQuantityAboveLeft, L("Invalid item quantity"),
          mvFormat(L("You cannot purchase more items than still available (%ld)."), left), L("OK"));
    return left;
}

bool RZCPurchasingManager::validateBuyItNow()
{
    // The checks short-circuit, so the user sees at most one alert per attempt. The expiry check
    // must stay first because the lines below dereference m_item.
    if (!validateItemIsNotExpired() || !validateUserSignedIn() || !validateVariations())
        return false;
    // Tested before the quantity, so a sold-out item gets its own message instead of "(0)" as the
    // number still available.
    if (m_item->quantityLeft() < 1) {
        alert(RZCPurchasingAlertSoldOut, L("Item sold out"), L("Sorry, there are no more items left to be purchased."),
              L("OK"));
        return false;
    }
    if (!validateImmediatePayment())
        return false;
    const qint64 quantity = qint64(m_purchaseQuantity);
    // The suggested quantity is not stored. With 5 wanted and 3 left the call returns 3, the
    // comparison fails and the purchase is refused rather than reduced silently.
    return validatePurchaseQuantity(quantity) == quantity;
}

bool RZCPurchasingManager::validatePlaceBid()
{
    if (!validateItemIsNotExpired() || !validateUserSignedIn())
        return false;
    // A bid equal to the minimum passes. Text that did not parse left m_bidValue at 0, so it ends
    // here too whenever the minimum is above zero.
    if (m_bidValue < m_item->minimumToBid()) {
        alert(RZCPurchasingAlertBid, L("Bid too low"),
              mvFormat(L("Your bid is below the required minimum bid. Please enter at least %@"),
                       m_item->humanReadableMinimumBidString()),
              L("OK"));
        return false;
    }
    return true;
}

bool RZCPurchasingManager::validateBestOffer() const
{
    // This check shows no alert. A missing item yields a null status, which matches neither value
    // and so passes.
    const QString status = m_item ? m_item->bestOfferStatus() : QString();
    return status != QStringLiteral("Pending") && status != QStringLiteral("Countered");
}

bool RZCPurchasingManager::selectedVariationAvailable() const
{
    // No chosen variation counts as available; stock matters only once one is selected.
    return !m_selectedVariation || m_selectedVariation->quantityLeft() > 0;
}

// --- Offers ---

std::shared_ptr<EBayOfferType> RZCPurchasingManager::currentBINOffer() const
{
    if (!m_item)
        return nullptr;
    // "%.2f" of the single-precision price, as the service expects it.
    return EBayOfferType::purchaseOffer(m_item->itemID(), qint64(m_purchaseQuantity), m_item->currency(),
                                        double(m_item->fixedOrBuyItNowPrice()));
}

std::shared_ptr<EBayOfferType> RZCPurchasingManager::currentPlaceBidOffer() const
{
    if (!m_item)
        return nullptr;
    // Takes the amount from m_bidValue, not m_bidString, so a bid text set through setBidString
    // alone has no effect on the offer.
    return EBayOfferType::bidOffer(m_item->itemID(), m_item->currency(), double(m_bidValue));
}

std::shared_ptr<EBayAffiliateTrackingDetailsType> RZCPurchasingManager::affiliateTrackingForDefaultSiteID() const
{
    const auto preferences = RZCSharedPreferences();
    // Site ID 0 stands in when there are no shared preferences.
    return RZCAffiliateManager::affiliateTrackingForSiteID(preferences ? preferences->defaultSiteID() : 0);
}

bool RZCPurchasingManager::placeOffer(const std::shared_ptr<EBayOfferType>& offer,
                                      const std::shared_ptr<RZCVariation>& variation, const QString& accountID)
{
    // An empty service slot is reported separately from a missing item, though both end in false.
    // A null operation from the start call also gives false, so true means that something was
    // queued, not that the offer was accepted.
    const auto calls = RZCPurchasingServices::tradingCalls();
    if (!calls)
        RZCServiceSlotIsEmpty("RZCPurchasingServices::tradingCalls");
    if (!calls || !m_item) {
        qWarning() << "No Trading calls installed; the offer is not sent";
        return false;
    }
    return calls->startPlaceOfferOperationForOffer(offer, variation, m_item->itemID(), accountID,
                                                   affiliateTrackingForDefaultSiteID()) != nullptr;
}

bool RZCPurchasingManager::startBuyItNowOperationForAccountID(const QString& accountID)
{
    QV_ASSERT_PARAM(accountID.length() > 0, "0 < inAccountID.length");
    // Stored before the checks, so the account stays set after a refusal and later timer refreshes
    // use it.
    m_accountID = accountID;
    if (!validateBuyItNow())
        return false;
    return placeOffer(currentBINOffer(), m_selectedVariation, accountID);
}

bool RZCPurchasingManager::startPlaceBidOperationForAccountID(const QString& accountID)
{
    QV_ASSERT_PARAM(accountID.length() > 0, "0 < inAccountID.length");
    m_accountID = accountID;
    if (!validatePlaceBid())
        return false;
    // Built before the confirmation, so the amount sent is the one the user was asked about, even
    // if m_bidValue changes while the alert is open.
    const auto offer = currentPlaceBidOffer();
    const auto preferences = RZCPreferencesManager::sharedInstance();
    if (preferences && preferences->askBeforeBidding()) {
        // The block holds the manager weakly and sends nothing if it has gone by the time the
        // button is pressed.
        std::weak_ptr<qv::Object> weak = weak_from_this();
        // The alert is modal: the answer is known when it returns.
        auto queued = std::make_shared<bool>(false);
        alert(RZCPurchasingAlertBid, L("Place A Bid?"),
              mvFormat(L("Do you really want to place a bid of %@ on the item %@"),
                       m_item->humanReadableCurrencyStringFromNumber(m_bidValue), m_item->title()),
              L("Cancel"), L("Place Bid"), [weak, offer, accountID, queued] {
                  if (auto self = std::static_pointer_cast<RZCPurchasingManager>(weak.lock()))
                      *queued = self->placeOffer(offer, nullptr, accountID);
              });
        // Block and method share this flag through the shared pointer. Cancel leaves it false;
        // Place Bid sets it to the result of placeOffer.
        return *queued;
    }
    return placeOffer(offer, nullptr, accountID);
}

// --- Refreshing ---

void RZCPurchasingManager::startGetItemOperationForAccountID(const QString& inAccountID)
{
    // A copy: callers pass our own accountID, which changes below.
    const QString accountID = inAccountID;
    const auto accounts = RZCAccountManager::sharedEbayAccountManager();
    m_accountID = accountID;
    // An empty ID falls back to the default account, which m_accountID then remembers for the next
    // timer refresh. With no default account it stays empty and the guard below stops the request.
    if (accountID.isEmpty() && accounts) {
        const RZCAccountPtr account = accounts->defaultAccount();
        m_accountID = account ? account->accountID() : QString();
    }
    if (!m_item || m_accountID.isEmpty() || !accounts || !accounts->isSignedIn())
        return;
    const QString itemID = m_item->itemID();
    // Only IDs without a hyphen are requested: "123" splits into one part and goes on, "123-4"
    // splits into two and is skipped.
    if (itemID.split(QLatin1Char('-')).size() != 1)
        return;
    const auto calls = RZCPurchasingServices::tradingCalls();
    if (!calls) {
        RZCServiceSlotIsEmpty("RZCPurchasingServices::tradingCalls");
        return;
    }
    // Done only after every guard has passed, so a request that cannot be sent leaves the pending
    // timer in place.
    invalidateTimer();
    calls->addGetItemOperationForItemID(itemID, true, accountID);
    // Set before the notification is posted, so observers that ask getItemOperationRunning() see
    // true.
    m_getItemOperationRunning = true;
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCPurchaseManagerWillUpdateItemNotification,
                                                                 m_item);
}

bool RZCPurchasingManager::needsAutomaticGetItemOperation() const
{
    if (!m_item || m_item->isExpired())
        return false;
    // Listing types outside this list get no timer and are refreshed only by a direct request or
    // after an offer. The bare numbers must match those of listingType().
    switch (m_item->listingType()) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 7:
        return true;
    default:
        return false;
    }
}

double RZCPurchasingManager::timeIntervalForItemUpdate() const
{
    // A negative interval means there is nothing to schedule. The scheduler rules out both cases
    // first through needsAutomaticGetItemOperation.
    if (!m_item || m_item->isExpired())
        return -1;
    return RZCRefreshTimerController::getItemIntervalForTimeLeft(m_item->timeLeft());
}

void RZCPurchasingManager::invalidateTimer()
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    // Cleared at once although the deletion is deferred, so a timer waiting to be deleted no
    // longer counts as the current one.
    m_timer.clear();
}

void RZCPurchasingManager::scheduleGetItemUpdateTimer()
{
    if (!needsAutomaticGetItemOperation())
        return;
    // The old timer is kept until its successor runs and is then stopped, which leaves a single
    // pending timer. The early return above leaves an existing timer untouched.
    QPointer<qv::Timer> previous = m_timer;
    // The manager owns its timer: it never outlives the manager.
    auto* timer = new qv::Timer();
    timer->setSingleShot(true);
    QObject::connect(timer, &qv::Timer::timeout, timer, [this, timer] {
        // The reference is dropped before the refresh starts, so the refresh finds no pending
        // timer. Deletion has to be deferred because this lambda still runs inside the timer's own
        // signal.
        if (m_timer == timer) {
            m_timer.clear();
            timer->deleteLater();
        }
        getItemOperationTimerFired();
    });
    timer->start(timeIntervalForItemUpdate());
    m_timer = timer;
    if (previous) {
        previous->stop();
        previous->deleteLater();
    }
}

void RZCPurchasingManager::getItemOperationTimerFired()
{
    // A firing during a running GetItem is dropped without arming another timer; the handler for
    // the end of that operation does so.
    if (!m_getItemOperationRunning)
        startGetItemOperationForAccountID(m_accountID);
}

void RZCPurchasingManager::didUpdateItem()
{
    if (m_item)
        qv::NotificationCenter::defaultCenter().postNotificationName(kRZCPurchaseManagerDidUpdateItemNotification,
                                                                     m_item);
}

// --- Reactions ---

void RZCPurchasingManager::ebayOperationEnded(const qv::Notification& notification)
{
    // Objects of other kinds posted under the same notification name are ignored.
    const auto op = std::dynamic_pointer_cast<RZCGenericEbayOperation>(notification.object);
    if (!op)
        return;
    const auto* placeOffer = dynamic_cast<const RZCPlaceOfferOperationProtocol*>(op.get());
    const RZCErrorEnvelopePtr envelope = op->errorEnvelope();
    // A PlaceOffer that ended without a response counts as failed even if no error was reported.
    // The success handler asserts on the response and relies on this.
    if ((envelope && envelope->hasError()) || (placeOffer && !placeOffer->placeOfferResponse())) {
        handleFailedOperation(op);
        return;
    }
    const auto& ended = *op;
    // The exact type is compared, so subclasses of the block operation do not match and go on to
    // the tests below.
    if (typeid(ended) == typeid(RZCTradingAPIBlockOperation)) {
        const auto block = std::static_pointer_cast<RZCTradingAPIBlockOperation>(op);
        if (block->context() == kGetItemContext)
            handleGetItemSucceededOperation(block);
        return;
    }
    // With purchase handling off the result is swallowed here, so that when a panel works on a
    // copy only one of the two managers reacts.
    if (placeOffer) {
        if (m_handlePurchaseNotifications)
            handlePlaceOfferSucceededOperation(op);
        return;
    }
    if (const auto shopping = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(op)) {
        if (shopping->context() == kRZCGetShippingCostsRequestContext)
            handleGetShippingCostsOperation(op);
        return;
    }
    // Asked last, once the types that can be recognised here have been ruled out.
    const auto calls = RZCPurchasingServices::tradingCalls();
    if (calls && calls->isMyeBayOperation(op))
        handleGetMyeBayOperation(op);
}

void RZCPurchasingManager::handleFailedOperation(const RZCGenericEbayOperationPtr& operation)
{
    if (!m_item)
        return;
    const QString itemID = m_item->itemID();
    // A failed refresh of the item ends the running state whoever handles
    // offers, so the timer chain goes on.
    const auto& failed = *operation;
    if (typeid(failed) == typeid(RZCTradingAPIBlockOperation)) {
        const auto block = std::static_pointer_cast<RZCTradingAPIBlockOperation>(operation);
        // A failed call has no item record to compare, so the item is identified by the ID in the
        // operation's user info. Failures for other items leave the running flag alone.
        if (block->context() == kGetItemContext &&
            block->userInfo().value(kRZCOperationUserInfoItemIDKey).toString() == itemID) {
            m_getItemOperationRunning = false;
            didUpdateItem();
            scheduleGetItemUpdateTimer();
        }
        return;
    }
    const auto* placeOffer = dynamic_cast<const RZCPlaceOfferOperationProtocol*>(operation.get());
    // Offer errors reach the hooks only when this manager handles purchases and the offer was for
    // its item.
    if (placeOffer && m_handlePurchaseNotifications && placeOffer->itemID() == itemID) {
        if (m_hooks)
            m_hooks->errorDidOccurBiddingWithOperation(operation);
        didUpdateItem();
    }
}

void RZCPurchasingManager::handleGetItemSucceededOperation(const RZCTradingAPIBlockOperationPtr& operation)
{
    if (!m_item)
        return;
    const auto response = std::dynamic_pointer_cast<EBayGetItemResponseType>(operation->response());
    const std::shared_ptr<EBayItemType> record = response ? response->item() : nullptr;
    // Operation notices are not limited to this manager's own requests, so a record for another
    // item is ignored and the running flag stays as it is.
    if (!record || record->itemID() != m_item->itemID())
        return;
    // The user name is filled in before the attributes are moved, because that step receives it
    // together with the account ID.
    if (operation->accountUsername().isEmpty()) {
        const auto accounts = RZCAccountManager::sharedEbayAccountManager();
        const RZCAccountPtr account = accounts ? accounts->accountWithID(operation->accountID()) : nullptr;
        if (account)
            operation->setAccountUsername(account->ebayUserID());
    }
    RZCItemUpdater::moveAttributesFromEBayItemType(record, m_item, operation->accountID(),
                                                   operation->accountUsername(), false);
    RZCItemUpdater::updateImagesInForItem(m_item, record);
    // This step only switches the flag on; a record without it leaves the item's value unchanged.
    if (record->autoPay() && !m_item->autoPay()) {
        m_item->setAutoPay(true);
        // An item that needs immediate payment is bought on the website;
        // the pending refresh is stopped with the reference.
        invalidateTimer();
    }
    // Cleared before observers are told, so they see the refresh as finished, and before the next
    // timer is armed.
    m_getItemOperationRunning = false;
    didUpdateItem();
    scheduleGetItemUpdateTimer();
}

void RZCPurchasingManager::handlePlaceOfferSucceededOperation(const RZCGenericEbayOperationPtr& operation)
{
    const auto* placeOffer = dynamic_cast<const RZCPlaceOfferOperationProtocol*>(operation.get());
    // ebayOperationEnded has already sent offers without a response to the failure handler, so
    // these assertions guard against direct calls that skip that sorting.
    QV_ASSERT_TEXT(placeOffer && placeOffer->placeOfferResponse(), QStringLiteral("response missing"));
    const auto response = placeOffer->placeOfferResponse();
    const auto offer = placeOffer->offer();
    QV_ASSERT_TEXT(offer != nullptr, QStringLiteral("offer missing"));
    const QString itemID = placeOffer->itemID();
    QV_ASSERT_TEXT(!itemID.isEmpty(), QStringLiteral("itemID  missing"));
    if (!m_item || itemID != m_item->itemID())
        return;
    // The operation's account is used rather than m_accountID, which may have changed since the
    // offer was sent.
    const QString accountID = operation->accountID();
    const EBayAmountValue maxBid = EBayAmountValue::of(offer->maxBid());
    // The maximum bid is recorded per account, so it needs an account ID as well as an amount that
    // is present and above zero.
    if (!accountID.isEmpty() && maxBid.present && float(maxBid.contents) > 0)
        m_item->setMaximumBid(float(maxBid.contents), accountID);

    const auto favorites = favoritesManager();
    const auto accounts = RZCAccountManager::sharedEbayAccountManager();
    if (offer->action() == kActionPurchase) {
        // Worked out before the alert and captured by value, so Pay Now leads to this transaction
        // whatever happens to the manager's state later.
        const QString checkoutURL = RZCItemTransaction::checkoutURLForItemID(m_item->itemID(), response->transactionID());
        alert(RZCPurchasingAlertPurchaseSuccessful, L("Purchase Successful"),
              L("You have successfully purchased this item. Click 'Pay Now' to complete the checkout process on "
                "eBay."),
              L("OK"), L("Pay Now"),
              hookBlock(m_hooks, [checkoutURL](RZCPurchasingHooks& h) { h.payNowWithURL(checkoutURL); }));
        if (favorites)
            favorites->markFavoriteAsHavingTransactionWithItemID(itemID);
        if (const auto downloader = RZCPurchasingServices::itemDetailsDownloader())
            downloader->downloadDetailsForItems({m_item}, false, false, false);
        else
            RZCServiceSlotIsEmpty("RZCPurchasingServices::itemDetailsDownloader");
        qv::NotificationCenter::defaultCenter().postNotificationName(
            kRZCPurchasingManagerDidPurchaseItemNotification, shared_from_this(),
            {{QStringLiteral("item"), qv::objectVariant(m_item)}});
        RZCFavoritesServices::analytics()->recordEvent(QStringLiteral("purchase"));
    } else if (offer->action() == kActionBid) {
        // Must come before isBeingWon() is read below, which picks the Winning or Outbid stage,
        // and before the hooks hear of the bid.
        RZCItemUpdater::updateBidStatusForItem(*m_item, *response);
        if (favorites) {
            // The favourite belongs to the account that bid, not the default one.
            QString ebayname = accounts ? accounts->ebayUserIDForAccountID(accountID) : QString();
            // Turns a null name into an empty one, so the favourites manager gets a non-null
            // string even for an unknown account.
            if (ebayname.isNull())
                ebayname = QStringLiteral("");
            // The favourite is added before its move is scheduled, because the move names it only
            // by its key.
            favorites->addFavoriteWithItem(m_item, accountID, ebayname);
            favorites->scheduleMovingFavoriteWithStorageKey(
                itemID, m_item->isBeingWon() ? QStringLiteral("Winning") : QStringLiteral("Outbid"));
        }
        if (m_hooks)
            m_hooks->didBidSuccessfullyWithAccountID(accountID);
        RZCFavoritesServices::analytics()->recordEvent(QStringLiteral("bid"));
    }
    // A GetItem already on its way is not doubled. Otherwise this one also makes the offer's
    // account the manager's current account.
    if (!m_getItemOperationRunning)
        startGetItemOperationForAccountID(accountID);
    if (favorites)
        favorites->retrieveFavoritesFromMyEbayForAccountID(accountID);
    if (accounts)
        accounts->updateEbayNotificationSubscription();
    didUpdateItem();
}

void RZCPurchasingManager::handleGetMyeBayOperation(const RZCGenericEbayOperationPtr&)
{
    // A My eBay result is not tied to a single item, so the change is announced without comparing
    // IDs.
    didUpdateItem();
}

void RZCPurchasingManager::handleGetShippingCostsOperation(const RZCGenericEbayOperationPtr& operation)
{
    // Only shipping costs requested for the current item matter; the ID comes from the operation's
    // user info.
    if (m_item && operation->userInfo().value(kRZCOperationUserInfoItemIDKey).toString() == m_item->itemID())
        didUpdateItem();
}

void RZCPurchasingManager::handleFavoriteChangedStage(const qv::Notification& notification)
{
    const auto keyObject = std::dynamic_pointer_cast<RZCFavoriteStorageKeyObject>(notification.object);
    const QString key = keyObject ? keyObject->storageKey() : QString();
    // The empty-key test keeps a notification without a usable key object from matching an item
    // whose own storage key is empty.
    if (m_item && !key.isEmpty() && key == m_item->storageKey())
        didUpdateItem();
}
