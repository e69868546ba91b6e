// The bid and buy controls of the detail pane: one group per kind of
// listing, found by tag, and the actions behind them.
#include "RZItemDetailViewController.h"

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/widgets/MVControlExtensions.h>
#include <core/operations/RZCPurchasingManager.h>
#include <platform/Clock.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Tags name roles, not single widgets: TagBuyButton sits in four of the groups built below.
// Lookups start at m_bidControlsContainer and find the right widget because installBidControlView
// keeps one group in it at a time. A new group has to reuse these tags for updateBidControls to
// fill it.
enum Tag : qint64
{
    TagBidButton = 1,
    TagCurrentPrice = 2,
    TagBidCount = 3,
    TagBuyButton = 4,
    TagBinPrice = 5,
    TagQuantityLeft = 6,
    TagQuantityField = 7,
    TagVariationText = 8,
};

// The whole number a text starts with, as a typed quantity is read
// ("3 pcs" is 3); 0 when it starts with none.
qint64 leadingInteger(const QString& text)
{
    // Takes an optional sign and then the digits up to the first other character: "-2x" is cut to
    // "-2" and gives -2. A sign alone, or a number too large for 64 bits, fails to convert and
    // gives 0, which purchaseAction turns into 1.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed.at(end) == QLatin1Char('-') || trimmed.at(end) == QLatin1Char('+')))
        ++end;
    // isDigit also accepts the digits of other scripts, which toLongLong can't parse; the limit of
    // 128 makes such a digit end the number instead of spoiling it.
    while (end < trimmed.size() && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 128)
        ++end;
    bool ok = false;
    const qint64 value = trimmed.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

// Builds a label at a fixed frame, still without text; updateBidControls finds it by its tag and
// fills it. The parent owns it, and the returned pointer allows further settings such as word
// wrap.
QLabel* taggedLabel(QWidget* parent, qint64 tag, const QRect& frame, int pointSize, bool bold = false)
{
    auto* label = new QLabel(parent);
    // QLabel guesses by default whether a text is rich text; plain text keeps a variation's
    // specifics from being read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    label->setGeometry(frame);
    mvSetTag(label, tag);
    return label;
}

} // namespace

