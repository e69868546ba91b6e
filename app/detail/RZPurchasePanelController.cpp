/*
 * Runs the window of a purchase panel: it fills the account, seller and picture fields from a
 * manager copy and stacks the sections a subclass lists. The account chosen in the popup is
 * written back to that manager. A layout runs as a cycle: commitAnimations() measures sections()
 * and records the moves, animationFrame() places everything by the elapsed clock time, and
 * animationDidEnd() fixes the height, shows the sections and emits layoutDidEnd(). Closing the
 * window leads through eventFilter() to windowWillClose(), which ends the observations,
 * unregisters the panel and defers its deletion.
 */
#include "RZPurchasePanelController.h"

#include <QKeySequence>
#include <QShortcut>

#include "RZFrameView.h"
#include "RZWindowCloseKeys.h"

#include <app/resources/RZResources.h>
#include <core/items/RZCImage.h>
#include <core/items/RZCImagePathCache.h>
#include <core/items/RZCItem.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCAppDelegate.h>

#include <MVKit/MVFormat.h>
#include <MVKit/MVImageExtensions.h>
#include <MVKit/MVLocalization.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <algorithm>

namespace {

const QString kMemberPageKey = QStringLiteral("sellerMemberPageURL");
const QString kDefaultMemberPage = QStringLiteral("https://www.ebay.com/usr/");
// Only sets how often a frame is drawn, about 15 times in 0.25 s. Positions come from the clock,
// so a late tick skips ahead and does not lengthen the animation.
constexpr double kFrameSeconds = 1.0 / 60;

} // namespace

// Builds the empty shell only. m_accountPopup is still null afterwards, so it has to be set before
// any account method runs.
RZPurchasePanelController::RZPurchasePanelController(RZPurchasingManagerPtr copy, const QString& title)
    : m_manager(std::move(copy))
{
    const auto item = m_manager->purchaseItem();
    m_itemID = item ? item->itemID() : QString();
    m_window = new QWidget(nullptr, Qt::Tool);
    m_window->setWindowTitle(mvFormat(title, m_itemID));
    m_window->setFixedWidth(kPanelWidth);
    // The filter is how the panel learns that its window is closing; without it windowWillClose()
    // would not run.
    m_window->installEventFilter(this);
    RZAddWindowCloseKeys(m_window);
    m_content = new QWidget(m_window);
    m_content->setObjectName(QStringLiteral("windowContentView"));
    // Set directly and not through setIsOnline(): the subclass part does not exist yet, so its
    // onlineStateDidChange() could not be reached from here.
    if (const RZCAppDelegatePtr delegate = RZCAppDelegate())
        m_isOnline = delegate->isOnline();
}

RZPurchasePanelController::~RZPurchasePanelController()
{
    // Observations go first, so no notice reaches a half-destroyed panel. The timer and window are
    // held by QPointer, so deleting them is harmless if they are already gone.
    m_observations.clear();
    delete m_animation;
    delete m_window;
}

QWidget* RZPurchasePanelController::window() const
{
    return m_window;
}

namespace {

// The window the panel belongs to: the one the user bid or bought from
// (the active one, unless it is another panel), else the program's main
// window.
QWidget* ownerWindow(const QWidget* panel)
{
    QWidget* active = QApplication::activeWindow();
    if (active && active != panel && active->windowType() != Qt::Tool && active->windowType() != Qt::Popup)
        return active;
    // Hidden main windows and the one named "Preferences" are passed over. With no match the
    // result is null and the panel is not positioned by us.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) && top->isVisible() && top->objectName() != QLatin1String("Preferences"))
            return top;
    return nullptr;
}

} // namespace

