/*
 * Draws the rows of the source list and edits search titles in place. For each row, paint() turns
 * the index into an item through the controller, lets the style draw the background, then reads
 * icon, badge and run state from the item's cell object, so the cells and not the model supply
 * these details. Painting a running search starts a timer that steps the shared spinner phase and
 * repaints the viewport until no listed search is running. Editing goes from createEditor()
 * through setEditorData() to setModelData(), which writes to the cell, while eventFilter() holds
 * the editor open as long as it is empty.
 */
#include "RZSourceListItemDelegate.h"

#include "RZSourceListCells.h"
#include "RZSourceListController.h"

#include <app/resources/RZResources.h>

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr int kRowHeight = 22;
constexpr int kIconSize = 16;
constexpr qreal kSpinnerSize = 14;
const QColor kFailureColor(204, 51, 51);

} // namespace

RZSourceListItemDelegate::RZSourceListItemDelegate(RZSourceListController& controller, QObject* parent)
    : QStyledItemDelegate(parent), m_controller(controller)
{
    // One frame lasts 80 ms, so the 12 frames of a full turn take 960 ms.
    m_spinnerTimer.setInterval(80);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] {
        bool anyRunning = false;
        // The phase is shared by all spinners, so one running cell is enough to keep the timer
        // going. An ID whose cell lookup gives null doesn't count as running.
        for (const QString& id : m_controller.searchRequestIDsWithFindingOperationsRunning())
            if (RZSearchRequestCellView* cell = m_controller.searchCellForID(id); cell && cell->operationRunning())
                anyRunning = true;
        m_phase = (m_phase + 1) % 12;
        // The whole viewport is repainted, since the timer doesn't know which rows hold a spinner.
        if (auto* view = m_controller.outlineView())
            view->viewport()->update();
        // Stopping comes after the repaint request, so the last tick still redraws the rows and a
        // finished search loses its spinner. paint() starts the timer again when it next draws a
        // running search.
        if (!anyRunning)
            m_spinnerTimer.stop();
    });
}

QSize RZSourceListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Rows are at least 22 pixels high; a larger hint from the base class, for instance with a big
    // font, is kept.
    size.setHeight(std::max(size.height(), kRowHeight));
    return size;
}

// Draws 12 spokes whose opacity falls off behind the brightest one. The painter's state is saved
// and restored, so the caller's pen and render hints survive.
void RZSourceListItemDelegate::paintSpinner(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = rect.center();
    for (int i = 0; i < 12; ++i) {
        // The added 12 keeps the left operand positive, as % in C++ can give a negative result:
        // spoke 0 at phase 11 gets (0 - 11 + 12) % 12 = 1. At phase 3, spoke 3 has age 0 and alpha
        // 0.25, while spoke 2 has age 11 and alpha 1.0. Each phase step thus moves the bright
        // spoke on by one.
        const int age = (i - m_phase + 12) % 12;
        QColor color(90, 90, 90);
        color.setAlphaF(0.25 + 0.75 * (age / 11.0));
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Spokes stand 30 degrees apart. Since y grows downwards on a widget, rising i runs
        // clockwise, and so does the animation.
        const qreal a = qDegreesToRadians(i * 30.0);
        const qreal r1 = rect.width() * 0.22, r2 = rect.width() * 0.48;
        painter.drawLine(QPointF(c.x() + r1 * std::cos(a), c.y() + r1 * std::sin(a)),
                         QPointF(c.x() + r2 * std::cos(a), c.y() + r2 * std::sin(a)));
    }
    painter.restore();
}

void RZSourceListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const RZSourceListItem item = m_controller.itemForIndex(index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const bool selected = opt.state & QStyle::State_Selected;

    // Group headers need no cell and return before the style draws anything, so they show no
    // highlight.
    if (item.kind == RZSourceListItem::Kind::Group) {
        painter->save();
        QFont font = opt.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(QColor(112, 126, 140));
        painter->drawText(opt.rect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, opt.text);
        painter->restore();
        return;
    }

    // The selected row keeps its highlight while the focus is elsewhere (in
    // the cards, mostly): many themes make the unfocused one pale, and the
    // white "_selected" icons vanish on it.
    if (selected) {
        opt.state |= QStyle::State_Active;
        opt.palette.setCurrentColorGroup(QPalette::Active);
    }
    // Background and selection highlight as the style draws them, without text.
    opt.text.clear();
    // The style would also draw the icon and text if they were left in opt, and they would then
    // lie under the ones painted below. This is why the title is read again from the index later.
    opt.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The lookup comes first; viewForItem() is asked only when it yields null. A cell of neither
    // type below leaves icon and badge empty, and the row still gets its text.
    QObject* cell = m_controller.existingViewForItem(item);
    if (!cell)
        cell = m_controller.viewForItem(item);
    QString iconName, badgeText;
    bool spinning = false, failed = false;
    if (auto* search = qobject_cast<RZSearchRequestCellView*>(cell)) {
        iconName = search->iconName();
        if (search->showUnreadCount())
            badgeText = QString::number(search->unreadCount());
        spinning = search->operationRunning();
        // A running search shows the spinner alone, even if the message of an earlier failure is
        // still set.
        failed = !spinning && !search->failureMessage().isEmpty();
    } else if (auto* stage = qobject_cast<RZFavoriteStageCellView*>(cell)) {
        iconName = stage->iconName();
        if (!stage->countHidden())
            badgeText = QString::number(stage->count());
    }

    const QRect r = opt.rect;
    painter->save();
    const QRect iconRect(r.left() + 2, r.top() + (r.height() - kIconSize) / 2, kIconSize, kIconSize);
    if (!iconName.isEmpty())
        painter->drawPixmap(iconRect, RZImageNamed(iconName));

    // The right-hand parts are laid out from the edge inwards, and "right" is the limit still free
    // for the next one. Starting at 196, a spinner covers 182 to 196 and leaves 178, where a badge
    // would then end. The title gets what remains.
    int right = r.right() - 4;
    if (spinning) {
        const QRectF spin(right - kSpinnerSize, r.top() + (r.height() - kSpinnerSize) / 2, kSpinnerSize,
                          kSpinnerSize);
        paintSpinner(*painter, spin);
        right -= int(kSpinnerSize) + 4;
        // The timer is a mutable member because this const method has to start it. The check
        // matters: start() on an active timer restarts its interval, so frequent repaints could
        // hold back the next tick.
        if (!m_spinnerTimer.isActive())
            m_spinnerTimer.start();
    }
    if (failed) {
        // A failed run: a red mark; the row's tooltip holds the message.
        const QRectF mark(right - kSpinnerSize, r.top() + (r.height() - kSpinnerSize) / 2, kSpinnerSize,
                          kSpinnerSize);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kFailureColor);
        painter->drawEllipse(mark);
        QFont font = opt.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(mark, Qt::AlignCenter, QStringLiteral("!"));
        right -= int(kSpinnerSize) + 4;
    }
    if (!badgeText.isEmpty()) {
        QFont font = opt.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        const QFontMetricsF metrics(font);
        // Text gets 12 pixels of padding, with a floor of 20, plus 2 more: a text 5 wide gives 22,
        // one 30 wide gives 44.
        const qreal width = std::max<qreal>(20, metrics.horizontalAdvance(badgeText) + 12) + 2;
        const QRectF frame(right - width, r.top(), width, r.height());
        RZCountTextFieldCell::drawWithFrame(*painter, frame, badgeText, font);
        right -= int(width) + 4;
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect textRect(iconRect.right() + 6, r.top(), right - iconRect.right() - 6, r.height());
    painter->setFont(opt.font);
    painter->setPen(selected ? opt.palette.color(QPalette::Active, QPalette::HighlightedText)
                             : opt.palette.color(QPalette::Text));
    // A title too long for the space left by spinner, mark and badge ends in an ellipsis.
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

QWidget* RZSourceListItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    // A null editor means the view opens none, so only search rows can be edited.
    if (m_controller.itemForIndex(index).kind != RZSourceListItem::Kind::Search)
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("searchTitleEditor"));
    editor->setFrame(true);
    Q_UNUSED(option);
    return editor;
}

void RZSourceListItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    const RZSourceListItem item = m_controller.itemForIndex(index);
    // The raw title is used, not the display text, so the "untitled" placeholder never lands in
    // the editor as if it were a real title.
    if (line && item.search)
        line->setText(item.search->title());
}

// Commits through the search's cell; the model passed in is not used. Nothing is written if the
// cell is missing, if it refuses the text, or if the title is unchanged.
void RZSourceListItemDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    const RZSourceListItem item = m_controller.itemForIndex(index);
    auto* cell = qobject_cast<RZSearchRequestCellView*>(m_controller.existingViewForItem(item));
    if (!line || !cell || !cell->textShouldEndEditing(line->text()))
        return;
    if (line->text() != cell->searchRequestTitle())
        cell->setSearchRequestTitle(line->text());
}

bool RZSourceListItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    // An empty title ends no editing: Return, Tab and losing focus keep the
    // editor open (Escape still gives the old title back).
    auto* line = qobject_cast<QLineEdit*>(object);
    // Returning true swallows the event before the base class sees it, which would otherwise
    // commit and close the editor on these events. Other keys fall through to the base class, so
    // typing still works.
    if (line && line->text().isEmpty()) {
        if (event->type() == QEvent::FocusOut)
            return true;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab)
                return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
