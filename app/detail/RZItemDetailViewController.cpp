/*
 * Shows one item in a pane made of a status bar, a card, a segment bar and a page, or a cover when
 * there is no item. setItem() drops what belonged to the previous item, refills the views and then
 * starts the downloads. Answers come back as notifications; those about one item are matched
 * against the item now shown and refresh the parts they affect. The status text is shared:
 * updateBidStatusBar() writes it and updateReserveMetStatus(), reached through updateLabels(), may
 * add a note to it.
 */
#include "RZItemDetailViewController.h"

#include "RZFrameView.h"
#include "RZItemDetailSecondaryView.h"
#include "RZItemDetailToolbarController.h"
#include "RZItemDetailToolbarView.h"
#include "RZWebModule.h"
#include "RZWindowNotifications.h"

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNSOperation.h>
#include <MVKit/MVTemplateLocalizer.h>
#include <app/resources/RZResources.h>
#include <core/items/RZCCalendarFavorites.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCGetImageOperation.h>
#include <core/items/RZCImageGenerator.h>
#include <core/items/RZCImagePathCache.h>
#include <core/items/RZCItemDetailsRetriever.h>
#include <core/items/RZCProductStorage.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCError.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/operations/RZCPurchasingManager.h>
#include <platform/Clock.h>
#include <core/operations/RZCShoppingAPIOperation.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Shopping.h>

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Compared by text with the stage the favourites manager gives. Another stage, or none, leaves the
// status bar blank and a favourite's marker neutral.
const QString kStageOutbid = QStringLiteral("Outbid");
const QString kStageWinning = QStringLiteral("Winning");
const QString kStageLost = QStringLiteral("Lost");
const QString kStageWon = QStringLiteral("Won");

// A context matches only when it is the very string object of the constant.
// Why a details batch failed: its envelope's first error (transport, an
// unreadable answer), else the first error eBay's "Failure" answer lists;
// empty when it did not fail.
QString failureOfDetailsBatch(const RZCShoppingAPIBlockOperation& op)
{
    // The caller reads an empty result as success, so an error that carries no message still has
    // to return some text.
    if (const RZCErrorEnvelopePtr envelope = op.errorEnvelope(); envelope && envelope->hasError()) {
        const QString message = envelope->firstError()->message();
        return message.isEmpty() ? MVLocalizedString(QStringLiteral("No answer from eBay.")) : message;
    }
    const auto response = op.response();
    // Just the exact word "Failure" counts: a missing response or another acknowledgement, say
    // "Warning", gives the empty result and so no failure.
    if (!response || response->ack() != QLatin1String("Failure"))
        return QString();
    const MVArrayPtr& errors = response->errorss();
    const auto first = errors && !errors->isEmpty() ? errors->objectAt<ESErrorType>(0) : nullptr;
    // The long message wins over the short one. With no listed error, or one that has neither
    // text, the general text below is returned.
    const QString message = first ? (first->longMessage().isEmpty() ? first->shortMessage() : first->longMessage())
                                  : QString();
    return message.isEmpty() ? MVLocalizedString(QStringLiteral("No answer from eBay.")) : message;
}

// Compares the address of the characters and the length. Copies of a QString share their
// characters, so a context still matches after being passed around by value, while the same words
// built elsewhere do not.
bool sameContext(const QString& context, const QString& constant)
{
    return context.constData() == constant.constData() && context.size() == constant.size();
}

