/*
 * Builds the sections of the bid panel once and afterwards only refills them and changes which are
 * shown. Item notices run updateItemStatusBindings(), which reads the item from the panel's own
 * manager and passes price, stage, picture and end time to the controls. Review Bid hands the
 * typed amount to that manager and sets m_isArmed; the fire button then starts the bid, and the
 * manager's success or failure notice clears the flag. sections() turns m_isArmed and
 * m_needToShowStatusBar into visible parts, so a change to either is followed by
 * commitAnimations().
 */
#include "RZPlaceBidWindowController.h"

#include "RZCSoundPlayer.h"
#include "RZCTimeFlipDisplayView.h"
#include "RZFrameView.h"

#include <app/controls/MVEdgeInsetsView.h>
#include <app/resources/RZResources.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemStorage.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCAppDelegate.h>

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>

namespace {

QString L(const char* english)
{
    return MVLocalizedString(QString::fromUtf8(english));
}

// Item ID -> the open panel; the registry owns it.
QMap<QString, RZPlaceBidWindowController*>& registry()
{
    static QMap<QString, RZPlaceBidWindowController*> r;
    return r;
}

// Gives an empty ID when the manager holds no item. Such managers share the one empty key in the
// registry, so a second panel without an item brings the first one forward.
QString itemIDOf(const RZCPurchasingManager& manager)
{
    const auto item = manager.purchaseItem();
    return item ? item->itemID() : QString();
}

// These heights have to hold the fixed geometry set in the constructor: the update row takes 6 +
// 28 + 6 = 40, the fire row 16 + 32 + 16 = 64, and the lowest button of the preparation section
// ends at 64 + 28 = 92 of its 96.
constexpr int kStatusBarHeight = 30;
constexpr int kUpdateHeight = 40;
constexpr int kPreparationHeight = 96;
constexpr int kFireHeight = 64;

} // namespace

// --- Registry ---

RZPlaceBidWindowController* RZPlaceBidWindowController::showWindowWithPurchasingManager(
    const RZPurchasingManager& manager)
{
    const QString itemID = itemIDOf(manager);
    // The lookup comes before the copy, so an open panel keeps its own manager and typed amount;
    // of the manager passed in, only the item ID is used then.
    if (RZPlaceBidWindowController* existing = existingWindowControllerWithItemID(itemID)) {
        existing->showWindow();
        return existing;
    }
    auto* controller = new RZPlaceBidWindowController(manager.purchasingCopy());
    registry().insert(itemID, controller);
    controller->showWindow();
    return controller;
}

RZPlaceBidWindowController* RZPlaceBidWindowController::existingWindowControllerWithItemID(const QString& itemID)
{
    // value() does not insert, unlike operator[], so asking for an unknown ID leaves no null entry
    // behind for allPlaceBidWindowControllers() to return.
    return registry().value(itemID, nullptr);
}

RZPlaceBidWindowController*
RZPlaceBidWindowController::existingWindowControllerWithPurchasingManager(const RZPurchasingManager& manager)
{
    return existingWindowControllerWithItemID(itemIDOf(manager));
}

QList<RZPlaceBidWindowController*> RZPlaceBidWindowController::allPlaceBidWindowControllers()
{
    // The list is a copy, so a panel that unregisters during a walk does not disturb the walk.
    // QMap sorts its string keys, which puts item "10" before item "9".
    return registry().values();
}

void RZPlaceBidWindowController::unregister()
{
    if (m_timeFlipDisplayView)
        m_timeFlipDisplayView->stopTimer();
    // Removes the entry only if it still points at this panel; a different panel registered under
    // the same ID stays findable.
    if (registry().value(m_itemID) == this)
        registry().remove(m_itemID);
}

// --- Set-up ---

