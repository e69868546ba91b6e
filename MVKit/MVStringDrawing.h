#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

// Text drawn into a painter so that it sits centred in, or fits, a
// rectangle. Text is measured as one block (line breaks start new lines)
// with the font; a text that fits when its width and height are at most the
// rectangle's. Nothing here raises; a text that cannot fit draws nothing.

// The size of the text in the font (on the painter's device when given).
QSizeF mvTextSize(const QString& text, const QFont& font, const QPainter* painter = nullptr);

// Centred in both directions; not cut when larger than the rectangle.
void drawCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect, const QFont& font,
                        const QColor& color);
// At the rectangle's left edge, centred vertically.
void drawVerticalCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect, const QFont& font,
                                const QColor& color);
// The longest prefix whose width fits, centred.
void drawShortCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect, const QFont& font,
                             const QColor& color);
// The whole text when it fits, else the longest prefix followed by "…" that fits, centred.
void drawShortWithEllipsisCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect,
                                         const QFont& font, const QColor& color);
// The text when its width fits, else the longest prefix followed by "…"
// that fits, else the empty string.
QString shortenedStringWithEllipsisForDrawingInRect(const QString& text, const QRectF& rect, const QFont& font);

// The point size, from maxSize down in steps of 0.5, at which the text in the
// named font fits the rectangle; maxSize itself when it fits at once.
float fontSizeForDrawinginRect(const QString& text, const QRectF& rect, const QString& fontName, float maxSize);
// Draws the text centred at the fitted size in the named font; returns the size.
float drawCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect, const QString& fontName,
                         float maxSize, const QColor& color);
