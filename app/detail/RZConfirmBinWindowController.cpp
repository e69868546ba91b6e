/*
 * Runs the panel that buys one item at its fixed price. A static registry maps item IDs to open
 * panels, so opening an item again shows the panel it already has. The constructor builds three
 * sections and ends in setUp(), which fills them and subscribes to account, item and reachability
 * changes. Those changes, like picking another account, lead back to updateItemStatusBindings(),
 * which derives the fields and the button state from the panel's own manager. Typed quantities
 * stay text until buyNowButtonClicked() parses them, asks for confirmation and starts the
 * purchase.
 */
#include "RZConfirmBinWindowController.h"

#include "RZFrameView.h"

#include <core/items/RZCItem.h>
#include <core/items/RZCVariation.h>
#include <core/operations/RZCAccountManager.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>

namespace {

// The English text itself is the lookup key, so rewording a literal here also changes which
// translation is found.
QString L(const char* english)
{
    return MVLocalizedString(QString::fromUtf8(english));
}

// Holds plain pointers and owns nothing: an entry has to leave through take() or unregister()
// before its controller is destroyed.
QMap<QString, RZConfirmBinWindowController*>& registry()
{
    static QMap<QString, RZConfirmBinWindowController*> r;
    return r;
}

// A manager without an item gives an empty ID, so managers of that kind share one registry key.
QString itemIDOf(const RZCPurchasingManager& manager)
{
    const auto item = manager.purchaseItem();
    return item ? item->itemID() : QString();
}

// The lowest control is the bought note, which ends at 68 + 24 = 92, leaving 4 pixels below it.
constexpr int kPurchaseHeight = 96;

} // namespace

// --- Registry ---

RZConfirmBinWindowController* RZConfirmBinWindowController::showWindowWithPurchasingManager(
    const RZPurchasingManager& manager)
{
    const QString itemID = itemIDOf(manager);
    if (RZConfirmBinWindowController* existing = existingWindowControllerWithItemID(itemID)) {
        existing->showWindow();
        return existing;
    }
    // The panel gets a copy, so choices made in it do not alter the opener's manager. It is
    // registered before it is shown, so a lookup made while the window opens already finds it.
    auto* controller = new RZConfirmBinWindowController(manager.purchasingCopy());
    registry().insert(itemID, controller);
    controller->showWindow();
    return controller;
}

void RZConfirmBinWindowController::closeExistingWindowControllerForItemID(const QString& itemID)
{
    // take() removes the entry first, so lookups made while the window hides no longer return a
    // closing panel.
    RZConfirmBinWindowController* existing = registry().take(itemID);
    if (!existing)
        return;
    if (QWidget* w = existing->window())
        w->hide();
    // Deletion waits for the event loop, so this can be called from one of the controller's own
    // slots.
    existing->deleteLater();
}

RZConfirmBinWindowController* RZConfirmBinWindowController::existingWindowControllerWithItemID(const QString& itemID)
{
    return registry().value(itemID, nullptr);
}

RZConfirmBinWindowController*
RZConfirmBinWindowController::existingWindowControllerWithPurchasingManager(const RZPurchasingManager& manager)
{
    return existingWindowControllerWithItemID(itemIDOf(manager));
}

// The list is a snapshot in item ID order, so panels may be closed while a caller walks it.
QList<RZConfirmBinWindowController*> RZConfirmBinWindowController::allConfirmBinWindowControllers()
{
    return registry().values();
}

// The comparison keeps a panel that is going away from removing a newer one registered under the
// same ID. After closeExistingWindowControllerForItemID() the entry is already gone and nothing
// happens.
void RZConfirmBinWindowController::unregister()
{
    if (registry().value(m_itemID) == this)
        registry().remove(m_itemID);
}

// --- Set-up ---