// Builds the hidden group for one kind of listing. Texts that depend on the item stay empty until
// updateBidControls runs. The Variation case also sets m_selectedVariationInfo and
// m_selectVariationButton, which other methods test for null; None gives an empty group.
QWidget* RZItemDetailViewController::buildControls(ControlsKind kind)
{
    // Not in the container until installed; the controller owns them.
    auto* group = new QWidget(m_cardView);
    group->hide();
    group->setFixedSize(286, 104);
    // The button passes itself to the action as the sender. With the controller as context, the
    // connection ends when the controller goes.
    const auto button = [this, group](qint64 tag, const QString& title, const QRect& frame, void (RZItemDetailViewController::*action)(QObject*)) {
        auto* b = new QPushButton(title, group);
        b->setGeometry(frame);
        mvSetTag(b, tag);
        connect(b, &QPushButton::clicked, this, [this, b, action] { (this->*action)(b); });
        return b;
    };
    // The number of pieces to buy, named by a label before it.
    const auto quantityField = [group](const QRect& frame) {
        auto* label = new QLabel(tr("Qty:"), group);
        label->setObjectName(QStringLiteral("quantityLabel"));
        label->setGeometry(0, frame.y(), frame.x() - 2, frame.height());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* field = new QLineEdit(group);
        field->setGeometry(frame);
        field->setAlignment(Qt::AlignRight);
        field->setAccessibleName(tr("Quantity"));
        field->setToolTip(tr("How many to buy"));
        label->setBuddy(field);
        mvSetTag(field, TagQuantityField);
        return field;
    };
    switch (kind) {
    case ControlsKind::Variation: {
        group->setObjectName(QStringLiteral("variationControls"));
        taggedLabel(group, TagBinPrice, QRect(0, 0, 160, 22), 15, true);
        taggedLabel(group, TagQuantityLeft, QRect(170, 4, 110, 18), 11);
        m_selectedVariationInfo = new QWidget(group);
        m_selectedVariationInfo->setObjectName(QStringLiteral("selectedVariationInfoView"));
        m_selectedVariationInfo->setGeometry(0, 24, 286, 44);
        // This label lies inside m_selectedVariationInfo, so hiding that widget hides the text and
        // the forget button together.
        taggedLabel(m_selectedVariationInfo, TagVariationText, QRect(0, 0, 250, 40), 11)->setWordWrap(true);
        auto* forget = new QPushButton(QStringLiteral("\u00d7"), m_selectedVariationInfo);
        forget->setObjectName(QStringLiteral("forgetVariationButton"));
        forget->setGeometry(254, 4, 26, 22);
        connect(forget, &QPushButton::clicked, this, [this, forget] { forgetVariation(forget); });
        quantityField(kQuantityFieldFrame);
        // One button serves both steps: it carries the buy tag, so updateBidControls renames it
        // once a variation is chosen, and selectVariationAction then passes the click on to
        // purchaseAction.
        m_selectVariationButton =
            button(TagBuyButton, tr("Select Variation\u2026"), kVariationNotSelectedButtonFrame, &RZItemDetailViewController::selectVariationAction);
        m_selectVariationButton->setObjectName(QStringLiteral("selectVariationButton"));
        break;
    }
    case ControlsKind::MultiItemBin:
        group->setObjectName(QStringLiteral("mulitItemBinControls"));
        taggedLabel(group, TagBinPrice, QRect(0, 0, 160, 22), 15, true);
        taggedLabel(group, TagQuantityLeft, QRect(170, 4, 110, 18), 11);
        quantityField(kQuantityFieldFrame);
        button(TagBuyButton, tr("Purchase\u2026"), kVariationSelectedButtonFrame, &RZItemDetailViewController::purchaseAction);
        break;
    case ControlsKind::BinOnly:
        group->setObjectName(QStringLiteral("binOnlyControls"));
        taggedLabel(group, TagBinPrice, QRect(0, 0, 160, 22), 15, true);
        taggedLabel(group, TagQuantityLeft, QRect(170, 4, 110, 18), 11);
        // This group has no quantity field, so purchaseAction falls back to a quantity of 1.
        button(TagBuyButton, tr("Purchase\u2026"), QRect(-3, 71, 150, 32), &RZItemDetailViewController::purchaseAction);
        break;
    case ControlsKind::BidAndBin:
        group->setObjectName(QStringLiteral("bidAndBinControls"));
        taggedLabel(group, TagCurrentPrice, QRect(0, 0, 140, 22), 15, true);
        taggedLabel(group, TagBidCount, QRect(0, 24, 140, 16), 11);
        taggedLabel(group, TagBinPrice, QRect(150, 0, 136, 22), 13, true);
        button(TagBidButton, tr("Bid\u2026"), QRect(-3, 71, 140, 32), &RZItemDetailViewController::placeBidAction);
        button(TagBuyButton, tr("Purchase\u2026"), QRect(146, 71, 140, 32), &RZItemDetailViewController::purchaseAction);
        break;
    case ControlsKind::BidOnly:
        group->setObjectName(QStringLiteral("bidOnlyControls"));
        taggedLabel(group, TagCurrentPrice, QRect(0, 0, 160, 22), 15, true);
        taggedLabel(group, TagBidCount, QRect(0, 24, 160, 16), 11);
        button(TagBidButton, tr("Bid\u2026"), QRect(-3, 71, 150, 32), &RZItemDetailViewController::placeBidAction);
        break;
    case ControlsKind::None:
        break;
    }
    return group;
}