RZPlaceBidWindowController::RZPlaceBidWindowController(RZPurchasingManagerPtr copy)
    : RZPurchasePanelController(std::move(copy), L("Place Bid for Item #%@"))
{
    m_timeFlipDisplayView = new RZCTimeFlipDisplayView;
    makeSection(m_timeFlipDisplayView, RZCTimeFlipDisplayView::kHeight);

    m_statusBarView = new MVEdgeInsetsView;
    m_statusBarView->setEdgeInsets(QMarginsF(4, 4, 4, 4));
    m_summaryField = new QLabel(m_statusBarView);
    m_summaryField->setGeometry(12, 0, kPanelWidth - 24, kStatusBarHeight);
    m_summaryField->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
    makeSection(m_statusBarView, kStatusBarHeight);

    m_overviewView = makeOverviewView(&m_titleField);
    m_bidInfoField = new QLabel(m_overviewView);
    // Starting at 116 with a width of kPanelWidth - 128 ends the label 12 short of the panel's
    // right edge.
    m_bidInfoField->setGeometry(116, 32, kPanelWidth - 128, 20);
    m_availabilityField = new QLabel(m_overviewView);
    m_availabilityField->setGeometry(116, 80, kPanelWidth - 128, 20);

    m_updateView = new RZFrameView;
    m_updateButton = new QPushButton(L("Update"), m_updateView);
    m_updateButton->setGeometry(12, 6, 96, 28);
    connect(m_updateButton, &QPushButton::clicked, this, [this] { updateButtonClicked(); });
    m_updateIntervalField = new QLabel(m_updateView);
    // 120 + (kPanelWidth - 224) ends at kPanelWidth - 104, a gap of 12 before the Close button at
    // kPanelWidth - 92.
    m_updateIntervalField->setGeometry(120, 6, kPanelWidth - 224, 28);
    // The panel stays open after a bid; it closes here, by Esc or by its title bar.
    auto* closeButton = new QPushButton(L("Close"), m_updateView);
    closeButton->setObjectName(QStringLiteral("closePanelButton"));
    closeButton->setGeometry(kPanelWidth - 92, 6, 80, 28);
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    makeSection(m_updateView, kUpdateHeight);

    m_bidPreparationView = new QWidget;
    m_bidPreparationView->setObjectName(QStringLiteral("bidPreparationView"));
    auto* accountLabel = new QLabel(L("Account:"), m_bidPreparationView);
    accountLabel->setGeometry(12, 10, 130, 24);
    m_accountPopup = new QComboBox(m_bidPreparationView);
    m_accountPopup->setGeometry(146, 10, 200, 24);
    // activated is emitted for a choice by the user only, so filling the popup or setting its
    // index from code does not run accountPopupAction().
    connect(m_accountPopup, &QComboBox::activated, this, [this](int index) { accountPopupAction(index); });
    auto* bidLabel = new QLabel(L("Your maximum bid:"), m_bidPreparationView);
    bidLabel->setGeometry(12, 40, 130, 24);
    m_maxBidField = new QLineEdit(m_bidPreparationView);
    m_maxBidField->setObjectName(QStringLiteral("maxBidField"));
    m_maxBidField->setGeometry(146, 40, 100, 24);
    // textEdited, unlike textChanged, is silent when code calls setText(), so setMaxBidString()
    // does not come back through here.
    connect(m_maxBidField, &QLineEdit::textEdited, this, [this](const QString& text) { m_maxBidString = text; });
    m_minimumBidField = new QLabel(m_bidPreparationView);
    m_minimumBidField->setGeometry(252, 40, kPanelWidth - 264, 24);
    m_armBidButton = new QPushButton(L("Review Bid"), m_bidPreparationView);
    m_armBidButton->setObjectName(QStringLiteral("armBidButton"));
    m_armBidButton->setGeometry(kPanelWidth - 132, 64, 120, 28);
    connect(m_armBidButton, &QPushButton::clicked, this, [this] { armBidButtonClicked(); });
    makeSection(m_bidPreparationView, kPreparationHeight);

    m_bidFireView = new RZFrameView;
    m_fireBidButton = new QPushButton(m_bidFireView);
    m_fireBidButton->setObjectName(QStringLiteral("fireBidButton"));
    m_fireBidButton->setGeometry(12, 16, 200, 32);
    connect(m_fireBidButton, &QPushButton::clicked, this, [this] { bidButtonClicked(); });
    m_fireBidAccountTextField = new QLabel(m_bidFireView);
    m_fireBidAccountTextField->setGeometry(218, 16, 150, 32);
    m_fireBidAccountTextField->setStyleSheet(QStringLiteral("color: white"));
    m_backButton = new QPushButton(L("Back"), m_bidFireView);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setGeometry(kPanelWidth - 92, 16, 80, 32);
    connect(m_backButton, &QPushButton::clicked, this, [this] { backButtonClicked(); });
    makeSection(m_bidFireView, kFireHeight);
    // Starts hidden to match m_isArmed being false, for which sections() shows the preparation
    // view instead.
    m_bidFireView->hide();

    // Has to come last, because setUp() writes into the controls made above.
    setUp();
}

