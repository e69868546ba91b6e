/*
 * Holds what one item card shows (texts, colours, markers and photo) and emits changed() when that
 * may need drawing again. setRepresentedObject() is the way in: it drops the old item's
 * connections, files the card under the new item's ID, refreshes the content and requests details
 * and picture. After that, item signals, the fade timer and the handler methods bring the content
 * up to date. Photos are made in the background once cardWillBeShown() has been called, and a
 * generation number tells whether a finished photo still belongs to the card.
 */
#include "RZItemView.h"

#include "RZCItemRZAdditions.h"
#include "RZItemCardDispatcher.h"
#include "RZItemListServices.h"
#include "RZThumbnailCache.h"

#include <app/resources/RZResources.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNSOperation.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCImage.h>
#include <core/items/RZCImageGenerator.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/RZCAppDelegate.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QRandomGenerator>
#include <mutex>
#include <optional>

namespace {

std::mutex g_randomMutex;
// Empty unless a seed was set; the global generator is used then.
std::optional<QRandomGenerator> g_seeded;

int randomBackgroundNumber()
{
    std::lock_guard lock(g_randomMutex);
    // The upper bound is exclusive, so the number is 1 to 5.
    if (g_seeded)
        return int(g_seeded->bounded(1, 6));
    return int(QRandomGenerator::global()->bounded(1, 6));
}

constexpr double kFadeSeconds = 0.5;

} // namespace

QSize RZItemView::cardSize()
{
    return QSize(220, 280);
}

QRectF RZItemView::photoFrame()
{
    // Centred across the card: 20 + 180 + 20 gives the width of 220.
    return QRectF(20, 16, 180, 150);
}

void RZItemView::seedBackgroundChoice(quint32 seed)
{
    std::lock_guard lock(g_randomMutex);
    // Zero is reserved for going back to random choices. Any other seed restarts the sequence, so
    // cards created in the same order get the same backgrounds.
    if (seed == 0)
        g_seeded.reset();
    else
        g_seeded.emplace(seed);
}

RZItemView::RZItemView(RZItemCardDispatcher* dispatcher, QObject* parent)
    : QObject(parent), m_generation(std::make_shared<std::atomic<quint64>>(0)), m_dispatcher(dispatcher)
{
    // Chosen once per card; clearing the card for another item leaves it as it is.
    m_backgroundName = QStringLiteral("card%1").arg(randomBackgroundNumber());
    m_content.expiredClockHidden = true;
    clearOldInformationOnReusedCell();
}

RZItemView::~RZItemView()
{
    // Any photo still being made for this card is abandoned.
    m_generation->fetch_add(1);
    if (m_dispatcher && !m_dispatchKey.isEmpty())
        m_dispatcher->removeCard(this, m_dispatchKey);
    for (auto& c : m_itemConnections)
        disconnect(c);
    disconnect(m_galleryPathConnection);
}

void RZItemView::setRepresentedObject(const RZCItemPtr& item)
{
    // Compares pointers, so setting the same object again causes neither a refresh nor new
    // downloads.
    if (item == m_item)
        return;
    // The old item's handlers refresh whatever the card shows now, so they must be gone before the
    // item changes.
    for (auto& c : m_itemConnections)
        disconnect(c);
    m_itemConnections.clear();
    disconnect(m_galleryPathConnection);
    // Photo jobs started for the previous item now hold an outdated number, and their results are
    // dropped.
    m_generation->fetch_add(1);
    // A card handed to another item starts from a clean state.
    if (m_item && item)
        clearOldInformationOnReusedCell();
    m_item = item;
    if (m_item)
        observeItem();
    fileUnderItemID();
    // The "content" change.
    updateInterface();
    // Asked last, when the card already watches the item and is filed under its ID, so that the
    // answers can reach it.
    if (m_item) {
        auto& services = RZItemListServicesInstance();
        services.downloadDetailsForItems({m_item}, false, false, false);
        services.downloadGalleryImagesForItems({m_item});
    }
}

void RZItemView::fileUnderItemID()
{
    // The key in use is remembered because the item's ID can change while it is shown; the
    // dispatcher is then given both the old key and the new one. No item means an empty key.
    const QString key = m_item ? m_item->itemID() : QString();
    if (m_dispatcher)
        m_dispatcher->cardMoved(this, m_dispatchKey, key);
    m_dispatchKey = key;
}