QWidget* RZItemDetailViewController::controlsViewFor(ControlsKind kind) const
{
    switch (kind) {
    case ControlsKind::Variation: return m_variationControls;
    case ControlsKind::MultiItemBin: return m_mulitItemBinControls;
    case ControlsKind::BinOnly: return m_binOnlyControls;
    case ControlsKind::BidAndBin: return m_bidAndBinControls;
    case ControlsKind::BidOnly: return m_bidOnlyControls;
    case ControlsKind::None: break;
    }
    return nullptr;
}

// The order of the tests matters: a listing with variations gets the Variation group even if it
// has a fixed price too. A fixed price item with 1 left gets BinOnly, with 2 left MultiItemBin.
// The rest are listings for bids, with or without a buy-it-now price.
RZItemDetailViewController::ControlsKind RZItemDetailViewController::controlsKindForItem() const
{
    if (!m_item)
        return ControlsKind::None;
    if (m_item->hasVariations())
        return ControlsKind::Variation;
    if (m_item->isFixedPriceItem())
        return m_item->quantityLeft() < 2 ? ControlsKind::BinOnly : ControlsKind::MultiItemBin;
    return m_item->hasBuyItNowPrice() ? ControlsKind::BidAndBin : ControlsKind::BidOnly;
}

// Swaps the group in the container when the item calls for another one, then refreshes the values.
// Calling it again for the same kind moves nothing, so a quantity already typed stays in its
// field.
void RZItemDetailViewController::installBidControlView()
{
    if (!m_item)
        return;
    const ControlsKind kind = controlsKindForItem();
    QWidget* chosen = controlsViewFor(kind);
    const QList<QWidget*> present = m_bidControlsContainer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (present.isEmpty() || present.first() != chosen) {
        // Old groups go back under m_cardView, hidden, instead of being deleted, because
        // controlsViewFor hands out the same widgets again later.
        for (QWidget* old : present) {
            old->hide();
            old->setParent(m_cardView);
        }
        m_installedKind = ControlsKind::None;
        if (chosen) {
            chosen->setParent(m_bidControlsContainer);
            chosen->move(0, 0);
            // setParent leaves a widget hidden, and buildControls hid the group as well, so it has
            // to be shown after the move.
            chosen->show();
            m_installedKind = kind;
        } else {
            MVLog("couldn't determine bid controls to install for current item");
        }
    }
    updateBidControls();
}

QString RZItemDetailViewController::stringForItemBidCount(qint64 count)
{
    if (count < 0)
        return QStringLiteral("\u2014");
    if (count == 0)
        return tr("(No Bids)");
    if (count == 1)
        return tr("(1 Bid)");
    // The number replaces %lu by hand because QString::arg fills only numbered places such as %1;
    // untranslated, 5 gives "(5 Bids)".
    return tr("(%lu Bids)").replace(QStringLiteral("%lu"), QString::number(count));
}

QString RZItemDetailViewController::humanReadableBuyItNowPriceWithCurrencyString() const
{
    return m_item ? m_item->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1) : QString();
}

// Looks for the tagged field first, then for the first framed line edit in the installed group.
// BinOnly, BidAndBin and BidOnly have neither, so callers must expect null.
QLineEdit* RZItemDetailViewController::currentPurchaseQuantityTextField() const
{
    if (auto* field = mvViewWithTag<QLineEdit>(m_bidControlsContainer, TagQuantityField))
        return field;
    const QList<QWidget*> present = m_bidControlsContainer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (present.isEmpty())
        return nullptr;
    for (QLineEdit* field : present.first()->findChildren<QLineEdit*>())
        if (field->hasFrame())
            return field;
    return nullptr;
}

