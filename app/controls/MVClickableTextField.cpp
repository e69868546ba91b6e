/*
 * Makes a label behave as a link over its text only. The area from cursorRectForString decides
 * both the cursor and whether a press counts, so the two agree. A left press there looks up the
 * method of the target that answers the action and invokes it with this widget, and ends quietly
 * when target, action or method is missing.
 */
#include "MVClickableTextField.h"

#include <MVKit/widgets/MVControlExtensions.h>

#include <QFontMetricsF>
#include <QMouseEvent>

MVClickableTextField::MVClickableTextField(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

qreal MVClickableTextField::stringWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(text());
}

QRectF MVClickableTextField::cursorRectForString() const
{
    QRectF area(rect());
    // Text 60 wide in a field 100 wide gives 67; text 98 wide gives 100, not 105.
    area.setWidth(std::min(area.width(), stringWidth() + 7));
    return area;
}

void MVClickableTextField::resetCursorRects()
{
    const QPoint at = mapFromGlobal(QCursor::pos());
    if (cursorRectForString().contains(at))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void MVClickableTextField::setStringValue(const QString& text)
{
    setText(text);
    // New text moves the area's edge, perhaps under a pointer that is not moving.
    resetCursorRects();
}

void MVClickableTextField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !cursorRectForString().contains(event->position()))
        return;
    QObject* target = mvTarget(this);
    const QByteArray action = mvAction(this);
    if (!target || action.isEmpty())
        return;
    const QMetaMethod method = mvMethodAnswering(target, action, this);
    if (method.isValid())
        mvInvoke(target, method, this);
}

void MVClickableTextField::mouseMoveEvent(QMouseEvent* event)
{
    if (cursorRectForString().contains(event->position()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void MVClickableTextField::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    resetCursorRects();
}
