/*
 * Shows the item list as a grid of cards, keeping card objects only for the rows in view and a
 * line beyond on each side. Scrolling, resizing and model changes lead to syncCards(), which works
 * out the rows from the list view's layout and moves cards between rows instead of making new
 * ones. The delegate then paints each row from its card, asking for a sync itself if the row has
 * none. Cards are not child widgets placed in the grid: their content is drawn by the delegate,
 * and a changed card only causes its cell to be repainted. Code that uses the cards depends on the
 * card list and its first row changing together.
 */
#include "RZCollectionView.h"

#include "RZCItemRZAdditions.h"
#include "RZItemListModel.h"
#include "RZItemView.h"

#include <app/resources/RZResources.h>
#include <core/items/RZCItem.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

RZCollectionView::RZCollectionView(QWidget* parent)
    : QListView(parent), m_dispatcher(std::make_unique<RZItemCardDispatcher>())
{
    setObjectName(QStringLiteral("CollectionView"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Grid cell, size hint and painted card all take their size from cardSize(). rowsInView()
    // counts on this regular grid when it computes rows from lines.
    setGridSize(RZItemView::cardSize());
    setSpacing(0);
    // With pixel scrolling the scroll bar's value is a y position in the content, which is what
    // scrollToItemWithIndex() sets.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new RZItemCardDelegate(this));
    m_labelTimer = new qv::Timer(this);
    m_labelTimer->setInterval(10);
    connect(m_labelTimer, &qv::Timer::timeout, this, &RZCollectionView::refreshVisibleCards);
    m_labelTimer->start();
    // Scrolling brings other rows into view.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncCards(); });
}

RZCollectionView::~RZCollectionView()
{
    // The view deletes the cards itself, both those on rows and the spare ones. This happens
    // before the members are destroyed, so the dispatcher that the cards were given outlives them.
    qDeleteAll(m_cards);
    qDeleteAll(m_spareCards);
}

namespace {

// Lines of cards kept beyond the visible ones, above and below, so a short
// scroll finds its cards made.
constexpr int kMarginLines = 1;

} // namespace

void RZCollectionView::setItemModel(RZItemListModel* model)
{
    // Otherwise the old model's signals would go on starting syncs after the view has moved to
    // another model.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    setModel(model);
    setModelColumn(0);
    if (model) {
        // Connected after the list view's own handlers, so the rows are laid
        // out anew when the cards ask where they are. Rows added at the end
        // (a result's next page) leave the cards before them as they are.
        connect(model, &QAbstractItemModel::modelReset, this, [this] { syncCards(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { syncCards(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { syncCards(); });
        // A sort puts other items on the rows.
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { syncCards(); });
    }
    // Also needed for a null model: rowsInView() then gives an empty range, so every card is
    // released and lets go of its item.
    syncCards();
}

RZItemView* RZCollectionView::makeCard()
{
    auto* card = new RZItemView(m_dispatcher.get());
    connect(card, &RZItemView::changed, this, [this, card] { cardChanged(card); });
    return card;
}

void RZCollectionView::cardChanged(RZItemView* card)
{
    // During a sync the card list and its first row do not match yet, so no row could be worked
    // out from them.
    if (m_syncing || !m_model)
        return;
    const auto at = std::find(m_cards.begin(), m_cards.end(), card);
    // A card's place in the list gives its row: with m_firstCardRow at 8, the third card stands
    // for row 10. A spare card is not in the list and causes no repaint.
    if (at != m_cards.end())
        update(m_model->index(m_firstCardRow + int(at - m_cards.begin()), 0));
}

// Makes m_cards cover exactly the rows from first up to, but not including, end, where m_cards[i]
// stands for row m_firstCardRow + i. Cards whose row stays in range keep their place. When the
// range moves from 0–11 to 4–15, cards 4–11 stay and the four released ones take rows 12–15.
// Callers that are already painting pass false for repaint, so that a paint does not ask for
// another one.
void RZCollectionView::syncCards(bool repaint)
{
    // The layout asked for below can move the scroll bar, which asks again.
    if (m_syncing)
        return;
    m_syncing = true;
    m_cardsStale = false;
    const auto [first, end] = rowsInView(kMarginLines);
    std::vector<RZItemView*> cards(size_t(std::max(0, end - first)), nullptr);
    std::vector<RZItemView*> released;
    for (size_t i = 0; i < m_cards.size(); ++i) {
        const int row = m_firstCardRow + int(i);
        if (row >= first && row < end)
            cards[size_t(row - first)] = m_cards[i];
        else
            released.push_back(m_cards[i]);
    }
    bool changed = !released.empty();
    for (int row = first; row < end; ++row) {
        // A reference, so the card chosen below lands directly in the new list.
        RZItemView*& card = cards[size_t(row - first)];
        if (!card) {
            // A card that left the view takes the row as it is (the card
            // clears what it showed); then one that waits; then a new one.
            if (!released.empty()) {
                card = released.back();
                released.pop_back();
            } else if (!m_spareCards.empty()) {
                card = m_spareCards.back();
                m_spareCards.pop_back();
            } else {
                card = makeCard();
            }
        }
        const RZCItemPtr item = m_model->itemAt(row);
        // Kept cards are compared too, since a sort or reset can put another item on the same row.
        // A card that already has its item is left alone, which keeps short scrolls cheap.
        if (card->representedObject() != item) {
            ++m_cardAssignments;
            changed = true;
            card->setRepresentedObject(item);
        }
    }
    // The rest show nothing until rows need them: no notices, no requests.
    for (RZItemView* card : released) {
        card->setRepresentedObject(nullptr);
        m_spareCards.push_back(card);
    }
    // Spares are limited to the number of cards in use, but at least 8: with 20 cards up to 20 may
    // wait, with 3 cards up to 8.
    while (m_spareCards.size() > std::max<size_t>(cards.size(), 8)) {
        delete m_spareCards.back();
        m_spareCards.pop_back();
    }
    // The list and its first row are replaced together before m_syncing is cleared, because
    // cardAt() and cardChanged() combine the two.
    m_cards = std::move(cards);
    m_firstCardRow = first;
    m_syncing = false;
    if (changed && repaint)
        viewport()->update();
}

std::pair<int, int> RZCollectionView::rowsInView(int marginLines) const
{
    const int rows = m_model ? m_model->rowCount() : 0;
    if (rows == 0)
        return {0, 0};
    // The rows lie on a grid of card-sized cells, line after line; the first
    // line tells how many columns there are.
    const QRect origin = frameForItemAtIndex(0);
    // Without a laid-out first cell there is nothing to measure the grid by.
    if (origin.isEmpty())
        return {0, 0};
    int columns = 1;
    // Counts the cells that share the first cell's top. If all rows fit on one line, columns ends
    // equal to rows.
    while (columns < rows && frameForItemAtIndex(columns).top() == origin.top())
        ++columns;
    // The distance between the tops of two lines is used when there is a second line, otherwise
    // the cell's own height. The minimum of 1 keeps the division in lineAt() valid.
    const int lineHeight =
        std::max(1, rows > columns ? frameForItemAtIndex(columns).top() - origin.top() : origin.height());
    const int lines = (rows + columns - 1) / columns;
    const QRect visible = visibleRectangle();
    const auto lineAt = [&](int y) {
        const int offset = y - origin.top();
        // Rounds down for negative offsets as well, where plain integer division would round
        // towards zero. With a line height of 200, an offset of -1 gives line -1, not 0, and -201
        // gives -2.
        return offset < 0 ? -1 - (-offset - 1) / lineHeight : offset / lineHeight;
    };
    const int firstLine = std::max(0, lineAt(visible.top()) - marginLines);
    const int lastLine = std::min(lines - 1, lineAt(visible.bottom()) + marginLines);
    if (visible.isEmpty() || lastLine < firstLine)
        return {0, 0};
    return {firstLine * columns, std::min(rows, (lastLine + 1) * columns)};
}

// Null for a row outside the range of the last sync, so callers must check.
RZItemView* RZCollectionView::cardAt(int row) const
{
    const int i = row - m_firstCardRow;
    return i >= 0 && i < int(m_cards.size()) ? m_cards[size_t(i)] : nullptr;
}

QRect RZCollectionView::frameForItemAtIndex(int row) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return QRect();
    // In content coordinates, so it compares with visibleRectangle().
    QRect r = visualRect(m_model->index(row, 0));
    // visualRect() is relative to the viewport, so the scroll offsets are added back: a cell 50
    // pixels above the viewport's top at offset 300 has its top at 250 in the content.
    return r.translated(horizontalOffset(), verticalOffset());
}

QRect RZCollectionView::frameForItemsAtIndexes(const QList<int>& rows) const
{
    QRect united;
    for (int row : rows)
        united = united.isNull() ? frameForItemAtIndex(row) : united.united(frameForItemAtIndex(row));
    return united;
}

QRect RZCollectionView::visibleRectangle() const
{
    return QRect(QPoint(horizontalOffset(), verticalOffset()), viewport()->size());
}

// Gives -1 when no row is visible. rowsInView() may fall back to an empty range, and then the loop
// does not run.
int RZCollectionView::indexOfFirstVisibleItem() const
{
    const QRect visible = visibleRectangle();
    const auto [first, end] = rowsInView();
    for (int row = first; row < end; ++row)
        if (frameForItemAtIndex(row).intersects(visible))
            return row;
    return -1;
}

int RZCollectionView::visibleItemsCount() const
{
    const QRect visible = visibleRectangle();
    const auto [first, end] = rowsInView();
    int count = 0;
    for (int row = first; row < end; ++row)
        if (frameForItemAtIndex(row).intersects(visible))
            ++count;
    return count;
}

void RZCollectionView::scrollToItemWithIndex(int row)
{
    const int count = m_model ? m_model->rowCount() : 0;
    if (row < 0 || row >= count)
        return;
    const int visible = std::max(1, visibleItemsCount());
    // Cuts the block of rows at the end of the list: with 50 rows, 12 visible and row 45 asked
    // for, it covers the 5 rows 45 to 49.
    const int length = count < row + visible ? count - row : visible;
    QList<int> rows;
    for (int i = row; i < row + length; ++i)
        rows.append(i);
    const QRect target = frameForItemsAtIndexes(rows);
    // Scroll so the target's top is in view (the range may be taller than the view).
    const QRect visibleRect = visibleRectangle();
    // Nothing moves while the target's top is already in view. The scroll bar limits the value to
    // its range, so rows near the end may come to lie below the top.
    if (target.top() < visibleRect.top() || target.top() >= visibleRect.bottom())
        verticalScrollBar()->setValue(target.top());
}

// Runs on each tick of the label timer. Cards on the margin lines are skipped, as their cells do
// not meet the visible rectangle.
void RZCollectionView::refreshVisibleCards()
{
    const QRect visible = visibleRectangle();
    for (size_t i = 0; i < m_cards.size(); ++i)
        if (frameForItemAtIndex(m_firstCardRow + int(i)).intersects(visible))
            m_cards[i]->updateLabelsTimed();
}

void RZCollectionView::paintEvent(QPaintEvent* event)
{
    // After a resize the rows in view are known once they are laid out,
    // which painting asks for anyway.
    if (m_cardsStale)
        syncCards(false);
    QListView::paintEvent(event);
}

void RZCollectionView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCollectionViewDidBecomeFirstResponderNotification);
    updateSelectionBackground();
}

void RZCollectionView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    // Decided a moment later, so moving focus between the grid's own parts
    // does not flicker.
    qv::Timer::singleShot(0.1, this, [this] {
        qv::NotificationCenter::defaultCenter().postNotificationName(
            kRZCollectionViewDidResignFirstResponderNotification);
        updateSelectionBackground();
    });
}

void RZCollectionView::updateSelectionBackground()
{
    // The focus is read at the time of the call, so the delayed call after a focus loss leaves the
    // highlight as it is if focus has come back. The window must be active too.
    const bool active = hasFocus() && window() && window()->isActiveWindow();
    if (active != m_activeSelection) {
        m_activeSelection = active;
        viewport()->update();
    }
}

void RZCollectionView::resizeEvent(QResizeEvent* event)
{
    // Read before the base class handles the resize, since a new width can change the number of
    // columns and so put another row at the top.
    const int first = indexOfFirstVisibleItem();
    QListView::resizeEvent(event);
    // Syncing is left to paintEvent(); the rows in view may not be settled yet at this point.
    m_cardsStale = true;
    // The row is checked again when the call runs, so a list that has become shorter in the
    // meantime does no harm.
    if (first >= 0)
        qv::Timer::singleShot(0.5, this, [this, first] { scrollToItemWithIndex(first); });
}

void RZCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    RZItemView* card = index.isValid() ? cardAt(index.row()) : nullptr;
    if (!card || !card->item())
        return;
    // The menu acts on the card's item, not on the card, which may pass to
    // another row while the menu is open.
    QMenu* menu = card->contextMenu(this);
    // popup() returns at once, so the menu has to outlive this method and is deleted when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The view is the delegate's parent and thus deletes it, so the plain pointer to the view stays
// valid for the delegate's life.
RZItemCardDelegate::RZItemCardDelegate(RZCollectionView* view) : QStyledItemDelegate(view), m_view(view) {}

QSize RZItemCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return RZItemView::cardSize();
}

void RZItemCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    RZItemView* card = m_view->cardAt(index.row());
    // Covers a row painted before any sync reached it. While a sync is running the list is being
    // rebuilt, so the row is left undrawn instead of starting another.
    if (!card && !m_view->m_syncing) {
        m_view->syncCards(false);
        card = m_view->cardAt(index.row());
    }
    if (!card)
        return;
    card->cardWillBeShown();
    const QRect rect(option.rect.topLeft(), RZItemView::cardSize());
    paintCard(painter, rect, *card, option.state.testFlag(QStyle::State_Selected), m_view->showsActiveSelection());
}

namespace {

void drawImageNamed(QPainter* painter, const QString& name, const QRectF& target)
{
    const QImage image = RZImageNamed(name).toImage();
    if (!image.isNull())
        painter->drawImage(target, image);
}

void drawText(QPainter* painter, const QRectF& rect, const QString& text, const QColor& color, int pixelSize,
              bool bold, Qt::Alignment alignment)
{
    QFont font = painter->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    painter->setFont(font);
    painter->setPen(color);
    // Shortened with the same font that draws it, so the measured width fits. Font and colour stay
    // set on the painter, and paintCard() undoes them with its final restore().
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, int(rect.width()));
    painter->drawText(rect, alignment | Qt::AlignVCenter, elided);
}

} // namespace