QLabel* makeLabel(QWidget* parent, const char* name, int pointSize, bool bold = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Item texts go into these labels as they come, so markup in a title is shown as typed instead
    // of being interpreted.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A null label or an invalid colour changes nothing. The palette is changed on a copy and set on
// this label, so its neighbours keep theirs.
void setTextColor(QLabel* label, const QColor& color)
{
    if (!label || !color.isValid())
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// Null services are replaced by a default set, so m_services can be used unchecked from here on. A
// null secondary view is filled in by buildView(), which passes m_services to the page and so has
// to run after it is set.
RZItemDetailViewController::RZItemDetailViewController(std::shared_ptr<RZItemDetailServices> services,
                                                       RZItemDetailSecondaryView* secondaryView, QObject* parent)
    : QObject(parent)
    , m_services(services ? std::move(services) : std::make_shared<RZItemDetailServices>())
    , m_secondaryView(secondaryView)
{
    QV_ASSERT_MAIN_THREAD();
    m_purchasingManager = m_services->makePurchasingManager();
    m_localize = new MVTemplateLocalizer(this);
    registerObserver();
    buildView();
}

// Cuts the ways back to this object before it goes: first the notifications, then the event
// filters and the variation delegate. A view that a window has taken lives on afterwards and would
// otherwise still hold them.
RZItemDetailViewController::~RZItemDetailViewController()
{
    m_observations.clear();
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // The views may outlive this or go below; they report to it no more.
    if (m_view) {
        m_view->removeEventFilter(this);
        m_cardViewContainer->removeEventFilter(this);
    }
    if (m_variationsPopover)
        m_variationsPopover->removeEventFilter(this);
    if (m_variationTableViewController)
        m_variationTableViewController->setVariationDelegate(nullptr);
    if (m_variationsPopover)
        delete m_variationsPopover.data();
    // Deletes the view while it is still ours; once eventFilter() has released it, this pointer is
    // empty and the view's parent deletes it. If the destroyed handler runs here, it just repeats
    // the cleanup above.
    m_ownedView.reset();
}

QWidget* RZItemDetailViewController::view() const
{
    return m_view.data();
}

void RZItemDetailViewController::buildView()
{
    m_ownedView = std::make_unique<QWidget>();
    m_view = m_ownedView.get();
    m_view->setObjectName(QStringLiteral("itemDetailView"));
    // The fixed rows below take 28 + 266 + 30 = 324 pixels of height, with no margins or spacing,
    // so at the minimum of 420 there are 96 left for the page.
    m_view->setMinimumSize(500, 420);
    // A window taking the view ends our ownership of it.
    m_view->installEventFilter(this);
    // A window that goes first takes the view with it: from then on there is
    // nothing to update.
    connect(m_view, &QObject::destroyed, this, [this] {
        m_observations.clear();
        qv::NotificationCenter::defaultCenter().removeObserver(this);
        // The page's widget is a child of the view and is deleted with it, so the pointer must not
        // be used after this.
        m_secondaryView = nullptr;
    });

    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_rightNowOnEbayBar = new RZFrameView(m_view);
    m_rightNowOnEbayBar->setObjectName(QStringLiteral("rightNowOnEbayBar"));
    m_rightNowOnEbayBar->setFixedHeight(28);
    m_bidStatusBarImageView = new QLabel(m_rightNowOnEbayBar);
    m_bidStatusBarImageView->setObjectName(QStringLiteral("bidStatusBarImageView"));
    m_bidStatusBarImageView->setGeometry(8, 4, 20, 20);
    m_bidStatusLabel = makeLabel(m_rightNowOnEbayBar, "bidStatusLabel", 12, true);
    m_bidStatusLabel->setGeometry(32, 4, 440, 20);
    layout->addWidget(m_rightNowOnEbayBar);

    m_cardViewContainer = new RZFrameView(m_view);
    m_cardViewContainer->setObjectName(QStringLiteral("cardViewContainerView"));
    m_cardViewContainer->setFixedHeight(266);
    m_cardViewContainer->installEventFilter(this);
    m_cardView = new QWidget(m_cardViewContainer);
    m_cardView->setObjectName(QStringLiteral("cardView"));
    // The card keeps this size. It is not in a layout, so repositionCardView() moves it sideways
    // when the container's width changes.
    m_cardView->setGeometry(0, 0, 480, 266);
    m_imageView = new QLabel(m_cardView);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_imageView->setGeometry(8, 8, 170, 170);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_marker = new QLabel(m_cardView);
    m_marker->setObjectName(QStringLiteral("unreadAndFavoriteIndicator"));
    m_marker->setGeometry(4, 4, 24, 24);
    auto* markerEffect = new QGraphicsOpacityEffect(m_marker);
    // The marker is shown and hidden through its opacity, which setMarker() sets on this effect;
    // that is also what lets the unread mark fade.
    markerEffect->setOpacity(0);
    m_marker->setGraphicsEffect(markerEffect);
    m_titleLabel = makeLabel(m_cardView, "titleLabel", 14, true);
    // Two whole lines, descenders included, above the subtitle at 48: the
    // font steps down where the desktop's font needs more room.
    for (QFont font = m_titleLabel->font(); QFontMetrics(font).lineSpacing() * 2 > 44 && font.pointSize() > 9;) {
        font.setPointSize(font.pointSize() - 1);
        m_titleLabel->setFont(font);
    }
    m_titleLabel->setGeometry(186, 4, 286, 44);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_subtitleLabel = makeLabel(m_cardView, "subtitleLabel", 11);
    m_subtitleLabel->setGeometry(186, 48, 286, 16);
    m_timeLeftLabel = makeLabel(m_cardView, "timeLeftLabel", 13, true);
    m_timeLeftLabel->setGeometry(186, 68, 140, 18);
    m_endDateLabel = makeLabel(m_cardView, "endTimeDateComponentLabel", 11);
    m_endDateLabel->setGeometry(330, 68, 100, 16);
    m_endTimeLabel = makeLabel(m_cardView, "endTimeTimeComponentLabel", 11);
    m_endTimeLabel->setGeometry(330, 84, 100, 16);
    m_conditionLabel = makeLabel(m_cardView, "conditionLabel", 11);
    m_conditionLabel->setGeometry(186, 90, 140, 16);
    m_shippingLabel = makeLabel(m_cardView, "shippingLabel", 11);
    // Text for this label is read as HTML, unlike that of the others, so whatever is put in has to
    // be escaped first, as updateShippingLabel() and shippingHtmlForString() do.
    m_shippingLabel->setTextFormat(Qt::RichText);
    m_shippingLabel->setGeometry(186, 108, 286, 32);
    m_reserveMetLabel = makeLabel(m_cardView, "reserveMetLabel", 11);
    m_reserveMetLabel->setGeometry(186, 140, 286, 16);
    m_bidControlsContainer = new QWidget(m_cardView);
    m_bidControlsContainer->setObjectName(QStringLiteral("bidControlsContainerView"));
    m_bidControlsContainer->setGeometry(186, 158, 286, 104);
    m_selectedVariationInfo = nullptr;
    m_variationControls = buildControls(ControlsKind::Variation);
    m_mulitItemBinControls = buildControls(ControlsKind::MultiItemBin);
    m_binOnlyControls = buildControls(ControlsKind::BinOnly);
    m_bidAndBinControls = buildControls(ControlsKind::BidAndBin);
    m_bidOnlyControls = buildControls(ControlsKind::BidOnly);
    layout->addWidget(m_cardViewContainer);

    m_toolbarView = new RZFrameView(m_view);
    m_toolbarView->setObjectName(QStringLiteral("toolbarView"));
    m_toolbarView->setFixedHeight(30);
    layout->addWidget(m_toolbarView);
    auto* toolbarLayout = new QHBoxLayout(m_toolbarView);
    toolbarLayout->setContentsMargins(8, 2, 8, 2);
    m_toolbarBar = new RZItemDetailToolbarView(m_toolbarView);
    toolbarLayout->addWidget(m_toolbarBar);
    m_toolbarController = new RZItemDetailToolbarController(this);
    m_toolbarController->setToolbar(m_toolbarBar);

    // A page passed to the constructor is used as it is; the default one is made just when there
    // was none.
    if (!m_secondaryView)
        m_secondaryView = new RZItemDetailPageView(m_services);
    QWidget* secondary = m_secondaryView->widget();
    // Hands the widget to the view, even when the page came from the caller: Qt deletes children
    // together with their parent.
    secondary->setParent(m_view);
    secondary->setObjectName(QStringLiteral("webView"));
    layout->addWidget(secondary, 1);

    // Kept out of the layout so that it can lie over the whole pane. layoutCoverView() therefore
    // has to size it by hand whenever the view is resized.
    m_coverView = new RZFrameView(m_view);
    m_coverView->setObjectName(QStringLiteral("coverView"));
    m_coverImageView = new QLabel(m_coverView);
    m_coverImageView->setObjectName(QStringLiteral("coverImageView"));
    m_coverImageView->setAlignment(Qt::AlignCenter);
    m_coverInfoLabel = makeLabel(m_coverView, "coverInfoLabel", 14);
    m_coverInfoLabel->setAlignment(Qt::AlignCenter);
    m_coverInfoLabel->setWordWrap(true);

    // What the interface file's wake-up does: the pane starts covered.
    m_coverInfoLabel->setText(QString());
    m_coverView->setAllLinesHidden();
    // Needs the picture and text labels made above, because layoutCoverView() places both.
    addCoverView();
    // Target and action come before awakeFromNib(), which selects segment 0; a selection reported
    // during that call would otherwise have no one to go to.
    m_toolbarController->setTarget(this);
    m_toolbarController->setAction("segmentedControlAction");
    m_toolbarController->awakeFromNib();
    // Set once and kept even while the label is hidden: updateReserveMetStatus() reads the text
    // back as the note it adds to the status.
    m_reserveMetLabel->setText(QStringLiteral("(%1)").arg(tr("Reserve price not met.")));
    m_reserveMetLabel->hide();

    // Colours.
    for (RZFrameView* frame : {m_toolbarView, m_cardViewContainer, m_rightNowOnEbayBar}) {
        frame->setLineColor(QColor());
        frame->setAllLinesHidden();
    }
    const QColor background = RZNamedColor(QStringLiteral("detailsViewBackground"));
    for (RZFrameView* frame : {m_rightNowOnEbayBar, m_toolbarView, m_cardViewContainer, m_coverView})
        frame->setBackgroundColor(background);
    const QColor text = RZNamedColor(QStringLiteral("overviewTextColor"));
    setTextColor(m_bidStatusLabel, text);
    setTextColor(m_titleLabel, text);
    const QColor gray = RZNamedColor(QStringLiteral("overviewGrayTextColor"));
    for (QLabel* label : {m_reserveMetLabel, m_endDateLabel, m_endTimeLabel, m_timeLeftLabel, m_shippingLabel,
                          m_conditionLabel, m_subtitleLabel})
        setTextColor(label, gray);
}

bool RZItemDetailViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Lets go without deleting, since the new parent now owns the view and a second owner would
    // delete it again. A change to no parent leaves the ownership here.
    if (watched == m_view && event->type() == QEvent::ParentChange && m_view->parentWidget() && m_ownedView)
        (void)m_ownedView.release();
    if (watched == m_view && event->type() == QEvent::Resize) {
        // The view's frame changed.
        if (m_item) {
            repositionCardView();
            layoutCoverView();
        } else {
            // Without an item the cover is what the pane shows, so it is laid out, shown and
            // raised again. With an item it is merely resized and stays hidden if it was.
            addCoverView();
        }
    }
    if (watched == m_cardViewContainer && event->type() == QEvent::Resize)
        repositionCardView();
    // The picker hears choices only while its list is open.
    if (watched == m_variationsPopover && event->type() == QEvent::Hide && m_variationTableViewController)
        m_variationTableViewController->setVariationDelegate(nullptr);
    // The filter just watches. The base class answers false, so the views still get their events.
    return QObject::eventFilter(watched, event);
}

// The observers are registered under this object, which lets one removeObserver(this) drop them
// together. No sender is named, so a handler that concerns one item has to compare it with m_item
// itself.
void RZItemDetailViewController::registerObserver()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(this, kRZCItemImagesChangedNotification, nullptr,
                       [this](const qv::Notification& n) { itemImagesChanged(n); });
    center.addObserver(this, MVNSNotificationOperation_ended, nullptr,
                       [this](const qv::Notification& n) { ebayOperationEnded(n); });
    center.addObserver(this, kRZCProductStorageDidChange, nullptr,
                       [this](const qv::Notification& n) { productDescriptionChanged(n); });
    center.addObserver(this, kRZCPurchaseManagerDidUpdateItemNotification, nullptr,
                       [this](const qv::Notification& n) { purchaseManagerDidUpdateItem(n); });
    center.addObserver(this, kRZCFavoritesManagerFavoriteDidChangeStage, nullptr,
                       [this](const qv::Notification& n) { favoriteStageChanged(n); });
    // The bid and buy buttons follow the connection.
    center.addObserver(this, kRZNetworkReachabilityChangedNotification, nullptr,
                       [this](const qv::Notification& n) { reachabilityChanged(n); });
}