// Writes the item's current state into whichever group is installed. A tag that isn't found is
// skipped, so one method serves all kinds. It has to run again after the item, the chosen
// variation or the online state changes.
void RZItemDetailViewController::updateBidControls()
{
    if (!m_item)
        return;
    QWidget* root = m_bidControlsContainer;
    const bool enabled = isOnline() && !m_item->isExpired();
    const bool variationListing = m_item->hasVariations();
    RZCVariationPtr chosen = m_purchasingManager ? m_purchasingManager->selectedVariation() : nullptr;
    // A fresh answer (after a purchase) brings new variation records: the
    // choice moves to the one of the same specifics, with its count left.
    if (variationListing && chosen)
        for (const RZCVariationPtr& current : m_item->variations())
            if (current && current != chosen && current->specifics() == chosen->specifics()) {
                // The manager holds the choice that the actions and the next refresh read, so it
                // needs the new record as well as the local pointer.
                m_purchasingManager->setSelectedVariation(current);
                chosen = current;
                break;
            }
    const QString left = tr("left");

    if (auto* bid = mvViewWithTag<QPushButton>(root, TagBidButton))
        bid->setEnabled(enabled);
    if (auto* price = mvViewWithTag<QLabel>(root, TagCurrentPrice))
        price->setText(m_item->humanReadableCurrentPriceWithCurrencyString());
    if (auto* bids = mvViewWithTag<QLabel>(root, TagBidCount))
        bids->setText(stringForItemBidCount(m_item->bidCount()));
    if (auto* buy = mvViewWithTag<QPushButton>(root, TagBuyButton)) {
        buy->setEnabled(enabled);
        // Without a choice the button opens the list; with one it buys. The frame changes for
        // variation listings alone, because buttons of other groups keep the place buildControls
        // gave them.
        if (variationListing && !chosen) {
            buy->setGeometry(kVariationNotSelectedButtonFrame);
            buy->setText(tr("Select Variation\u2026"));
        } else {
            buy->setText(tr("Purchase\u2026"));
            if (variationListing)
                buy->setGeometry(kVariationSelectedButtonFrame);
        }
    }
    if (auto* bin = mvViewWithTag<QLabel>(root, TagBinPrice))
        bin->setText(humanReadableBuyItNowPriceWithCurrencyString());
    if (auto* quantity = mvViewWithTag<QLabel>(root, TagQuantityLeft)) {
        // A variation listing shows the count of the chosen variation, say "3 left", not that of
        // the whole item, and nothing until one is chosen.
        if (variationListing)
            quantity->setText(chosen ? QStringLiteral("%1 %2").arg(chosen->quantityLeft()).arg(left) : QString());
        else
            quantity->setText(QStringLiteral("%1 %2").arg(m_item->quantityLeft()).arg(left));
    }
    if (QLineEdit* field = currentPurchaseQuantityTextField())
        field->setVisible(!(variationListing && !chosen));
    if (auto* variation = mvViewWithTag<QLabel>(root, TagVariationText))
        variation->setText(variationListing && chosen ? chosen->specificsString() : QString());
    if (m_selectedVariationInfo)
        m_selectedVariationInfo->setVisible(variationListing && chosen);
}

// --- Actions ---

void RZItemDetailViewController::placeBidAction(QObject*)
{
    // The checks run from left to right and stop at the first that fails; then no panel opens and
    // the manager's handling of notifications stays as it was.
    if (!m_purchasingManager || !m_purchasingManager->validateUserSignedIn()
        || !m_purchasingManager->validateImmediatePayment() || !m_purchasingManager->validateItemIsNotExpired())
        return;
    m_services->showPlaceBidWindow(m_purchasingManager);
    // The panels' copies handle the offer's result from now on.
    m_purchasingManager->setHandlePurchaseNotifications(false);
}