void RZPurchasePanelController::placeOverOwner()
{
    m_owner = ownerWindow(m_window);
    if (!m_owner)
        return;
    // Its window's transient parent: window managers give such a panel its
    // title bar over the owner, never at the screen's corner.
    m_window->winId();
    // winId() above forces the native window into being; before that, windowHandle() may be null
    // and the parent could not be set.
    if (QWindow* handle = m_window->windowHandle())
        handle->setTransientParent(m_owner->window()->windowHandle());
    // Over the owner, its top a little below the owner's tool bar, inside
    // the screen.
    const QRect owner = m_owner->frameGeometry();
    QRect frame(QPoint(0, 0), m_window->frameGeometry().size().expandedTo(m_window->size()));
    // Centred across the owner, and lowered by a sixth of its height but at most 120: an owner 900
    // high gives 120, one 300 high gives 50.
    frame.moveTopLeft(QPoint(owner.center().x() - frame.width() / 2, owner.top() + std::min(120, owner.height() / 6)));
    if (const QScreen* screen = m_owner->screen()) {
        const QRect area = screen->availableGeometry();
        // Right is clamped before left and bottom before top, so a panel larger than the screen
        // keeps its top left corner visible. With an area from 0 to 399 and a panel 480 wide, the
        // first step puts the left edge at -80 and the second brings it back to 0.
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveLeft(std::max(frame.left(), area.left()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
        frame.moveTop(std::max(frame.top(), area.top()));
    }
    m_window->move(frame.topLeft());
}

void RZPurchasePanelController::showWindow()
{
    if (!m_window)
        return;
    // Placed on the first show only, so a later call leaves the panel where the user dragged it.
    if (!m_placed) {
        m_placed = true;
        placeOverOwner();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void RZPurchasePanelController::close()
{
    // Sends a close event, so this takes the same path through eventFilter() as the user closing
    // the window.
    if (m_window)
        m_window->close();
}

void RZPurchasePanelController::setIsOnline(bool online)
{
    if (m_isOnline == online)
        return;
    // Stored before the hook is called, so that an override reading isOnline() sees the new value.
    m_isOnline = online;
    onlineStateDidChange();
}

QWidget* RZPurchasePanelController::makeSection(QWidget* section, int height)
{
    // The content view becomes the owner. Reparenting also hides the section, which stays unseen
    // until a layout ends and shows it; its height here is what commitAnimations() adds up.
    section->setParent(m_content);
    section->setGeometry(0, 0, kPanelWidth, height);
    return section;
}

// Only the title is filled here; updateSellerFields() and updatePicture() supply the rest. The
// picture frame ends at 10 + 92 = 102, which leaves 10 free in the section's height of 112.
QWidget* RZPurchasePanelController::makeOverviewView(QLabel** titleField)
{
    auto* overview = new QWidget;
    overview->setObjectName(QStringLiteral("overviewView"));
    m_imageFrameView = new RZFrameView(overview);
    m_imageFrameView->setGeometry(12, 10, 92, 92);
    m_imageView = new QLabel(m_imageFrameView);
    m_imageView->setGeometry(4, 4, 84, 84);
    m_imageView->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(overview);
    title->setGeometry(116, 8, kPanelWidth - 128, 20);
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    const auto item = m_manager->purchaseItem();
    title->setText(item ? item->title() : QString());
    if (titleField)
        *titleField = title;
    m_sellerInfoField = new QPushButton(overview);
    m_sellerInfoField->setFlat(true);
    m_sellerInfoField->setCursor(Qt::PointingHandCursor);
    m_sellerInfoField->setStyleSheet(QStringLiteral("text-align: left; color: palette(link); border: none"));
    m_sellerInfoField->setGeometry(116, 56, 180, 20);
    connect(m_sellerInfoField, &QPushButton::clicked, this, [this] { sellerInfoFieldClicked(); });
    m_feedbackInfoField = new QLabel(overview);
    m_feedbackInfoField->setGeometry(300, 56, kPanelWidth - 312, 20);
    makeSection(overview, 112);
    return overview;
}

// --- Accounts ---

void RZPurchasePanelController::updateAccountPanel()
{
    // Cleared before the manager is looked up, so without an account manager the popup is empty
    // and not out of date.
    m_accountPopup->clear();
    const auto accounts = RZCAccountManager::sharedEbayAccountManager();
    if (!accounts)
        return;
    const RZCAccountPtr defaultAccount = accounts->defaultAccount();
    const QString defaultID = defaultAccount ? defaultAccount->accountID() : QString();
    int selected = -1;
    for (const RZCAccountPtr& account : accounts->allAccounts()) {
        // The user ID is what is shown and the account ID is the item's data, which
        // selectedAccountID() reads back.
        m_accountPopup->addItem(account->ebayUserID(), account->accountID());
        // An empty default ID must not match, or an account without an ID would pass for the
        // default.
        if (!defaultID.isEmpty() && account->accountID() == defaultID)
            selected = m_accountPopup->count() - 1;
    }
    if (selected >= 0) {
        m_accountPopup->setCurrentIndex(selected);
        // Told directly, so popup and purchase agree on the account without relying on a popup
        // signal.
        m_manager->setAccountID(defaultID);
        return;
    }
    // No default among them: the first one, or none with an empty popup.
    if (m_accountPopup->count() > 0) {
        m_accountPopup->setCurrentIndex(0);
        m_manager->setAccountID(selectedAccountID());
    }
}

QString RZPurchasePanelController::selectedAccountID() const
{
    return m_accountPopup->currentIndex() >= 0 ? m_accountPopup->currentData().toString() : QString();
}

QString RZPurchasePanelController::selectedAccountTitle() const
{
    return m_accountPopup->currentIndex() >= 0 ? m_accountPopup->currentText() : QString();
}

void RZPurchasePanelController::accountPopupAction(int index)
{
    // A combo box reports index -1 when it is emptied; such a call must not change the account.
    if (index < 0 || index >= m_accountPopup->count())
        return;
    m_accountPopup->setCurrentIndex(index);
    m_manager->setAccountID(m_accountPopup->itemData(index).toString());
}

// --- Fields ---

QString RZPurchasePanelController::feedbackText(qint64 score, double percent)
{
    // A score of 1234 and 99.5 percent give "1234 (99.50%)".
    return mvFormat("%ld (%.2f%%)", score, percent);
}

void RZPurchasePanelController::updateSellerFields()
{
    const auto item = m_manager->purchaseItem();
    if (!item)
        return;
    m_sellerInfoField->setText(item->sellerID());
    m_feedbackInfoField->setText(feedbackText(item->sellerFeedback(), item->sellerPositiveFeedbackPercent()));
}

void RZPurchasePanelController::updateAvailability()
{
    const auto item = m_manager->purchaseItem();
    if (!item)
        return;
    // With a quantity of 10 and 3 sold, the English text reads "(7 out of 10 item(s) available)".
    // It is only stored here; showing it is up to the caller.
    m_itemAvailabilityString =
        mvFormat(MVLocalizedString(QStringLiteral("(%lu out of %lu item(s) available)")),
                 item->quantity() - item->quantitySold(), item->quantity());
}

QImage RZPurchasePanelController::pictureForItem(const RZCItem& item)
{
    // The gallery image is asked only when the cache has no path. A path that cannot be opened
    // gives a null image, for which updatePicture() shows the placeholder.
    QString path = RZCImagePathCache::sharedRZCImagePathCache()->firstImagePathForItemID(item.itemID());
    if (path.isEmpty())
        if (const RZCImagePtr gallery = item.galleryImage())
            path = gallery->path();
    if (path.isEmpty())
        return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    return imageWithData(file.readAll());
}

void RZPurchasePanelController::updatePicture()
{
    const auto item = m_manager->purchaseItem();
    const QImage picture = item ? pictureForItem(*item) : QImage();
    // Fitted inside the 84 by 84 label without distortion: a 400 by 300 picture becomes 84 by 63.
    if (!picture.isNull())
        m_imageView->setPixmap(QPixmap::fromImage(picture).scaled(m_imageView->size(), Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation));
    else
        m_imageView->setPixmap(RZImageNamed(QStringLiteral("detailView-imageFrame")));
}

QString RZPurchasePanelController::memberPageURLForSellerID(const QString& sellerID)
{
    QString base = qv::UserDefaults::standard().stringForKey(kMemberPageKey);
    if (base.isEmpty())
        base = kDefaultMemberPage;
    // The slash is added only when the setting lacks it. A base ending in "usr" with the ID "a/b"
    // ends in "usr/a%2Fb/".
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // One path segment: a "/", "?" or "#" in the ID cannot change the address.
    return base + QString::fromLatin1(QUrl::toPercentEncoding(sellerID)) + QLatin1Char('/');
}

void RZPurchasePanelController::sellerInfoFieldClicked()
{
    const auto item = m_manager->purchaseItem();
    if (!item || item->sellerID().isEmpty())
        return;
    RZPurchasingManager::openWebPage(memberPageURLForSellerID(item->sellerID()));
}

// --- Notifications ---

void RZPurchasePanelController::observe(const QString& name, std::function<void(const qv::Notification&)> handler)
{
    // Handlers capture the bare panel pointer, so the guard is tested before each call. The
    // observation lives in m_observations until the window closes or the panel is destroyed.
    QPointer<RZPurchasePanelController> self(this);
    m_observations.push_back(qv::NotificationCenter::defaultCenter().observe(
        name, nullptr, [self, handler = std::move(handler)](const qv::Notification& n) {
            if (self)
                handler(n);
        }));
}

void RZPurchasePanelController::observeReachability()
{
    observe(kRZPurchasePanelReachabilityNotification, [this](const qv::Notification& n) {
        // A notice without the key reads as false, that is, offline.
        setIsOnline(n.userInfo.value(kRZPurchasePanelReachabilityIsOnlineKey).toBool());
    });
}

bool RZPurchasePanelController::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only watched, not consumed, so the window still closes in the usual way.
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void RZPurchasePanelController::windowWillClose()
{
    // A second close event can arrive before the deferred deletion; unregistering must happen
    // once.
    if (m_closing)
        return;
    m_closing = true;
    m_observations.clear();
    unregister();
    // Deferred because we are inside the window's own event delivery, and the destructor deletes
    // that window.
    deleteLater();
}

// --- Layout ---

bool RZPurchasePanelController::isAnimating() const
{
    return m_animation && m_animation->isActive();
}

void RZPurchasePanelController::commitAnimations()
{
    if (!m_window)
        return;
    // One layout at a time, as the moves and frames are shared members. A waiting call tries again
    // every 0.1 s and reads sections() only when it gets through, so it lays out the state of that
    // moment.
    if (isAnimating()) {
        qv::Timer::singleShot(kRetrySeconds, this, [this] { commitAnimations(); });
        return;
    }
    const QList<Placement> placements = sections();
    int total = 0;
    for (const Placement& p : placements) {
        QV_ASSERT_TEXT(p.view != nullptr, QStringLiteral("need a view !!1!!1!!"));
        // Hidden sections take no room: heights 112, 80 (hidden) and 60 give a window 172 high.
        if (p.shown)
            total += p.view->height();
    }
    // The top edge stays where it is; the window grows or shrinks below it.
    const QRect current = m_window->geometry();
    QRect target(current.x(), current.y(), kPanelWidth, total);
    if (target == current && m_window->height() == total)
        return;

    m_moves.clear();
    m_putBack.clear();
    int cursor = 0;
    for (const Placement& p : placements) {
        if (!p.shown) {
            p.view->hide();
            continue;
        }
        // The running sum is the target position: shown heights of 112, 60 and 40 land at 0, 112
        // and 172. Each section slides there from where it is now.
        m_moves.append(Move{p.view, p.view->y(), cursor});
        m_putBack.append(p.view);
        cursor += p.view->height();
    }
    // Those that are also marked as shown are in m_putBack and return when the animation ends.
    for (QWidget* out : sectionsOutDuringAnimation())
        if (out)
            out->hide();
    m_fromFrame = current;
    m_toFrame = target;
    // Sized to the taller of the two heights, so that sections are not cut off while the window
    // shrinks.
    m_content->resize(kPanelWidth, std::max(current.height(), total));
    m_animationStartMs = qv::nowMSecs();
    m_animation = new qv::Timer(this);
    m_animation->setInterval(kFrameSeconds);
    connect(m_animation, &qv::Timer::timeout, this, &RZPurchasePanelController::animationFrame);
    m_animation->start();
    // The last frame lands on the end, whatever the frame timer's rounding.
    qv::Timer::singleShot(kAnimationSeconds, m_animation, [this] { animationFrame(); });
    // Draws the first frame at once, without waiting for a tick.
    animationFrame();
}

void RZPurchasePanelController::animationFrame()
{
    const double elapsed = double(qv::nowMSecs() - m_animationStartMs) / 1000.0;
    // After 100 ms t is 0.4, so a height going from 200 to 300 stands at 240. The clamp keeps late
    // frames and a clock set back within the two ends.
    const double t = std::clamp(elapsed / kAnimationSeconds, 0.0, 1.0);
    const auto mix = [t](int from, int to) { return from + int(std::lround((to - from) * t)); };
    // animationDidEnd() fixed the height last time; unless that is lifted, setGeometry() could not
    // change it.
    m_window->setMinimumHeight(0);
    m_window->setMaximumHeight(QWIDGETSIZE_MAX);
    const int height = mix(m_fromFrame.height(), m_toFrame.height());
    // Where the window is now: placed over its owner, or dragged, meanwhile.
    const QRect now = m_window->geometry();
    m_window->setGeometry(now.x(), now.y(), kPanelWidth, height);
    // A section may be deleted while the animation runs.
    for (const Move& move : m_moves)
        if (move.view)
            move.view->move(0, mix(move.fromY, move.toY));
    if (t >= 1.0)
        animationDidEnd();
}

void RZPurchasePanelController::animationDidEnd()
{
    if (m_animation) {
        qv::Timer* timer = m_animation.data();
        // Cleared before layoutDidEnd() is emitted, so a listener finds isAnimating() false and
        // can start the next layout directly. The timer is deleted later because this may run
        // inside its own timeout.
        m_animation = nullptr;
        timer->stop();
        timer->deleteLater();
    }
    m_window->setFixedHeight(m_toFrame.height());
    m_content->setGeometry(0, 0, kPanelWidth, m_toFrame.height());
    for (const QPointer<QWidget>& view : m_putBack)
        if (view)
            view->show();
    // Comes last, since a listener may start a layout that refills the moves and frames used
    // above.
    emit layoutDidEnd();
}