RZConfirmBinWindowController::RZConfirmBinWindowController(RZPurchasingManagerPtr copy)
    : RZPurchasePanelController(std::move(copy), L("Purchase Item #%@"))
{
    m_overviewView = makeOverviewView(&m_titleField);
    m_priceInfoField = new QLabel(m_overviewView);
    // Starting at x 116 with a width of kPanelWidth - 128 leaves a margin of 12 on the right.
    m_priceInfoField->setGeometry(116, 32, kPanelWidth - 128, 20);
    m_availabilityField = new QLabel(m_overviewView);
    m_availabilityField->setGeometry(116, 80, kPanelWidth - 128, 20);

    m_variationView = new RZFrameView;
    m_variationTextField = new QLabel(m_variationView);
    m_variationTextField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // 24 is the height updateVariationInfo() also gives for empty text: two margins of 12.
    makeSection(m_variationView, 24);

    m_purchaseView = new RZFrameView;
    auto* accountLabel = new QLabel(L("Account:"), m_purchaseView);
    accountLabel->setGeometry(12, 10, 80, 24);
    m_accountPopup = new QComboBox(m_purchaseView);
    m_accountPopup->setGeometry(96, 10, 200, 24);
    // activated comes from user choices only, so filling the popup in code does not run this.
    connect(m_accountPopup, &QComboBox::activated, this, [this](int index) {
        accountPopupAction(index);
        updateItemStatusBindings();
    });
    auto* quantityLabel = new QLabel(L("Quantity:"), m_purchaseView);
    quantityLabel->setGeometry(12, 40, 80, 24);
    m_quantityField = new QLineEdit(m_purchaseView);
    m_quantityField->setGeometry(96, 40, 60, 24);
    // textEdited is not sent for setText(), so setPurchaseQuantityString() does not come back
    // through here.
    connect(m_quantityField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_purchaseQuantityString = text; });
    m_boughtNoteField = new QLabel(m_purchaseView);
    m_boughtNoteField->setGeometry(12, 68, 250, 24);
    m_updateButton = new QPushButton(L("Update"), m_purchaseView);
    // The button ends at kPanelWidth - 132, 8 pixels before Buy It Now, which in turn ends 12 from
    // the edge.
    m_updateButton->setGeometry(kPanelWidth - 232, 62, 100, 28);
    connect(m_updateButton, &QPushButton::clicked, this, [this] { updateButtonClicked(); });
    m_buyButton = new QPushButton(L("Buy It Now"), m_purchaseView);
    m_buyButton->setGeometry(kPanelWidth - 124, 62, 112, 28);
    m_buyButton->setDefault(true);
    connect(m_buyButton, &QPushButton::clicked, this, [this] { buyNowButtonClicked(); });
    makeSection(m_purchaseView, kPurchaseHeight);

    // Has to stay last, since setUp() writes to the widgets made above.
    setUp();
}

RZConfirmBinWindowController::~RZConfirmBinWindowController() = default;

void RZConfirmBinWindowController::setUp()
{
    m_imageFrameView->setBackgroundColor(Qt::white);
    setPurchaseQuantityString(mvFormat("%d", qint64(m_manager->purchaseQuantity())));
    const auto item = m_manager->purchaseItem();
    if (item)
        m_priceInfoField->setText(
            mvFormat(L("at %@ each"), item->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1)));
    // An invalid colour makes RZFrameView skip its background fill.
    m_purchaseView->setBackgroundColor(QColor());
    // The order matters: setAllLinesHidden() hides all four lines, so the upper one has to be
    // turned on again afterwards.
    m_purchaseView->setAllLinesHidden();
    m_purchaseView->setHideUpperLine(false);
    m_variationView->setAllLinesHidden();
    m_variationView->setHideUpperLine(false);

    updateAccountPanel();
    updateItemStatusBindings();
    if (item && item->sellerID().isEmpty())
        m_sellerInfoField->setText(QString());

    observe(kRZCAccountsDidChangeNotification, [this](const qv::Notification&) { updateAccountPanel(); });
    observe(kRZCPurchaseManagerDidUpdateItemNotification,
            [this](const qv::Notification&) { updateItemStatusBindings(); });
    observeReachability();
}

// The field is written only when its text differs, because setText() would move the cursor and
// drop the undo history.
void RZConfirmBinWindowController::setPurchaseQuantityString(const QString& text)
{
    m_purchaseQuantityString = text;
    if (m_quantityField->text() != text)
        m_quantityField->setText(text);
}

// --- Item status ---

void RZConfirmBinWindowController::updateItemStatusBindings()
{
    const auto item = m_manager->purchaseItem();
    if (!item)
        return;
    // Comes first because the buy button below reads the stored state through itemExpired().
    setItemExpired(item->isExpired());
    updateSellerFields();
    updateBiddingSummary();
    updateAvailability();
    m_availabilityField->setText(itemAvailabilityString());
    updatePicture();
    updateVariationInfo();
    m_buyButton->setEnabled(isOnline() && !itemExpired());
    commitAnimations();
}

