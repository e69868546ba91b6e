#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

#include <functional>

class QPainter;

// A drop shadow: colour, blur radius and offset in points. The offset is in
// screen terms: a positive y moves the shadow down.
struct MVShadow {
    QColor color = QColor(0, 0, 0, 85);
    qreal blurRadius = 0;
    QPointF offset;
};

// Paints what `paint` draws with the shadow under it: the drawing's shape in
// the shadow's colour, blurred and moved by the offset, then the drawing.
// `paint` is called twice (on a layer for the shadow, then on the painter).
void mvDrawWithShadow(QPainter& painter, const MVShadow& shadow, const std::function<void(QPainter&)>& paint);