// Without an application delegate the answer is offline.
bool RZItemDetailViewController::isOnline() const
{
    const auto delegate = RZCAppDelegate();
    return delegate && delegate->isOnline();
}

// Without a read-item manager an item counts as unread, so it gets the unread mark unless it is a
// favourite.
bool RZItemDetailViewController::itemIsRead(const RZCItemPtr& item) const
{
    const auto delegate = RZCAppDelegate();
    const auto readItems = delegate ? delegate->readItemManager() : nullptr;
    return item && readItems && readItems->isItemRead(*item);
}

// --- Showing an item ---

void RZItemDetailViewController::setItem(const RZCItemPtr& item, bool readStatus, bool, bool)
{
    QV_ASSERT_MAIN_THREAD();
    // The same object again is ignored, so this cannot be used to refresh the shown item. Pointers
    // are compared: another object with the same item ID is treated as a new item. Once the view
    // is gone there is nothing to fill.
    if (item == m_item || !m_view)
        return;
    m_item = item;
    if (m_purchasingManager)
        m_purchasingManager->setPurchaseItem(item);
    // These three belong to the previous item and are reset before the views are filled. The
    // picture loader asks for the flag and a leftover true would speak for the wrong item; the
    // page would likewise show the old bidders or the old failure.
    m_itemImageAlreadyUpdated = false;
    m_getAllBiddersResponse.reset();
    m_detailsFailureMessage.clear();

    configureView();
    updateSecondaryView();
    installBidControlView();
    updateBidStatusBar();
    // Hides what updateLabels() may have shown a moment ago. The note can come back when a later
    // answer runs updateLabels() again.
    m_reserveMetLabel->hide();
    updateUnreadAndFavoriteIndicatorItem(item, readStatus);

    // A null item has been dealt with by now, as configureView() has put the cover up. What
    // follows asks for data and needs an item.
    if (!item)
        return;
    // The answer does not come back here but as an ended operation, which ebayOperationEnded()
    // passes to handleGetMultlipleItemsOperation().
    RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever()->downloadDetailsForItems(QList<RZCItemPtr>{item}, true,
                                                                                     true, true);
    // Bidders are asked for on auctions only, once for each account, because
    // updateDetailItemWithGetAllBiddersResponse() fills in the maximum bid account by account.
    if (!item->isFixedPriceItem()) {
        const auto manager = RZCOperationManager::sharedRZCOperationManager();
        for (const QString& accountID : item->preferredAccountIDs())
            if (!accountID.isEmpty())
                manager->addGetAllBiddersOperationForItemWithID(item->itemID(), accountID);
    }
    const QString productID = item->productID();
    if (!productID.isEmpty()) {
        // The item's own site comes first, so "77" gives 77, and text that is not a number gives
        // 0. An item without a site takes the default from the preferences, and 0 remains when
        // there are none.
        qint64 siteID = 0;
        if (!item->site().isEmpty()) {
            siteID = item->site().toLongLong();
        } else if (const auto delegate = RZCAppDelegate()) {
            if (const auto preferences = delegate->preferencesManager())
                siteID = preferences->defaultSiteID();
        }
        const auto products = RZCProductStorage::sharedRZCProductStorage();
        // A description already in storage is not fetched again. A new one is announced by the
        // storage and picked up in productDescriptionChanged().
        if (!products->hasDescriptionForProductWithID(productID, siteID))
            products->downloadDescriptionForProductWithID(productID, siteID);
    }
}

