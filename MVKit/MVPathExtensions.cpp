/*
 * Builds outlines as painter paths and fills paths with vertical colour gradients. Where a shape
 * has an append function, its path-returning counterpart hands it an empty path; the append
 * function adds to whatever the path already holds. The linear and bilinear fills differ only in
 * the shading function and the colour order they pass to customVerticalFillWithCallbacks, which
 * samples that function from bottom to top into gradient stops. No state is kept between calls.
 */
#include "MVPathExtensions.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

namespace {

// QPointF holds doubles, so the detour through float rounds the plate's corner just as its radius
// and right edge are rounded.
QPointF singlePrecision(qreal x, qreal y)
{
    return QPointF(float(x), float(y));
}

// Appends a circular arc tangent to the line from the current point to
// `corner` and to the line from `corner` to `towards` (PostScript's arct).
void appendArcFromPoint(QPainterPath& path, const QPointF& corner, const QPointF& towards, qreal radius)
{
    const QPointF start = path.currentPosition();
    QPointF v1 = start - corner;
    QPointF v2 = towards - corner;
    const qreal l1 = std::hypot(v1.x(), v1.y());
    const qreal l2 = std::hypot(v2.x(), v2.y());
    // A zero length would divide by zero below, and without a radius there is no arc, so the
    // corner stays sharp.
    if (l1 == 0 || l2 == 0 || radius <= 0) {
        path.lineTo(corner);
        return;
    }
    v1 /= l1;
    v2 /= l2;
    // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos
    // gives NaN.
    const qreal cosine = qBound(-1.0, v1.x() * v2.x() + v1.y() * v2.y(), 1.0);
    const qreal angle = std::acos(cosine);
    if (angle < 1e-9 || M_PI - angle < 1e-9) { // the lines are one line
        path.lineTo(corner);
        return;
    }
    // Distance from the corner to both tangent points. At a right angle the tangent of 45 degrees
    // is 1, so a radius of 5 gives 5, and the centre lies 5 / sin(45 degrees), about 7.07, along
    // the bisector.
    const qreal distance = radius / std::tan(angle / 2);
    const QPointF t1 = corner + v1 * distance;
    const QPointF t2 = corner + v2 * distance;
    QPointF bisector = v1 + v2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = corner + bisector * (radius / std::sin(angle / 2));
    // arcTo's angles count counter-clockwise as seen, with y pointing down.
    const auto seen = [&](const QPointF& p) {
        return qRadiansToDegrees(std::atan2(-(p.y() - centre.y()), p.x() - centre.x()));
    };
    const qreal startAngle = seen(t1);
    qreal sweep = seen(t2) - startAngle;
    // Takes the short way round when the angles straddle the jump at 180 degrees: from 180 to -90
    // the difference is -270, which becomes 90.
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.lineTo(t1);
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), startAngle, sweep);
}

MVShadingColorRecord colorRecord(const QColor& first, const QColor& second)
{
    MVShadingColorRecord record{};
    // A colour may be held in another model such as HSV; the record needs RGB components.
    const QColor a = first.toRgb();
    const QColor b = second.toRgb();
    const float fa[4] = {a.redF(), a.greenF(), a.blueF(), a.alphaF()};
    const float fb[4] = {b.redF(), b.greenF(), b.blueF(), b.alphaF()};
    for (int i = 0; i < 4; ++i) {
        record.first[i] = fa[i];
        record.second[i] = fb[i];
        record.difference[i] = fb[i] - fa[i];
    }
    return record;
}

} // namespace

QPainterPath bezierPathWithPlateInRect(const QRectF& rect)
{
    QPainterPath path;
    appendBezierPathWithPlateInRect(path, rect);
    return path;
}

void appendBezierPathWithPlateInRect(QPainterPath& path, const QRectF& rect)
{
    // The negated test turns away a NaN height as well as zero and negative ones.
    if (!(rect.height() > 0))
        return;
    const qreal r = float(rect.height() / 2);
    const QPointF topLeft = singlePrecision(rect.x(), rect.y());
    const qreal right = float(rect.x() + rect.width());
    path.moveTo(topLeft.x() + r, topLeft.y());
    // arcTo joins the current point to the arc's start with a line. For a 100 by 20 rectangle at
    // the origin, the left arc runs from (10, 0) to (10, 20), the next call draws the bottom edge
    // to (90, 20) and arcs up to (90, 0), and closing adds the top edge.
    path.arcTo(QRectF(topLeft.x(), topLeft.y(), 2 * r, 2 * r), 90, 180);
    path.arcTo(QRectF(right - 2 * r, topLeft.y(), 2 * r, 2 * r), 270, 180);
    path.closeSubpath();
}

QPainterPath bezierPathWithRoundedRect(const QRectF& rect, float cornerRadius)
{
    QPainterPath path;
    appendBezierPathWithRoundedRect(path, rect, cornerRadius);
    return path;
}

void appendBezierPathWithRoundedRect(QPainterPath& path, const QRectF& rect, float cornerRadius)
{
    // The radius is an absolute length, and Qt limits it to half of the side in each direction.
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
}

