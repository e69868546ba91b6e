/*
 * Paints a label's text itself, in place of QLabel's own painting, so that the text can be handed
 * to the shadow helper as a drawing.
 */
#include "MVShadowTextFieldCell.h"

#include <QPainter>
#include <QStyle>

MVShadowTextFieldCell::MVShadowTextFieldCell(QWidget* parent) : QLabel(parent)
{
    commonInit();
}

MVShadowTextFieldCell::MVShadowTextFieldCell(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    commonInit();
}

void MVShadowTextFieldCell::commonInit()
{
    m_shadow.color = QColor::fromRgbF(1.0, 1.0, 1.0, 1.0);
    m_shadow.blurRadius = 0;
    m_shadow.offset = QPointF(1, 1);
}

void MVShadowTextFieldCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Swaps left and right alignment in right-to-left layouts.
    const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
    const QColor textColour = palette().color(foregroundRole());
    mvDrawWithShadow(painter, m_shadow, [&](QPainter& p) {
        // Font and pen are set in here because the closure also runs on the shadow layer's own
        // painter, which does not have them.
        p.setFont(font());
        p.setPen(textColour);
        p.drawText(area, flags | (wordWrap() ? int(Qt::TextWordWrap) : 0), text());
    });
}
