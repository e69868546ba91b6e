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
    setGridSize(RZItemView::cardSize());
    setSpacing(0);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new RZItemCardDelegate(this));
    m_labelTimer = new qv::Timer(this);
    m_labelTimer->setInterval(10);
    connect(m_labelTimer, &qv::Timer::timeout, this, &RZCollectionView::refreshVisibleCards);
    m_labelTimer->start();
}

RZCollectionView::~RZCollectionView()
{
    qDeleteAll(m_cards);
}

void RZCollectionView::setItemModel(RZItemListModel* model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    setModel(model);
    setModelColumn(0);
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, [this] { syncCards(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
            // Rows added at the end (a result's next page) get cards of their
            // own; the cards before them stay as they are.
            if (first == int(m_cards.size()))
                syncCards(first);
            else
                syncCards();
        });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { syncCards(); });
    }
    syncCards();
}

void RZCollectionView::syncCards(int from)
{
    const int rows = m_model ? m_model->rowCount() : 0;
    while (m_cards.size() > rows)
        delete m_cards.takeLast();
    while (m_cards.size() < rows) {
        auto* card = new RZItemView(m_dispatcher.get());
        const int row = int(m_cards.size());
        connect(card, &RZItemView::changed, this, [this, row] {
            if (m_model && row < m_model->rowCount())
                update(m_model->index(row, 0));
        });
        m_cards.append(card);
    }
    for (int row = std::max(0, from); row < rows; ++row) {
        const RZCItemPtr item = m_model->itemAt(row);
        if (m_cards[row]->representedObject() != item)
            ++m_cardAssignments;
        m_cards[row]->setRepresentedObject(item);
    }
    viewport()->update();
}

RZItemView* RZCollectionView::cardAt(int row) const
{
    return row >= 0 && row < m_cards.size() ? m_cards.at(row) : nullptr;
}

QRect RZCollectionView::frameForItemAtIndex(int row) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return QRect();
    // In content coordinates, so it compares with visibleRectangle().
    QRect r = visualRect(m_model->index(row, 0));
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

int RZCollectionView::indexOfFirstVisibleItem() const
{
    const int rows = m_model ? m_model->rowCount() : 0;
    const QRect visible = visibleRectangle();
    for (int row = 0; row < rows; ++row)
        if (frameForItemAtIndex(row).intersects(visible))
            return row;
    return -1;
}

int RZCollectionView::visibleItemsCount() const
{
    const int rows = m_model ? m_model->rowCount() : 0;
    const QRect visible = visibleRectangle();
    int count = 0;
    for (int row = 0; row < rows; ++row)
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
    const int length = count < row + visible ? count - row : visible;
    QList<int> rows;
    for (int i = row; i < row + length; ++i)
        rows.append(i);
    const QRect target = frameForItemsAtIndexes(rows);
    // Scroll so the target's top is in view (the range may be taller than the view).
    const QRect visibleRect = visibleRectangle();
    if (target.top() < visibleRect.top() || target.top() >= visibleRect.bottom())
        verticalScrollBar()->setValue(target.top());
}

void RZCollectionView::refreshVisibleCards()
{
    const QRect visible = visibleRectangle();
    for (int row = 0; row < m_cards.size(); ++row)
        if (frameForItemAtIndex(row).intersects(visible))
            m_cards[row]->updateLabelsTimed();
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
    const bool active = hasFocus() && window() && window()->isActiveWindow();
    if (active != m_activeSelection) {
        m_activeSelection = active;
        viewport()->update();
    }
}

void RZCollectionView::resizeEvent(QResizeEvent* event)
{
    const int first = indexOfFirstVisibleItem();
    QListView::resizeEvent(event);
    if (first >= 0)
        qv::Timer::singleShot(0.5, this, [this, first] { scrollToItemWithIndex(first); });
}

void RZCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    RZItemView* card = index.isValid() ? cardAt(index.row()) : nullptr;
    if (!card || !card->item())
        return;
    QMenu* menu = card->contextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

RZItemCardDelegate::RZItemCardDelegate(RZCollectionView* view) : QStyledItemDelegate(view), m_view(view) {}

QSize RZItemCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return RZItemView::cardSize();
}

void RZItemCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    RZItemView* card = m_view->cardAt(index.row());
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
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, int(rect.width()));
    painter->drawText(rect, alignment | Qt::AlignVCenter, elided);
}

} // namespace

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
    drawImageNamed(painter, card.backgroundImageName(), bounds.adjusted(6, 6, -6, -6));

    const RZItemView::Content& c = card.content();
    const QImage photo = card.photo();
    if (!photo.isNull()) {
        const QRectF frame = RZItemView::photoFrame();
        QSizeF size = photo.size();
        size.scale(frame.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size), photo);
    }
    if (!c.favouriteMarkerHidden)
        drawImageNamed(painter, c.favouriteMarkerName, QRectF(bounds.width() - 44, 10, 30, 30));
    if (!c.unreadIconHidden && c.unreadAlpha > 0) {
        painter->setOpacity(c.unreadAlpha);
        drawImageNamed(painter, QStringLiteral("unreadDot"), QRectF(14, 14, 14, 14));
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
    if (!c.binPriceHidden)
        drawText(painter, QRectF(144, 204, bounds.width() - 162, 18), c.binPriceText, text, 11, false, Qt::AlignLeft);
    if (!c.expiredClockHidden)
        drawImageNamed(painter, QStringLiteral("expiredClock"), QRectF(18, 246, 14, 14));
    if (!c.remainingTimeHidden)
        drawText(painter, QRectF(c.expiredClockHidden ? 18 : 36, 244, bounds.width() - 54, 18), c.remainingTimeText,
                 text, 11, false, Qt::AlignLeft);
    painter->restore();
}