void RZItemDetailViewController::configureView()
{
    if (m_item) {
        removeCoverView();
        updateLabels();
        segmentedControlAction(nullptr);
        updateThumbnailImageView();
    } else {
        // Neither a picture nor a text is given, so the cover comes back with those it last had.
        showCoverViewWithImage(QVariant(), QString());
    }
}

// --- Cover ---

void RZItemDetailViewController::showCoverViewWithImage(const QVariant& image, const QString& text)
{
    if (!m_view)
        return;
    // An invalid variant keeps the present picture, while a valid one replaces it. The name is
    // stored too, because layoutCoverView() picks the gap from it.
    if (image.isValid()) {
        m_coverImageName = image.toString();
        // An empty name: a cover without a picture.
        m_coverImageView->setPixmap(m_coverImageName.isEmpty() ? QPixmap() : RZImageNamed(m_coverImageName));
    }
    // A null string keeps the present text; an empty string that is not null clears it.
    if (!text.isNull())
        m_coverInfoLabel->setText(text);
    addCoverView();
}

bool RZItemDetailViewController::isCoverShown() const
{
    // isHidden() asks whether the cover itself was hidden, so it counts as shown even while the
    // window around it is not yet on screen.
    return m_coverView->parentWidget() == m_view && !m_coverView->isHidden();
}

QString RZItemDetailViewController::coverText() const
{
    return m_coverInfoLabel->text();
}

void RZItemDetailViewController::addCoverView()
{
    layoutCoverView();
    if (m_coverView->parentWidget() != m_view)
        m_coverView->setParent(m_view);
    // Has to follow setParent(), which hides a widget when it gives it a new parent. Raising it
    // then puts it above the rows and the page.
    m_coverView->show();
    m_coverView->raise();
}

void RZItemDetailViewController::removeCoverView()
{
    m_coverView->hide();
}