RZPlaceBidWindowController::~RZPlaceBidWindowController()
{
    if (m_timeFlipDisplayView)
        m_timeFlipDisplayView->stopTimer();
}

void RZPlaceBidWindowController::setUp()
{
    m_bidFireView->setAllLinesHidden();
    m_imageFrameView->setBackgroundColor(Qt::white);
    m_bidFireView->setBackgroundColor(RZNamedColor(QStringLiteral("placeBidplaceBidActionViewBackground")));
    m_updateView->setHideRightLine(true);
    m_updateView->setHideLeftLine(true);
    // Zero is only a starting value: updateItemStatusBindings() below replaces it once the item's
    // minimum is above it. Without an item it stays.
    m_maxBidString = RZCPurchasingManager::amountStringFromAmountNumber(0);
    m_maxBidField->setText(m_maxBidString);

    const auto item = m_manager->purchaseItem();
    if (item) {
        m_timeFlipDisplayView->setExpired(item->isExpired());
        m_timeFlipDisplayView->setLocalEndTime(item->endTime());
    }
    m_timeFlipDisplayView->startTimer();

    updateAccountPanel();
    updateIntervalText();
    updateItemStatusBindings();
    if (item && item->sellerID().isEmpty())
        m_sellerInfoField->setText(QString());

    observe(kRZCAccountsDidChangeNotification, [this](const qv::Notification&) { updateAccountPanel(); });
    // The notices before and after an item update run the same full refresh, so the interval text
    // and the buttons follow the start of an update as well as its end.
    observe(kRZCPurchaseManagerWillUpdateItemNotification,
            [this](const qv::Notification&) { updateItemStatusBindings(); });
    observe(kRZCPurchaseManagerDidUpdateItemNotification,
            [this](const qv::Notification&) { updateItemStatusBindings(); });
    observe(kRZPurchasingManagerDidBidSuccessfully, [this](const qv::Notification& n) { handleBiddingEnded(n); });
    observe(kRZPurchasingManagerDidBidUnsuccessfully, [this](const qv::Notification& n) { handleBiddingEnded(n); });
    observeReachability();
    connect(this, &RZPurchasePanelController::layoutDidEnd, this, [this] { updateEnabledStates(); });
    // Needed although updateItemStatusBindings() ends with the same call: without an item that
    // method returns early, and the buttons would keep their initial state.
    updateEnabledStates();
}

// --- Item status ---

void RZPlaceBidWindowController::updateItemStatusBindings()
{
    const auto item = m_manager->purchaseItem();
    // Without an item the controls keep what they show. This check also covers updateMinimumBid(),
    // updateBidInfo() and updateBiddingSummary(), which use the item without testing it.
    if (!item)
        return;
    // Set before updateEnabledStates() further down, which reads itemExpired() to decide on the
    // Review Bid button.
    setItemExpired(item->isExpired());
    updateMinimumBid();
    updateSellerFields();
    updateBidInfo();
    updateBiddingSummary();
    updateAvailability();
    m_availabilityField->setText(itemAvailabilityString());
    updatePicture();
    updateUpdateControls();
    m_timeFlipDisplayView->setExpired(item->isExpired());
    m_timeFlipDisplayView->setLocalEndTime(item->endTime());
    updateEnabledStates();
    // Comes after updateBiddingSummary(), which may have changed whether the status bar has a
    // place in the layout.
    commitAnimations();
}

void RZPlaceBidWindowController::setMaxBidString(const QString& text)
{
    m_maxBidString = text;
    // QLineEdit::setText() moves the cursor to the end and drops the undo history, so an unchanged
    // text is not set again.
    if (m_maxBidField->text() != text)
        m_maxBidField->setText(text);
}