// Draws from back to front in the card's own coordinates: selection, background, photo, markers,
// then texts. What appears follows the hidden flags in the card's content; no state is decided
// here apart from fallbacks.
void RZItemCardDelegate::paintCard(QPainter* painter, const QRect& rect, const RZItemView& card, bool selected,
                                   bool activeSelection)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(rect.topLeft());
    const QRectF bounds(QPointF(0, 0), RZItemView::cardSize());
    if (selected)
        drawImageNamed(painter, activeSelection ? QStringLiteral("selected") : QStringLiteral("selected-disabled"),
                       bounds);
    // Inset by 6 pixels on each side, so the larger selection image drawn before it can show
    // around the edge.
    drawImageNamed(painter, card.backgroundImageName(), bounds.adjusted(6, 6, -6, -6));

    const RZItemView::Content& c = card.content();
    const QImage photo = card.photo();
    if (!photo.isNull()) {
        const QRectF frame = RZItemView::photoFrame();
        QSizeF size = photo.size();
        // Fits the photo into the frame without distortion and centres it: a 400 by 200 photo in a
        // 200 by 200 frame would be drawn 200 by 100. Smaller photos are enlarged.
        size.scale(frame.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size), photo);
    }
    if (!c.favouriteMarkerHidden)
        drawImageNamed(painter, c.favouriteMarkerName, QRectF(bounds.width() - 44, 10, 30, 30));
    if (!c.unreadIconHidden && c.unreadAlpha > 0) {
        painter->setOpacity(c.unreadAlpha);
        drawImageNamed(painter, QStringLiteral("unreadDot"), QRectF(14, 14, 14, 14));
        // Back to full opacity, or the texts and icons that follow would fade along with the dot.
        painter->setOpacity(1.0);
    }

    const QColor text = c.textColor.isValid() ? c.textColor : QColor(36, 36, 36);
    const RZCItemPtr item = card.item();
    drawText(painter, QRectF(18, 170, bounds.width() - 36, 34), item ? item->title() : QString(), text, 12, false,
             Qt::AlignLeft);
    if (!c.priceDescriptionHidden)
        drawText(painter, QRectF(18, 204, 100, 18), c.priceDescriptionText, c.priceDescriptionColor, 11, false,
                 Qt::AlignLeft);
    if (!c.priceHidden)
        drawText(painter, QRectF(18, 220, bounds.width() - 36, 22), c.priceText, text, 16, true, Qt::AlignLeft);
    if (!c.binIconHidden)
        drawImageNamed(painter, QStringLiteral("binIcon"), QRectF(118, 206, 24, 14));
    // The width leaves 18 pixels free at the right: the text starts at 144 and is the card's width
    // less 162.
    if (!c.binPriceHidden)
        drawText(painter, QRectF(144, 204, bounds.width() - 162, 18), c.binPriceText, text, 11, false, Qt::AlignLeft);
    if (!c.expiredClockHidden)
        drawImageNamed(painter, QStringLiteral("expiredClock"), QRectF(18, 246, 14, 14));
    // The text moves from 18 to 36 to clear the clock, which covers 18 to 32. The width is set for
    // the shifted case, so even then it ends 18 pixels before the card's edge.
    if (!c.remainingTimeHidden)
        drawText(painter, QRectF(c.expiredClockHidden ? 18 : 36, 244, bounds.width() - 54, 18), c.remainingTimeText,
                 text, 11, false, Qt::AlignLeft);
    painter->restore();
}