void RZItemDetailViewController::layoutCoverView()
{
    m_coverView->setGeometry(QRect(QPoint(0, 0), m_view->size()));
    // Counted in logical pixels, so a 256-pixel picture with a device ratio of 2 is 128 wide. With
    // no picture a space of 128 by 128 is kept, which holds the text in its usual place.
    const QSize picture = m_coverImageView->pixmap().isNull() ? QSize(128, 128) : m_coverImageView->pixmap().deviceIndependentSize().toSize();
    // In a view of 500 by 420 without a picture this is (420 - 128) / 2 - 20 = 126, and x is 186.
    // The text then starts at 126 + 128 + 2 = 256, or at 266 with the gap of 12. In a low view the
    // picture stops at the top edge instead of leaving it.
    const int pictureY = qMax(0, (m_view->height() - picture.height()) / 2 - 20);
    m_coverImageView->setGeometry((m_view->width() - picture.width()) / 2, pictureY, picture.width(), picture.height());
    // The text sits under the picture, a little closer for "nothing found".
    const int gap = m_coverImageName.endsWith(QStringLiteral("nothingFound")) ? 12 : 2;
    m_coverInfoLabel->setGeometry(20, pictureY + picture.height() + gap, qMax(0, m_view->width() - 40), 40);
}

void RZItemDetailViewController::repositionCardView()
{
    QV_ASSERT_TEXT(m_cardView->parentWidget() == m_cardViewContainer,
                   QStringLiteral("ERROR: unknown super view for detail card: %1")
                       .arg(m_cardView->parentWidget() ? m_cardView->parentWidget()->objectName() : QString()));
    QRect frame = m_cardView->geometry();
    // A container 500 wide puts the 480-wide card at 10, and so does 501, as 10.5 is rounded down.
    // A container narrower than the card gives a negative x and cuts it on both sides. The height
    // and y stay as they were.
    frame.moveLeft(int(std::floor((m_cardViewContainer->width() - frame.width()) * 0.5)));
    m_cardView->setGeometry(frame);
}

// --- Labels ---

void RZItemDetailViewController::updateLabels()
{
    if (!m_item)
        return;
    const QString title = m_item->title();
    m_titleLabel->setText(title);
    m_titleLabel->setToolTip(title);
    const QString condition = m_item->conditionDescription();
    // The seller's condition text takes the place of the subtitle, which is used when there is
    // none.
    const QString subtitle = !condition.isEmpty() ? condition : m_item->subtitle();
    m_subtitleLabel->setText(subtitle);
    m_subtitleLabel->setToolTip(subtitle);
    if (m_item->isExpired()) {
        m_timeLeftLabel->setText(tr("Ended"));
        // The buttons depend on whether the listing still runs, so they are brought up to date
        // together with the word "Ended".
        updateBidControls();
    } else {
        m_timeLeftLabel->setText(m_item->timeLeftString());
    }
    // The limit itself belongs to the red side: a timeLeft() of 3601 is gray, 3600 is dark red.
    // This replaces the gray the label got in buildView().
    const QColor color = m_item->timeLeft() > 3600 ? QColor(90, 90, 90) : QColor(120, 0, 0);
    setTextColor(m_timeLeftLabel, color);
    updateEndTimeDateComponentLabel();
    m_endTimeLabel->setText(m_item->humanReadableEndTimeStringTimeComponent());
    m_conditionLabel->setText(m_item->conditionName());
    updateShippingLabel();
    updateReserveMetStatus();
}

// Tries the date from the longest form to the shortest and keeps the first that fits the label. If
// the frame is 100 wide, a full day name needing 130 is refused and an abbreviated one needing 95
// is taken; the last form is set without measuring.
void RZItemDetailViewController::updateEndTimeDateComponentLabel()
{
    const QRect frame = m_endDateLabel->geometry();
    const auto fits = [&](const QString& text) {
        m_endDateLabel->setText(text);
        m_endDateLabel->adjustSize();
        return m_endDateLabel->width() <= frame.width();
    };
    if (!fits(m_item ? m_item->humanReadableEndTimeStringDateComponentWithDay() : QString())
        && !fits(m_item->humanReadableEndTimeStringDateComponentWithAbbreviatedDay()))
        m_endDateLabel->setText(m_item->humanReadableEndTimeStringDateComponent());
    // adjustSize() has changed the label's size. Without putting the frame back, the next call
    // would take the shrunken or widened label as its limit.
    m_endDateLabel->setGeometry(frame);
}

QString RZItemDetailViewController::shippingHtmlForString(const QString& shipping, const QString& postalCode)
{
    const QStringList parts = shipping.split(QLatin1Char('('));
    if (parts.size() != 2)
        return shipping.toHtmlEscaped();
    // The cost in the shipping colour, then where to.
    return QStringLiteral("<span style=\"color:#1377b7\">%1</span><br>%2 %3")
        .arg(parts.first().toHtmlEscaped(), tr("To:").toHtmlEscaped(), postalCode.toHtmlEscaped());
}

QString RZItemDetailViewController::attributedShippingHtmlForItem(const RZCItemPtr& item) const
{
    // Stays empty when there are no preferences, in which case nothing follows "To:".
    QString postalCode;
    if (const auto delegate = RZCAppDelegate())
        if (const auto preferences = delegate->preferencesManager())
            postalCode = preferences->defaultPostalCode();
    return shippingHtmlForString(item ? item->shippingString() : QString(), postalCode);
}

