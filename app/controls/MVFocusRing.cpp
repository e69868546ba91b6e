#include "MVFocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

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