// The note needs an ended fixed-price item whose high bidder is the selected account. The test for
// an empty buyer keeps a missing account from matching an item with no high bidder.
void RZConfirmBinWindowController::updateBiddingSummary()
{
    const auto item = m_manager->purchaseItem();
    const QString buyer = selectedAccountTitle();
    const bool bought =
        item->isExpired() && item->isFixedPriceItem() && !buyer.isEmpty() && item->highBidderID() == buyer;
    const QString note =
        bought ? mvFormat(L("You have bought the item for %@."), item->humanReadableCurrentPriceWithCurrencyString())
               : QString();
    setBiddingSummary(note);
    m_boughtNoteField->setText(note);
}

QString RZConfirmBinWindowController::variationText() const
{
    const auto variation = m_manager->selectedVariation();
    if (!variation)
        return QString();
    QString text;
    for (const QVariant& entry : variation->specifics()) {
        const QVariantMap specific = entry.toMap();
        // The line break goes in before every entry but the first, so the text has no trailing
        // empty line to add to the height measured in updateVariationInfo().
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += specific.value(QStringLiteral("name")).toString() + QStringLiteral(": ") +
                specific.value(QStringLiteral("values")).toStringList().join(QLatin1Char(','));
    }
    return text;
}

// Sizes the section to its wrapped text. With a text height of 32 the view becomes 56 high and the
// label covers 12 to 44, leaving 12 above and below. The 10000 is just a tall limit, so that
// wrapping depends on the width alone.
void RZConfirmBinWindowController::updateVariationInfo()
{
    const QString text = variationText();
    const int height = text.isEmpty()
                           ? 0
                           : QFontMetrics(m_variationTextField->font())
                                 .boundingRect(QRect(0, 0, kPanelWidth - 24, 10000), Qt::TextWordWrap, text)
                                 .height();
    m_variationTextField->setText(text);
    m_variationView->resize(kPanelWidth, 24 + height);
    m_variationTextField->setGeometry(12, 12, kPanelWidth - 24, height);
}

// --- Actions ---

void RZConfirmBinWindowController::buyNowButtonClicked()
{
    // Read before the confirmation, so the purchase uses the account that was selected at the
    // click.
    const QString account = selectedAccountID();
    if (account.isEmpty())
        return;
    bool ok = false;
    // " 3 " gives 3 and "-2" is raised to 0; text that is no whole number leaves ok false and the
    // next line passes 0.
    const qint64 quantity = std::max<qint64>(0, m_purchaseQuantityString.trimmed().toLongLong(&ok));
    m_manager->setPurchaseQuantity(ok ? quint64(quantity) : 0);
    const auto item = m_manager->purchaseItem();
    if (!item)
        return;
    // Read back from the manager, so the prompt and its total use the quantity the manager holds.
    const quint64 asked = m_manager->purchaseQuantity();
    const QString total = item->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(qint64(asked));
    const qint64 response =
        asked == 1 ? MVRunAlertPanel(L("Confirm Purchase"), L("Buy 1 item, for a total of %@?"), L("Purchase"),
                                     L("Cancel"), QString(), total)
                   : MVRunAlertPanel(L("Confirm Purchase"), L("Buy %lu items, for a total of %@?"), L("Purchase"),
                                     L("Cancel"), QString(), asked, total);
    if (response == MVAlertFirstButtonReturn)
        m_manager->startBuyItNowOperationForAccountID(account);
}

// Does nothing while a fetch is running, so repeated clicks do not start a second one.
void RZConfirmBinWindowController::updateButtonClicked()
{
    if (m_manager->getItemOperationRunning())
        return;
    m_manager->startGetItemOperationForAccountID(selectedAccountID());
}

// --- Layout ---

QList<RZPurchasePanelController::Placement> RZConfirmBinWindowController::sections() const
{
    // The variation section is shown only when one is selected; its position between the other two
    // is fixed by the list.
    const bool variation = m_manager->selectedVariation() != nullptr;
    return {{m_overviewView, true}, {m_variationView, variation}, {m_purchaseView, true}};
}

QList<QWidget*> RZConfirmBinWindowController::sectionsOutDuringAnimation() const
{
    return {m_overviewView, m_purchaseView, m_variationView};
}

void RZConfirmBinWindowController::onlineStateDidChange()
{
    // Uses the same condition as updateItemStatusBindings(); change both together.
    if (m_buyButton)
        m_buyButton->setEnabled(isOnline() && !itemExpired());
}