QPainterPath bezierPathForRectWithRoundedTopCorners(const QRectF& rect, float cornerRadius)
{
    const qreal r = cornerRadius;
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.right(), rect.bottom());
    // The right and top edges come from the lines arcTo adds before each quarter circle.
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 0, 90);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 90, 90);
    path.lineTo(rect.left(), rect.bottom());
    path.closeSubpath();
    return path;
}

QPainterPath bezierPathWithTriangleInRect(const QRectF& rect, int orientation)
{
    QPainterPath path;
    appendBezierPathWithTriangleInRect(path, rect, orientation);
    return path;
}

void appendBezierPathWithTriangleInRect(QPainterPath& path, const QRectF& rect, int orientation)
{
    // The right and bottom of a QRectF are x + width and y + height, without the offset of one
    // that QRect has.
    const qreal minX = rect.left(), midX = rect.center().x(), maxX = rect.right();
    const qreal top = rect.top(), midY = rect.center().y(), bottom = rect.bottom();
    QPointF points[3];
    switch (orientation) {
    // A 10 by 8 rectangle at the origin gives (0, 8), (5, 0) and (10, 8).
    case MVTriangleUp:
        points[0] = {minX, bottom}, points[1] = {midX, top}, points[2] = {maxX, bottom};
        break;
    case MVTriangleDown:
        points[0] = {minX, top}, points[1] = {midX, bottom}, points[2] = {maxX, top};
        break;
    case MVTriangleLeft:
        points[0] = {maxX, top}, points[1] = {maxX, bottom}, points[2] = {minX, midY};
        break;
    default:
        points[0] = {minX, bottom}, points[1] = {minX, top}, points[2] = {maxX, midY};
        break;
    }
    path.moveTo(points[0]);
    path.lineTo(points[1]);
    path.lineTo(points[2]);
    path.closeSubpath();
}

QPainterPath bezierPathWithRoundRectInRect(const QRectF& rect, float radius)
{
    // Corners in the order bottom left, bottom right, top right, top left.
    const QPointF bl = rect.bottomLeft(), br = rect.bottomRight(), tr = rect.topRight(), tl = rect.topLeft();
    QPainterPath path;
    // Starts on the left edge above the corner. Starting at the corner itself would give the first
    // arc a zero-length side and leave that corner square. The last arc ends back at the left
    // edge, which closing completes.
    path.moveTo(bl.x(), bl.y() - radius);
    appendArcFromPoint(path, bl, br, radius);
    appendArcFromPoint(path, br, tr, radius);
    appendArcFromPoint(path, tr, tl, radius);
    appendArcFromPoint(path, tl, bl, radius);
    path.closeSubpath();
    return path;
}

void linearShadedColor(const MVShadingColorRecord& colors, float t, float* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = colors.first[i] + colors.difference[i] * t;
}

void bilinearShadedColor(const MVShadingColorRecord& colors, float t, float* out)
{
    // A triangle wave: t of 0.25 and 0.75 both give 0.5, and t of 0.5 gives 1.
    const float s = t <= 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
    for (int i = 0; i < 4; ++i)
        out[i] = colors.first[i] + colors.difference[i] * s;
}

void linearGradientFillWithStartColor(const QPainterPath& path, QPainter& painter, const QColor& startColor,
                                      const QColor& endColor)
{
    customVerticalFillWithCallbacks(path, painter, linearShadedColor, startColor, endColor);
}

void bilinearGradientFillWithOuterColor(const QPainterPath& path, QPainter& painter, const QColor& outerColor,
                                        const QColor& innerColor)
{
    // The inner colour goes first because the wave is 0 at both ends, where only the first colour
    // counts.
    customVerticalFillWithCallbacks(path, painter, bilinearShadedColor, innerColor, outerColor);
}

void customVerticalFillWithCallbacks(const QPainterPath& path, QPainter& painter, MVShadingFunction function,
                                     const QColor& firstColor, const QColor& secondColor)
{
    if (!function || path.isEmpty())
        return;
    const MVShadingColorRecord record = colorRecord(firstColor, secondColor);
    const QRectF bounds = path.boundingRect();
    // The function is sampled into stops; 64 of them are finer than the
    // eye tells apart on a control's height.
    constexpr int kSteps = 64;
    // y grows downwards, so starting at the bounds' bottom puts t = 0 there.
    QLinearGradient gradient(QPointF(0, bounds.bottom()), QPointF(0, bounds.top()));
    // Both ends are included, which makes 65 stops; step 32 is exactly 0.5, so the bilinear peak
    // falls on a stop.
    for (int i = 0; i <= kSteps; ++i) {
        const float t = float(i) / kSteps;
        float c[4];
        function(record, t, c);
        // A callback may overshoot the range that fromRgbF accepts. It must also write all four
        // components, since the array starts uninitialised.
        for (float& v : c)
            v = qBound(0.0f, v, 1.0f);
        gradient.setColorAt(t, QColor::fromRgbF(c[0], c[1], c[2], c[3]));
    }
    painter.save();
    painter.fillPath(path, gradient);
    painter.restore();
}