void RZItemView::observeItem()
{
    ++m_registrations;
    RZCItem* item = m_item.get();
    m_itemConnections.push_back(connect(item, &RZCItem::itemIDChanged, this, [this] { fileUnderItemID(); }));
    // The photo is tested after the refresh, since updateInterface() may already have taken it
    // from the cache; only a card still without one asks for a download.
    auto pictureChanged = [this] {
        updateInterface();
        if (m_item && m_photo.isNull())
            RZItemListServicesInstance().downloadGalleryImagesForItems({m_item});
    };
    // The item can replace its gallery image object, so this connection is kept apart from the
    // others and renewed each time. Disconnecting first keeps the card from reacting to the old
    // image.
    auto watchGalleryPath = [this, pictureChanged] {
        disconnect(m_galleryPathConnection);
        if (m_item && m_item->galleryImage())
            m_galleryPathConnection =
                connect(m_item->galleryImage().get(), &RZCImage::pathChanged, this, pictureChanged);
    };
    m_itemConnections.push_back(connect(item, &RZCItem::galleryImageChanged, this, [watchGalleryPath, pictureChanged] {
        // The new image is watched before the refresh, so a path set from then on is noticed.
        watchGalleryPath();
        pictureChanged();
    }));
    m_itemConnections.push_back(connect(item, &RZCItem::imagesChanged, this, pictureChanged));
    watchGalleryPath();
}

void RZItemView::updateInterface()
{
    QV_ASSERT_MAIN_THREAD();
    if (m_item) {
        updateLabels();
        updateUnreadMarker();
        updateFavoriteMarker();
        // Until the card has been shown, no photo is looked up or made for it.
        if (m_photoWanted)
            updatePhoto();
    } else {
        clearOldInformationOnReusedCell();
    }
    // The label and favourite updates emit as well, so one refresh can emit several times.
    // updateUnreadMarker() does not emit and relies on this line.
    emit changed();
}

void RZItemView::clearOldInformationOnReusedCell()
{
    m_photo = QImage();
    m_content.favouriteMarkerHidden = true;
    m_content.expiredClockHidden = true;
    m_content.binIconHidden = true;
    m_content.unreadIconHidden = true;
    m_content.priceText.clear();
    m_content.binPriceText.clear();
    m_content.priceDescriptionText.clear();
    m_content.remainingTimeText.clear();
    // A fade still running belongs to the old content. Clearing the pointer lets
    // hideUnreadMarker() start a new one later.
    if (m_fadeTimer) {
        m_fadeTimer->stop();
        m_fadeTimer->deleteLater();
        m_fadeTimer = nullptr;
    }
    // A fade leaves this below 1, and the next item's marker would otherwise start faint or
    // invisible.
    m_content.unreadAlpha = 1.0;
}

void RZItemView::updateLabels()
{
    if (!m_item)
        return;
    const RZCItem& item = *m_item;
    // The limit lies just under 0.01, so a price of one hundredth is shown while zero, or a
    // rounding remainder near it, hides the price and its description.
    const bool noPrice = item.currentPrice() < 0.009f;
    m_content.priceHidden = noPrice;
    m_content.priceDescriptionHidden = noPrice;
    m_content.remainingTimeHidden = !item.endTime().isValid();
    const bool expired = item.isExpired();
    m_content.textColor = RZNamedColor(expired ? QStringLiteral("overviewTextColorExpired")
                                                    : QStringLiteral("overviewTextColor"));
    m_content.priceDescriptionColor = RZNamedColor(QStringLiteral("overviewGrayTextColor"));
    // The text depends on the current time, so it is out of date until updateLabels() runs again;
    // updateLabelsTimed() does that.
    m_content.remainingTimeText = item.timeLeftStringShowingTimeSinceEnd();
    m_content.expiredClockHidden = !expired;
    updatePriceLabels();
    emit changed();
}