void RZPlaceBidWindowController::updateMinimumBid()
{
    const auto item = m_manager->purchaseItem();
    m_minimumBidField->setText(mvFormat(L("(Enter %@ or more.)"), item->humanReadableMinimumBidString()));
    // The amount is only ever raised here, and text that is no amount counts as 0. With a minimum
    // of 10.50, a typed "5" or "abc" becomes 10.50, while "12" stays as typed.
    const std::optional<double> typed = RZCPurchasingManager::amountNumberFromAmountString(m_maxBidString);
    const float value = typed ? float(*typed) : 0.0f;
    if (value < item->minimumToBid())
        setMaxBidString(RZCPurchasingManager::amountStringFromAmountNumber(item->minimumToBid()));
}

void RZPlaceBidWindowController::updateBidInfo()
{
    const auto item = m_manager->purchaseItem();
    const qint64 bids = item->bidCount();
    // Zero and negative counts both read as no bids, 1 has its own wording, and from 2 on the
    // number is filled in, as in "2 Bids".
    const QString count = bids <= 0 ? L("no Bids") : bids == 1 ? L("one Bid") : mvFormat(L("%lu Bids"), bids);
    m_bidInfoField->setText(mvFormat("%@ (%@)", item->humanReadableCurrentPriceWithCurrencyString(), count));
}

void RZPlaceBidWindowController::updateBiddingSummary()
{
    const auto item = m_manager->purchaseItem();
    QString stage;
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    if (const auto favorites = delegate ? delegate->favoritesManager() : nullptr)
        stage = favorites->stageForStorageKey(item->storageKey());
    if (stage.isEmpty())
        stage = QString(); // not a favourite

    // Has to run before m_lastItemStage is overwritten below, since the sound is chosen from the
    // old and the new stage. On the first call the old stage is still empty.
    RZCSoundPlayer::sharedRZCSoundPlayer().playSoundForStageChangeFrom(m_lastItemStage, stage);

    if (stage == kRZCItemStageOutbid || stage == kRZCItemStageLost) {
        m_needToShowStatusBar = true;
        m_statusBarImageName = QStringLiteral("placeBid-statusNegative");
    } else if (stage == kRZCItemStageWinning || stage == kRZCItemStageWon) {
        m_needToShowStatusBar = true;
        m_statusBarImageName = QStringLiteral("placeBid-statusPositive");
    } else {
        m_needToShowStatusBar = false;
        m_statusBarImageName.clear();
    }
    // With no picture name the old background simply stays, because m_needToShowStatusBar is false
    // in that case.
    if (!m_statusBarImageName.isEmpty())
        m_statusBarView->setBackgroundImage(RZImageNamed(m_statusBarImageName));

    const QString maximum = item->humanReadableCurrencyStringFromNumber(item->highestMaximumBid());
    QString summary;
    if (stage == kRZCItemStageOutbid)
        summary = mvFormat("%@ %@ %@", L("You have been outbid."), L("Your maximum bid:"), maximum);
    else if (stage == kRZCItemStageLost)
        summary = L("You have lost this item.");
    else if (stage == kRZCItemStageWinning)
        summary = mvFormat("%@ %@ %@", L("You are the highest bidder."), L("Your maximum bid:"), maximum);
    else if (stage == kRZCItemStageWon)
        summary = L("You won this item.");
    // Kept for the next call, where it is the stage the change starts from.
    m_lastItemStage = stage;
    setBiddingSummary(summary);
    m_summaryField->setText(summary);
}

void RZPlaceBidWindowController::updateIntervalText()
{
    // The text promises a later automatic update, so it is blank while a GetItem is already
    // running.
    if (m_manager->getItemOperationRunning()) {
        m_updateIntervalField->setText(QString());
        return;
    }
    const double interval = m_manager->timeIntervalForItemUpdate();
    // An interval of zero or less leaves the field blank. The cast drops fractions, so 90.5 shows
    // as 90 seconds.
    m_updateIntervalField->setText(
        interval > 0 ? mvFormat(L("(Updates automatically every %d seconds.)"), int(interval)) : QString());
}

