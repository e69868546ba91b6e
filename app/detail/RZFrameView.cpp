/*
 * Paints a flat background with an optional one-pixel line along each edge. Both colours start
 * from named resources, and an invalid colour turns its part off.
 */
#include "RZFrameView.h"

#include <app/resources/RZResources.h>

#include <QPaintEvent>
#include <QPainter>

RZFrameView::RZFrameView(QWidget* parent)
    : QWidget(parent)
    , m_lineColor(RZNamedColor(QStringLiteral("placeBidUpdateViewSeparator")))
    , m_backgroundColor(RZNamedColor(QStringLiteral("placeBidUpdateViewBackground")))
{
}

// Call this before showing single lines, as it overrides earlier choices.
void RZFrameView::setAllLinesHidden()
{
    m_hideUpperLine = m_hideLowerLine = m_hideRightLine = m_hideLeftLine = true;
}

void RZFrameView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // With an invalid colour nothing is filled, and what lies behind the widget stays visible.
    if (m_backgroundColor.isValid())
        painter.fillRect(event->rect(), m_backgroundColor);
    if (!m_lineColor.isValid())
        return;
    // Widget y grows downwards: the upper line is row 0 here.
    const int w = width();
    // The last row is h - 1: at a height of 96 the lower line fills row 95.
    const int h = height();
    if (!m_hideUpperLine)
        painter.fillRect(QRect(0, 0, w, 1), m_lineColor);
    if (!m_hideLowerLine)
        painter.fillRect(QRect(0, h - 1, w, 1), m_lineColor);
    if (!m_hideLeftLine)
        painter.fillRect(QRect(0, 0, 1, h), m_lineColor);
    if (!m_hideRightLine)
        painter.fillRect(QRect(w - 1, 0, 1, h), m_lineColor);
}