// Reads the item without a null test, so call it only where one is known to be set, as
// updateLabels() does.
void RZItemView::updatePriceLabels()
{
    const RZCItem& item = *m_item;
    m_content.binIconHidden = true;
    m_content.binPriceHidden = true;
    const qint64 bids = item.bidCount();
    // Without translation, 0 bids give "Starting Bid:", 1 gives "1 Bid" and 7 gives "7 Bids".
    if (bids == 0)
        m_content.priceDescriptionText = MVLocalizedString(QStringLiteral("Starting Bid:"));
    else if (bids == 1)
        m_content.priceDescriptionText = MVLocalizedString(QStringLiteral("1 Bid"));
    else
        m_content.priceDescriptionText =
            QStringLiteral("%1 %2").arg(bids).arg(MVLocalizedString(QStringLiteral("Bids")));
    m_content.priceText = item.humanReadableCurrentPriceWithCurrencyString();
    // Has to follow the bid texts, because a fixed-price item replaces them with "Price:" and its
    // buy-it-now price. An auction with 3 bids keeps "3 Bids" and its current price, and shows the
    // second price with its icon.
    if (item.buyItNowAvailable()) {
        const QString binText = item.humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1);
        if (item.isFixedPriceItem()) {
            m_content.priceDescriptionText = MVLocalizedString(QStringLiteral("Price:"));
            m_content.priceText = binText;
        } else {
            m_content.binPriceText = binText;
            m_content.binPriceHidden = false;
            m_content.binIconHidden = false;
        }
    }
}

void RZItemView::updateFavoriteMarker()
{
    if (!m_item)
        return;
    const QString marker = RZCItemRZAdditions::cardFavoriteMarkerNameForStage(RZCItemRZAdditions::favoriteStage(*m_item));
    m_content.favouriteMarkerName = marker;
    m_content.favouriteMarkerHidden = marker.isEmpty();
    emit changed();
}

void RZItemView::updateUnreadMarker()
{
    if (!m_item)
        return;
    // A favourite has its own marker, so it never shows the unread one, read or not.
    const bool favourite = !RZCItemRZAdditions::favoriteStage(*m_item).isEmpty();
    m_content.unreadIconHidden = favourite || RZCItemRZAdditions::isRead(*m_item);
}

void RZItemView::hideUnreadMarker()
{
    // Nothing to fade, or a fade is running already; a second call does not restart it.
    if (m_content.unreadIconHidden || m_fadeTimer)
        return;
    m_fadeStartedMs = double(qv::nowMSecs());
    auto* timer = new qv::Timer(this);
    // In seconds, so about 30 steps each second.
    timer->setInterval(1.0 / 30);
    connect(timer, &qv::Timer::timeout, this, [this] { fadeStep(); });
    m_fadeTimer = timer;
    timer->start();
}

bool RZItemView::isFadingUnreadMarker() const
{
    return !m_fadeTimer.isNull();
}

void RZItemView::fadeStep()
{
    // Worked out from the clock, not from counted ticks, so late ticks do not lengthen the fade:
    // 125 ms give 0.75, 500 ms give 0, and 700 ms would give -0.4 and are held at 0.
    const double elapsed = (double(qv::nowMSecs()) - m_fadeStartedMs) / 1000.0;
    m_content.unreadAlpha = std::max(0.0, 1.0 - elapsed / kFadeSeconds);
    if (m_content.unreadAlpha <= 0 && m_fadeTimer) {
        m_fadeTimer->stop();
        // This runs inside the timer's own signal, so the timer must not be deleted directly.
        m_fadeTimer->deleteLater();
        m_fadeTimer = nullptr;
    }
    emit changed();
}

void RZItemView::setPhoto(const QImage& photo)
{
    m_photo = photo;
    emit changed();
}

void RZItemView::updatePhoto()
{
    if (!m_item)
        return;
    const QString itemID = m_item->itemID();
    // m_itemID names the listing the photo was last looked up for. When it differs, the old photo
    // goes at once and does not stay up while the new one is made.
    if (m_itemID != itemID) {
        m_photo = QImage();
        m_itemID = itemID;
    }
    const QImage cached = RZThumbnailCache::sharedRZThumbnailCache().objectForKey(itemID);
    if (!cached.isNull()) {
        // Copies of one image share a cache key, so repeated refreshes with the same photo emit
        // nothing from here.
        if (cached.cacheKey() != m_photo.cacheKey())
            setPhoto(cached);
        return;
    }
    const RZCImagePtr gallery = m_item->galleryImage();
    const QString path = gallery ? gallery->path() : QString();
    // The number changes with the item, not with each request, so several jobs may run for one
    // item; the first usable image to arrive is kept.
    const quint64 generation = m_generation->load();
    std::weak_ptr<std::atomic<quint64>> counter = m_generation;
    QPointer<RZItemView> self(this);
    const RZCItemPtr asked = m_item;
    RZCImageGenerator::generateCardPhotoInBackgroundForItem(
        m_item, path, photoFrame(),
        [counter, generation](const RZCItemPtr&) {
            // Tells the generator to give up when the card is gone or shows another item. It reads
            // only the atomic counter, through a weak pointer, and never touches the card.
            const auto current = counter.lock();
            return !current || current->load() != generation;
        },
        [self, asked, generation](const QImage& image) {
            // Only for the same item, and only while the card has no photo yet.
            if (!self || self->m_generation->load() != generation || self->m_item != asked ||
                !self->m_photo.isNull())
                return;
            // A failed, null image is not cached, so a later refresh can try again. An empty ID is
            // not used as a key, as unrelated items would share it.
            if (!image.isNull() && !asked->itemID().isEmpty())
                RZThumbnailCache::sharedRZThumbnailCache().setObject(image, asked->itemID());
            self->setPhoto(image);
        });
}