void RZPlaceBidWindowController::updateUpdateControls()
{
    // Goes out on each refresh, whether or not the state differs, so a receiver has to ask for the
    // current state itself.
    emit itemIsUpdatingChanged();
    updateIntervalText();
}

void RZPlaceBidWindowController::updateEnabledStates()
{
    // The fire button is left out here on purpose of its own state: bidButtonClicked() disables it
    // and handleBiddingEnded() enables it again, so a refresh during a bid does not make it
    // clickable.
    m_updateButton->setEnabled(isOnline() && !itemIsUpdating());
    m_armBidButton->setEnabled(isOnline() && !itemExpired());
}

// --- Arming and firing ---

void RZPlaceBidWindowController::armBidButtonClicked()
{
    // The manager has to hold the amount first: the check below and bidValue() for the button text
    // work on the manager, not on the text field.
    m_manager->setAndConvertAmountString(m_maxBidString);
    // A bid that cannot go (under the minimum, an ended item, nobody signed
    // in) is refused here with its alert, before it is armed, not first at
    // the fire button.
    if (!m_manager->validatePlaceBid())
        return;
    // From here sections() shows the fire view in place of the preparation view, once
    // commitAnimations() below has run.
    m_isArmed = true;
    // The amount in the item's currency: "10.00" alone could be dollars or euros.
    const auto item = m_manager->purchaseItem();
    m_fireBidButton->setText(mvFormat(L("Bid %@ now"), item ? item->humanReadableCurrencyStringFromNumber(m_manager->bidValue())
                                                            : m_manager->bidString()));
    m_fireBidAccountTextField->setText(mvFormat(": %@", selectedAccountTitle()));
    commitAnimations();
}

void RZPlaceBidWindowController::bidButtonClicked()
{
    if (m_window)
        m_window->setFocus(); // ends any editing
    const QString account = selectedAccountID();
    // Leaves before the button is disabled, so the panel stays usable when no account is selected.
    if (account.isEmpty())
        return;
    // Disabled before the start, so that a second click cannot queue the same bid twice. After a
    // successful start it stays disabled until handleBiddingEnded().
    m_fireBidButton->setEnabled(false);
    // Nothing queued (a refused check or the confirmation cancelled): no
    // result notice will come, so the panel is ready for the next try.
    if (!m_manager->startPlaceBidOperationForAccountID(account))
        m_fireBidButton->setEnabled(true);
}

void RZPlaceBidWindowController::backButtonClicked()
{
    // Only the view goes back; a bid already started is not cancelled. The fire button's enabled
    // state is left alone, so arming again during that bid shows it still disabled.
    m_isArmed = false;
    commitAnimations();
}

void RZPlaceBidWindowController::handleBiddingEnded(const qv::Notification& notification)
{
    // Only our own copy's bid: another panel's result leaves this one as it is.
    if (notification.object.get() != static_cast<qv::Object*>(m_manager.get()))
        return;
    // Success and failure end alike: the panel returns to the preparation view, ready for another
    // bid.
    m_isArmed = false;
    m_fireBidButton->setEnabled(true);
    commitAnimations();
}

void RZPlaceBidWindowController::updateButtonClicked()
{
    if (m_manager->getItemOperationRunning())
        return;
    // The manager gets the account now selected before the request starts, so both work with the
    // same account.
    m_manager->setAccountID(selectedAccountID());
    m_manager->startGetItemOperationForAccountID(selectedAccountID());
}

// --- Layout ---

QList<RZPurchasePanelController::Placement> RZPlaceBidWindowController::sections() const
{
    // The flag beside each view says whether it is shown. The fire and preparation views carry
    // opposite values of m_isArmed, so exactly one of them has a place.
    return {
        {m_timeFlipDisplayView, true},     {m_statusBarView, m_needToShowStatusBar}, {m_overviewView, true},
        {m_updateView, true},              {m_bidFireView, m_isArmed},               {m_bidPreparationView, !m_isArmed},
    };
}

QList<QWidget*> RZPlaceBidWindowController::sectionsOutDuringAnimation() const
{
    return {m_overviewView, m_statusBarView, m_updateView, m_bidPreparationView};
}
