#include "MVFocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRegion>
#include <QToolButton>

namespace {

// The ring is drawn above the widget, in the nearest window, tool bar or
// scroll area's viewport: beside it, it is clipped by a parent the widget
// fills (a stacked page, a splitter pane), which showed no ring at all.
class RingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

constexpr int kRingWidth = 3;

} // namespace

void MVFocusRing::install(QWidget* window)
{
    if (!window || window->findChild<MVFocusRing*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* ring = new MVFocusRing(window);
    QObject::connect(qApp, &QApplication::focusChanged, ring,
                     [ring, window = QPointer<QWidget>(window)](QWidget*, QWidget* now) {
                         const bool ours = now && window && now->window() == window && now != window;
                         ring->setWidget(ours && !showsFocusItself(now) ? now : nullptr);
                     });
}

bool MVFocusRing::showsFocusItself(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget))
        return true;
    if (const auto* tool = qobject_cast<const QToolButton*>(widget))
        return !tool->autoRaise();
    return qobject_cast<const QAbstractButton*>(widget) != nullptr;
}

MVFocusRing::MVFocusRing(QWidget* window) : QFocusFrame(window)
{
    setObjectName(QStringLiteral("focusRing"));
    auto* style = new RingStyle;
    style->setParent(this);
    setStyle(style);
}

void MVFocusRing::resizeEvent(QResizeEvent* event)
{
    QFocusFrame::resizeEvent(event);
    // Above the widget, only the band around its edge is the ring's.
    setMask(QRegion(rect()) - QRegion(rect().adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth)));
}

void MVFocusRing::paintEvent(QPaintEvent*)
{
    // The frame's band just outside the widget (the style masks the rest).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}