void RZItemView::cardWillBeShown()
{
    if (m_photoWanted)
        return;
    // Set before the photo is asked for; from now on updateInterface() keeps the photo current as
    // well.
    m_photoWanted = true;
    if (m_item)
        updatePhoto();
}

void RZItemView::updateLabelsTimed()
{
    if (m_item)
        updateLabels();
}

void RZItemView::purchaseManagerDidUpdateItem(const qv::Notification& n)
{
    auto updated = std::dynamic_pointer_cast<RZCItem>(n.object);
    // Compared by ID, so an update that carries another object for the same listing still counts.
    if (!m_item || !updated || updated->itemID() != m_item->itemID())
        return;
    updateLabels();
    updateFavoriteMarker();
}

void RZItemView::pictureDownloadEnded()
{
    // A card not shown yet skips this; cardWillBeShown() looks for the photo later.
    if (m_item && m_photoWanted)
        updatePhoto();
}

void RZItemView::detailsBatchEnded()
{
    if (m_item)
        updateLabels();
}

void RZItemView::itemAnswerArrived()
{
    if (!m_item)
        return;
    // Refreshed first, because the photo may come from the cache and make the download below
    // unnecessary.
    updateInterface();
    if (m_photo.isNull())
        RZItemListServicesInstance().downloadGalleryImagesForItems({m_item});
}

namespace {

void openItemInBrowser(const RZCItemPtr& item)
{
    if (!item || item->viewItemURL().isEmpty())
        return;
    const QUrl url(item->viewItemURL());
    const QString scheme = url.scheme().toLower();
    // A listing's address from the service is opened only when it is a web
    // address; anything else could start another program.
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        MVLog("Will not open the listing address %@: not an http or https URL", item->viewItemURL());
        return;
    }
    RZItemListServicesInstance().openURL(url);
}

void copyLinkOfItem(const RZCItemPtr& item)
{
    if (!item)
        return;
    // The address is copied as plain text, so the http and https test for opening does not apply.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(item->viewItemURL());
}

} // namespace

QMenu* RZItemView::contextMenu(QWidget* parent)
{
    // The actions keep the item the menu was opened for: the grid may hand
    // the card to another row, or drop it, while the menu is open.
    const RZCItemPtr item = m_item;
    // The parent, if given, deletes the menu; otherwise that is up to the caller.
    auto* menu = new QMenu(parent);
    QAction* open = menu->addAction(MVLocalizedString(QStringLiteral("Open in Browser")));
    // The object names let code find the actions whatever language their texts are in.
    open->setObjectName(QStringLiteral("openInBrowser"));
    // With the menu as context the connection ends with it, and so does the hold on the item that
    // the lambda keeps.
    connect(open, &QAction::triggered, menu, [item] { openItemInBrowser(item); });
    QAction* copy = menu->addAction(MVLocalizedString(QStringLiteral("Copy Link")));
    copy->setObjectName(QStringLiteral("copyLinkToClipboard"));
    connect(copy, &QAction::triggered, menu, [item] { copyLinkOfItem(item); });
    return menu;
}

void RZItemView::openInBrowser()
{
    // Acts on the item shown at the time of the call, unlike the menu's actions.
    openItemInBrowser(m_item);
}

void RZItemView::copyLinkToClipboard()
{
    copyLinkOfItem(m_item);
}