// Reads the quantity, asks for a variation where one is needed, validates, and hands the manager
// to the buy-it-now panel. It and selectVariationAction call each other but can't loop: this one
// does so without a chosen variation, the other with one.
void RZItemDetailViewController::purchaseAction(QObject* sender)
{
    if (!m_item || !m_purchasingManager)
        return;
    QLineEdit* field = currentPurchaseQuantityTextField();
    qint64 quantity = field ? leadingInteger(field->text()) : 0;
    // A missing field, an empty one, "abc" and "0" all end up here; the field is rewritten so that
    // the user sees the 1 that is used.
    if (quantity == 0) {
        if (field)
            field->setText(QStringLiteral("1"));
        quantity = 1;
    }
    if (m_item->hasVariations() && !m_purchasingManager->selectedVariation()) {
        selectVariationAction(sender);
        return;
    }
    // A negative count stays as it is (wrapped), so the manager's quantity
    // check refuses it.
    m_purchasingManager->setPurchaseQuantity(quint64(quantity));
    // The quantity has to be set before these checks so that they see the new count; a typed -1 is
    // 18446744073709551615 by then.
    if (!m_purchasingManager->validateUserSignedIn() || !m_purchasingManager->validateImmediatePayment()
        || !m_purchasingManager->validateItemIsNotExpired() || !m_purchasingManager->validateBuyItNow())
        return;
    m_services->closeExistingBinWindowForItemID(m_item->itemID());
    m_services->showBinWindow(m_purchasingManager);
    m_purchasingManager->setHandlePurchaseNotifications(false);
}

// Closes the list if it is open, goes on to purchaseAction if a variation is already chosen, and
// opens the list otherwise. The popover is made at the first call and then reused.
void RZItemDetailViewController::selectVariationAction(QObject*)
{
    if (!m_variationsPopover) {
        // Closes when the user clicks elsewhere.
        auto* popover = new QFrame(nullptr, Qt::Popup);
        popover->setObjectName(QStringLiteral("variationsPopover"));
        // The click on the button that closes the list only closes it.
        popover->setAttribute(Qt::WA_NoMouseReplay);
        popover->installEventFilter(this);
        auto* layout = new QVBoxLayout(popover);
        layout->setContentsMargins(0, 0, 0, 0);
        m_variationTableViewController = new RZVariationTableViewController(this);
        QFrame* picker = m_variationTableViewController->view();
        layout->addWidget(picker);
        popover->resize(picker->size());
        m_variationsPopover = popover;
    }
    if (m_variationsPopover->isVisible()) {
        closeVariationPopover();
        return;
    }
    if (m_purchasingManager && m_purchasingManager->selectedVariation()) {
        purchaseAction(this);
        return;
    }
    showVariationPopover();
}

// Dropping the delegate cuts the list off from this controller until showVariationPopover connects
// it again. The null checks let this run before the popover was ever made.
void RZItemDetailViewController::closeVariationPopover()
{
    if (m_variationsPopover)
        m_variationsPopover->hide();
    if (m_variationTableViewController)
        m_variationTableViewController->setVariationDelegate(nullptr);
}

void RZItemDetailViewController::showVariationPopover()
{
    if (!m_item || !m_variationsPopover || !m_selectVariationButton || m_item->variations().isEmpty())
        return;
    m_variationTableViewController->setVariationsArray(m_item->variations());
    m_variationTableViewController->setVariationDelegate(this);
    // Next to the button, starting at its left edge.
    const QPoint at = m_selectVariationButton->mapToGlobal(QPoint(0, m_selectVariationButton->height()));
    // The rows were just replaced, so the picker's size is read again before the popover is shown.
    m_variationsPopover->resize(m_variationTableViewController->view()->size());
    m_variationsPopover->move(at);
    m_variationsPopover->show();
}

// The list calls this through the delegate. The choice goes to the manager first because the
// refresh reads it from there.
void RZItemDetailViewController::variationsTableViewControllerSelectedVariation(const RZCVariationPtr& variation)
{
    if (m_purchasingManager)
        m_purchasingManager->setSelectedVariation(variation);
    installBidControlView();
    closeVariationPopover();
}

// Undoes the choice. An open buy-it-now panel for the item would still be for the dropped
// variation, so it is closed. The kind of listing is unchanged, so a refresh is enough to bring
// the "Select Variation…" button back.
void RZItemDetailViewController::forgetVariation(QObject*)
{
    if (m_purchasingManager)
        m_purchasingManager->setSelectedVariation(nullptr);
    if (m_item)
        m_services->closeExistingBinWindowForItemID(m_item->itemID());
    updateBidControls();
}