void RZItemDetailViewController::updateShippingLabel()
{
    QString country, postalCode;
    if (const auto delegate = RZCAppDelegate())
        if (const auto preferences = delegate->preferencesManager()) {
            country = preferences->defaultCountryAbb();
            postalCode = preferences->defaultPostalCode();
        }
    // Costs depend on where the item goes, so unless both country and postal code are set a hint
    // replaces them, whatever the item says.
    if (country.isEmpty() || postalCode.isEmpty()) {
        m_shippingLabel->setText(tr("Set Location in Preferences").toHtmlEscaped());
        return;
    }
    m_shippingLabel->setText(attributedShippingHtmlForItem(m_item));
}

void RZItemDetailViewController::updateReserveMetStatus()
{
    // The reserve matters on auctions only, and until the item's own details have been fetched
    // reserveMet() is not relied on, so the note stays hidden.
    if (!m_item || m_item->isFixedPriceItem() || m_item->itemID().isEmpty() || !m_item->getSingleItemPerformed()) {
        m_reserveMetLabel->hide();
        return;
    }
    const QString status = m_bidStatusLabel->text();
    // With no bid status the bar has no text to add to, so the note appears in its own label on
    // the card, and only while the reserve is not met.
    if (status.isEmpty()) {
        m_reserveMetLabel->setHidden(m_item->reserveMet());
        return;
    }
    m_reserveMetLabel->hide();
    const QString note = m_reserveMetLabel->text();
    // The note is added to the status, as in "You have been outbid. Max. bid: $10.00 (Reserve
    // price not met.)". Since this runs on every label update, the endsWith() test keeps it from
    // being added twice.
    if (!m_item->reserveMet() && !status.endsWith(note))
        m_bidStatusLabel->setText(QStringLiteral("%1 %2").arg(status, note));
}

// --- Bid status and marker ---

QString RZItemDetailViewController::itemStage() const
{
    // The stage is looked up afresh on each call. It is empty for no item or no favourites
    // manager, which callers treat as no bid status.
    const auto delegate = RZCAppDelegate();
    const auto favorites = delegate ? delegate->favoritesManager() : nullptr;
    return m_item && favorites ? favorites->stageForStorageKey(m_item->storageKey()) : QString();
}

void RZItemDetailViewController::updateBidStatusBar()
{
    const QString stage = itemStage();
    QString picture, text;
    // Uses m_item unchecked. That holds because it is called just for the outbid and winning
    // stages, and itemStage() gives no stage without an item.
    const auto maxBid = [this] {
        return QStringLiteral(" %1 %2").arg(tr("Max. bid:"),
                                            m_item->humanReadableCurrencyStringFromNumber(m_item->highestMaximumBid()));
    };
    if (stage == kStageOutbid) {
        picture = QStringLiteral("itemDetail-bidStatus_negative");
        text = tr("You have been outbid.") + maxBid();
    } else if (stage == kStageLost) {
        picture = QStringLiteral("itemDetail-bidStatus_negative");
        text = tr("You have lost this item.");
    } else if (stage == kStageWinning) {
        picture = QStringLiteral("itemDetail-bidStatus_positive");
        text = tr("You are the highest bidder.") + maxBid();
    } else if (stage == kStageWon) {
        picture = QStringLiteral("itemDetail-bidStatus_positive");
        text = tr("You won this item.");
    }
    if (picture == QStringLiteral("itemDetail-bidStatus_negative"))
        QV_ASSERT_TEXT(RZHasImageNamed(QStringLiteral("itemDetail-bidStatus_negative")),
                       QStringLiteral("missing image itemDetail-bidStatus_negative"));
    if (picture == QStringLiteral("itemDetail-bidStatus_positive"))
        QV_ASSERT_TEXT(RZHasImageNamed(QStringLiteral("itemDetail-bidStatus_positive")),
                       QStringLiteral("missing images itemDetail-bidStatus_positive"));
    m_bidStatusImageName = picture;
    m_bidStatusBarImageView->setPixmap(picture.isEmpty() ? QPixmap() : RZImageNamed(picture));
    // Replaces the whole text, including a reserve note added earlier; updateLabels() has to run
    // afterwards to bring the note back.
    m_bidStatusLabel->setText(text);
}

QString RZItemDetailViewController::favoriteIndicatorImageNameForItem(const RZCItemPtr& item) const
{
    const auto delegate = RZCAppDelegate();
    const auto favorites = delegate ? delegate->favoritesManager() : nullptr;
    const QString stage = item && favorites ? favorites->stageForStorageKey(item->storageKey()) : QString();
    QString name = QStringLiteral("itemDetail-favorite_neutral");
    if (stage == kStageOutbid || stage == kStageLost)
        name = QStringLiteral("itemDetail-favorite_negative");
    else if (stage == kStageWinning || stage == kStageWon)
        name = QStringLiteral("itemDetail-favorite_positive");
    QV_ASSERT_TEXT(RZHasImageNamed(name), QStringLiteral("missing image ") + name);
    return name;
}

void RZItemDetailViewController::setMarker(const QString& imageName, qreal alpha)
{
    // An empty name keeps the picture and changes the opacity alone, which is what the steps of
    // the fade need.
    if (!imageName.isEmpty()) {
        m_markerImageName = imageName;
        m_marker->setPixmap(RZImageNamed(imageName));
    }
    m_markerAlpha = alpha;
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_marker->graphicsEffect()))
        effect->setOpacity(alpha);
}

