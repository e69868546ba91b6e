#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Path shapes and vertical gradient fills. Rectangles are in Qt's
// coordinates (origin top left, y down); "top" and "bottom" mean what the
// user sees.

// A rectangle with fully rounded left and right ends; nothing for a height of 0.
QPainterPath bezierPathWithPlateInRect(const QRectF& rect);
void appendBezierPathWithPlateInRect(QPainterPath& path, const QRectF& rect);

// A rounded rectangle with the radius in x and y (the unread-count badge).
QPainterPath bezierPathWithRoundedRect(const QRectF& rect, float cornerRadius);
void appendBezierPathWithRoundedRect(QPainterPath& path, const QRectF& rect, float cornerRadius);

// Square bottom corners, rounded top corners.
QPainterPath bezierPathForRectWithRoundedTopCorners(const QRectF& rect, float cornerRadius);

// Where the triangle's apex points; any other value points right.
enum MVTriangleOrientation : int { MVTriangleUp = 0, MVTriangleDown = 1, MVTriangleLeft = 2, MVTriangleRight = 3 };
QPainterPath bezierPathWithTriangleInRect(const QRectF& rect, int orientation);
void appendBezierPathWithTriangleInRect(QPainterPath& path, const QRectF& rect, int orientation);

// A rectangle whose corners are tangent arcs of the radius.
QPainterPath bezierPathWithRoundRectInRect(const QRectF& rect, float radius);

// The colours a vertical fill blends between, in device RGB.
struct MVShadingColorRecord
{
    float first[4];      // red, green, blue, alpha
    float second[4];
    float difference[4]; // second - first
};

// Writes the colour at t (0 = bottom of the path, 1 = top) to out[0..3].
using MVShadingFunction = void (*)(const MVShadingColorRecord& colors, float t, float* out);

// first + difference * t.
void linearShadedColor(const MVShadingColorRecord& colors, float t, float* out);
// first + difference * s, s rising from 0 to 1 up to the middle and back to 0.
void bilinearShadedColor(const MVShadingColorRecord& colors, float t, float* out);

// From the start colour at the bottom of the path's bounds to the end colour at the top.
void linearGradientFillWithStartColor(const QPainterPath& path, QPainter& painter, const QColor& startColor,
                                      const QColor& endColor);
// The inner colour at the bottom and top, the outer colour at mid-height.
void bilinearGradientFillWithOuterColor(const QPainterPath& path, QPainter& painter, const QColor& outerColor,
                                        const QColor& innerColor);
// Fills the path with the colours the function gives from its bottom to its top.
void customVerticalFillWithCallbacks(const QPainterPath& path, QPainter& painter, MVShadingFunction function,
                                     const QColor& firstColor, const QColor& secondColor);