void RZItemDetailViewController::updateUnreadAndFavoriteIndicatorItem(const RZCItemPtr& item, bool isRead)
{
    if (!item) {
        setMarker(QString(), 0);
        return;
    }
    const auto delegate = RZCAppDelegate();
    const auto favorites = delegate ? delegate->favoritesManager() : nullptr;
    // Being a favourite outranks being unread: such an item gets its stage marker, which does not
    // fade, whether it was read or not.
    const bool favorite = favorites && favorites->isItemFavorite(*item);
    if (favorite)
        setMarker(favoriteIndicatorImageNameForItem(item), 1.0);
    else if (!isRead)
        setMarker(QStringLiteral("itemDetail-unread"), 1.0);
    else
        setMarker(QString(), 0);
    if (!favorite && !isRead) {
        // An unread mark shows briefly, then fades.
        auto* fade = new QVariantAnimation(this);
        fade->setObjectName(QStringLiteral("unreadFade"));
        fade->setDuration(1370);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // Lets a fade that is still running see that another item has been selected, after which
        // its steps do nothing. Holding the pointer also keeps the old item alive, so a new one
        // cannot turn up at the same address and be taken for it.
        const RZCItemPtr shown = item;
        connect(fade, &QVariantAnimation::valueChanged, this, [this, shown](const QVariant& v) {
            if (m_item == shown)
                setMarker(QString(), v.toReal());
        });
        // The animation deletes itself at its end; should the controller go first, it is deleted
        // as its child.
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// --- Picture ---

void RZItemDetailViewController::updateThumbnailImageView()
{
    if (!m_item)
        return;
    const RZCItemPtr item = m_item;
    // The loader's callbacks may run after this controller is gone, so they hold a guarded pointer
    // and test it first. One callback sets m_itemImageAlreadyUpdated and another reports it back
    // to the loader.
    QPointer<RZItemDetailViewController> self(this);
    RZCImageGenerator::loadItemDetailImageForItem(
        item, QRectF(m_imageView->rect()), [self](const RZCItemPtr&) { return self && self->m_itemImageAlreadyUpdated; },
        [self] {
            if (self)
                self->m_itemImageAlreadyUpdated = true;
        },
        // The picture may come after the window (and its view) went at quit.
        [self, item, view = QPointer<QLabel>(m_imageView)](const QImage& image) {
            // A late picture is dropped if another item has been selected since it was asked for,
            // as it would otherwise show the wrong item.
            if (self && view && self->m_item == item)
                view->setPixmap(QPixmap::fromImage(image));
        });
}

// --- Notifications ---

void RZItemDetailViewController::itemImagesChanged(const qv::Notification& n)
{
    const QString itemID = n.userInfo.value(kRZCItemIDKey).toString();
    // A notification without an item ID is taken to concern every item and refreshes the pane; one
    // with an ID has to name the shown item.
    if (n.userInfo.contains(kRZCItemIDKey) && (!m_item || itemID != m_item->itemID()))
        return;
    updateThumbnailImageView();
    updateSecondaryView();
}

void RZItemDetailViewController::productDescriptionChanged(const qv::Notification& n)
{
    const auto product = std::dynamic_pointer_cast<RZCProductIDObject>(n.object);
    // The page is rebuilt only while the Description segment is selected.
    if (product && m_item && product->productID() == m_item->productID() && selectedSecondaryViewSegmentIndex() == 0)
        updateSecondaryView();
}

void RZItemDetailViewController::purchaseManagerDidUpdateItem(const qv::Notification&)
{
    // The bar goes first because it rewrites the status text; updateLabels() then adds the reserve
    // note to it. The other way round the note would be wiped out.
    updateBidStatusBar();
    updateLabels();
    // The price, the bid count and the kind of listing (variations, a
    // buy-it-now price) change with the item's answers too; the controls
    // follow them, not only a new selection.
    installBidControlView();
    // So does the page that shows them (the Images page has no prices).
    if (selectedSecondaryViewSegmentIndex() != 2)
        updateSecondaryView();
}

void RZItemDetailViewController::favoriteStageChanged(const qv::Notification& n)
{
    // An object of another type gives null here and the notification is ignored.
    const auto key = std::dynamic_pointer_cast<RZCFavoriteStorageKeyObject>(n.object);
    if (key && m_item && key->storageKey() == m_item->storageKey())
        updateUnreadAndFavoriteIndicatorItem(m_item, itemIsRead(m_item));
}

void RZItemDetailViewController::reachabilityChanged(const qv::Notification&)
{
    if (m_item)
        updateBidControls();
}

void RZItemDetailViewController::ebayOperationEnded(const qv::Notification& n)
{
    // The ended picture is not compared with the shown item. The thumbnail is simply asked for
    // again, which does nothing when there is no item.
    if (std::dynamic_pointer_cast<RZCGetImageOperation>(n.object)) {
        updateThumbnailImageView();
        return;
    }
    if (!std::dynamic_pointer_cast<RZCGenericEbayOperation>(n.object))
        return;
    // Sorted first by the kind of operation and then by its context. Contexts are compared as
    // objects, so an operation has to carry the constant itself; others are ignored.
    if (const auto shopping = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(n.object)) {
        const QString context = shopping->context();
        if (sameContext(context, kRZCItemDetailsRetrieverGetMultipleItemsContext()))
            handleGetMultlipleItemsOperation(n);
        else if (sameContext(context, kRZCGetShippingCostsRequestContext))
            handleGetShippingCostsOperation(n);
    } else if (const auto trading = std::dynamic_pointer_cast<RZCTradingAPIBlockOperation>(n.object)) {
        const QString context = trading->context();
        if (sameContext(context, kRZCGetAllBiddersOperationContext))
            handleGetAllBiddersOperation(n);
        else if (sameContext(context, kRZCAddToWatchlistOperationContext))
            handleAddToWatchlistOperation(n);
    }
}

void RZItemDetailViewController::handleGetMultlipleItemsOperation(const qv::Notification& n)
{
    const auto op = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(n.object);
    bool listed = false;
    // Compares addresses, not IDs: the batch must hold the very object shown here. The cast brings
    // both pointers to the same base type for that.
    for (const RZCOperationItemPtr& entry :
         RZCOperationItemListFromVariant(op->userInfo().value(kRZCOperationUserInfoItemsKey)))
        listed = listed || (m_item && entry.get() == static_cast<RZCOperationItem*>(m_item.get()));
    // A failed batch (the Shopping service no longer answers) names only
    // the IDs it asked for; the Details page then says why it stays blank.
    const QString failure = failureOfDetailsBatch(*op);
    // A failed batch is matched by item ID instead. A batch that asked for this ID without listing
    // the object is acted on only if it failed.
    const bool requested =
        m_item && op->userInfo().value(kRZCOperationUserInfoRequestedItemIDsKey).toStringList().contains(m_item->itemID());
    if (!listed && !(requested && !failure.isEmpty()))
        return;
    // Set before the page is rebuilt, since the template reads it. A batch that succeeded stores
    // an empty text and so clears an earlier failure.
    m_detailsFailureMessage = failure;
    installBidControlView();
    updateThumbnailImageView();
    updateLabels();
    updateSecondaryView();
}

void RZItemDetailViewController::handleGetShippingCostsOperation(const qv::Notification& n)
{
    const auto op = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(n.object);
    if (!m_item || op->userInfo().value(kRZCOperationUserInfoItemIDKey).toString() != m_item->itemID())
        return;
    updateShippingLabel();
    // Costs appear in the label above and on the Details page, so the other segments are not
    // rebuilt.
    if (selectedSecondaryViewSegmentIndex() == 1)
        updateSecondaryView();
}

void RZItemDetailViewController::handleGetAllBiddersOperation(const qv::Notification& n)
{
    const auto op = std::dynamic_pointer_cast<RZCTradingAPIBlockOperation>(n.object);
    const QVariantMap info = op->userInfo();
    // An answer that names no item is dropped, as is one for an item selected earlier.
    if (!m_item || !info.contains(kRZCItemID) || info.value(kRZCItemID).toString() != m_item->itemID())
        return;
    const qv::ObjectPtr object = qv::objectFromVariant(info.value(kRZCResponse));
    const auto response = std::dynamic_pointer_cast<EBayGetAllBiddersResponseType>(object);
    QV_ASSERT_TEXT(response, QStringLiteral("[inGetAllBiddersResponse isKindOfClass:[EBayGetAllBiddersResponseType class]]"));
    // The item takes over the bid before the page is rebuilt, so the page is filled from the
    // updated item. The response is kept because the template looks it up by name.
    updateDetailItemWithGetAllBiddersResponse(response, op->accountID());
    m_getAllBiddersResponse = response;
    if (selectedSecondaryViewSegmentIndex() == 1)
        updateSecondaryView();
}

// Takes the highest offer as the account's own maximum bid, provided the offer was made by that
// account's eBay user. An offer by someone else says nothing about the account and leaves the item
// unchanged.
void RZItemDetailViewController::updateDetailItemWithGetAllBiddersResponse(
    const std::shared_ptr<EBayGetAllBiddersResponseType>& response, const QString& accountID)
{
    QV_ASSERT_TEXT(response, QStringLiteral("[inGetAllBiddersResponse isKindOfClass:[EBayGetAllBiddersResponseType class]]"));
    // A maximum already known for this account is kept: 25.00 stays, while 0 is filled in from the
    // answer. The limit is a little under 1 because the amount is a float.
    if (!m_item || accountID.isEmpty() || m_item->maximumBidForAccountID(accountID) >= 0.99f)
        return;
    double value = 0;
    const auto offer = response->highestOffer(&value);
    if (!offer || value <= 0)
        return;
    const auto delegate = RZCAppDelegate();
    const auto accounts = delegate ? delegate->accountManager() : nullptr;
    const auto account = accounts ? accounts->accountWithID(accountID) : nullptr;
    const auto user = offer->user();
    if (!account || !user || user->userID() != account->ebayUserID())
        return;
    m_item->setMaximumBid(float(value), account->accountID());
    // The status text quotes the maximum bid, so it has to be written again with the new value.
    updateBidStatusBar();
}

void RZItemDetailViewController::handleAddToWatchlistOperation(const qv::Notification& n)
{
    const auto op = std::dynamic_pointer_cast<RZCTradingAPIBlockOperation>(n.object);
    const auto delegate = RZCAppDelegate();
    QString accountID = op->accountID();
    // The menu's single item names no account: the call went out with the
    // default one, whose My eBay is the one that changed.
    if (accountID.isEmpty() && delegate)
        if (const auto accounts = delegate->accountManager())
            if (const RZCAccountPtr account = accounts->defaultAccount())
                accountID = account->accountID();
    // The list is fetched again whichever item was added, shown here or not. If no account could
    // be found, the ID passed on is empty.
    if (const auto favorites = delegate ? delegate->favoritesManager() : nullptr)
        favorites->retrieveFavoritesFromMyEbayForAccountID(accountID);
}
