/*
 * Measures text and draws it centred in a rectangle, cutting it or shrinking its font where asked.
 * The drawing functions measure with the painter's device, pick a text that fits and pass its size
 * to drawCentered or drawAt, so the text is not measured again for placement. The shortening loops
 * drop one character at a time through shorterByOne and measure each candidate. Fitting by cutting
 * looks at the width only, while the font size search looks at the height as well.
 */
#include "MVStringDrawing.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// The length of the text without its last character; a surrogate pair
// counts as one character, so no half of one is ever drawn.
qsizetype shorterByOne(const QString& text, qsizetype length)
{
    if (length <= 0)
        return 0;
    --length;
    // For a letter followed by a surrogate pair the length goes from 3 to 2, which would split the
    // pair, and so on to 1.
    if (length > 0 && text.at(length).isLowSurrogate() && text.at(length - 1).isHighSurrogate())
        --length;
    return length;
}

void drawAt(const QString& text, QPainter& painter, const QPointF& point, const QSizeF& size, const QFont& font,
            const QColor& color)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // The rectangle only sets the position; without clipping, glyphs that reach past their
    // measured size are still drawn whole.
    painter.drawText(QRectF(point, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    painter.restore();
}

void drawCentered(const QString& text, QPainter& painter, const QRectF& rect, const QFont& font, const QColor& color,
                  const QSizeF& size)
{
    // Text 60 wide in a rectangle 100 wide starts 20 from its left edge. Wider text gets a
    // negative offset and hangs over both sides equally.
    drawAt(text, painter,
           QPointF(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2), size,
           font, color);
}

} // namespace

QSizeF mvTextSize(const QString& text, const QFont& font, const QPainter* painter)
{
    QPaintDevice* device = painter ? painter->device() : nullptr;
    // Metrics depend on the device's resolution, so text measured for a painter uses that
    // painter's device; otherwise the default metrics apply.
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    // Flags of 0 let newlines break lines, so the size covers several lines.
    return metrics.size(0, text);
}

void drawCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect, const QFont& font,
                        const QColor& color)
{
    drawCentered(text, painter, rect, font, color, mvTextSize(text, font, &painter));
}

void drawVerticalCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect, const QFont& font,
                                const QColor& color)
{
    const QSizeF size = mvTextSize(text, font, &painter);
    drawAt(text, painter, QPointF(rect.x(), rect.y() + (rect.height() - size.height()) / 2), size, font, color);
}

void drawShortCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect, const QFont& font,
                             const QColor& color)
{
    qsizetype length = text.size();
    // Tries the whole text first, then ever shorter beginnings. If not even the first character
    // fits, nothing is drawn.
    while (length > 0) {
        const QString candidate = text.left(length);
        const QSizeF size = mvTextSize(candidate, font, &painter);
        if (size.width() <= rect.width()) {
            drawCentered(candidate, painter, rect, font, color, size);
            return;
        }
        length = shorterByOne(text, length);
    }
}

void drawShortWithEllipsisCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect,
                                         const QFont& font, const QColor& color)
{
    const QSizeF whole = mvTextSize(text, font, &painter);
    if (whole.width() <= rect.width()) {
        drawCentered(text, painter, rect, font, color, whole);
        return;
    }
    qsizetype length = text.size();
    while (length > 0) {
        // Shortens before measuring, as the whole text is already known not to fit. For "abcd" the
        // beginnings tried are "abc", "ab", "a" and finally none, which leaves the ellipsis alone;
        // if that is too wide as well, nothing is drawn.
        length = shorterByOne(text, length);
        const QString candidate = text.left(length) + kEllipsis;
        const QSizeF size = mvTextSize(candidate, font, &painter);
        if (size.width() <= rect.width()) {
            drawCentered(candidate, painter, rect, font, color, size);
            return;
        }
    }
}

QString shortenedStringWithEllipsisForDrawingInRect(const QString& text, const QRectF& rect, const QFont& font)
{
    // No painter is at hand, so this measures with the default metrics, and the widths can differ
    // from those on another device.
    if (mvTextSize(text, font).width() <= rect.width())
        return text;
    qsizetype length = text.size();
    while (length > 0) {
        length = shorterByOne(text, length);
        const QString candidate = text.left(length) + kEllipsis;
        if (mvTextSize(candidate, font).width() <= rect.width())
            return candidate;
    }
    // Reached when not even the ellipsis fits; the result is empty but not null.
    return QString(QLatin1String(""));
}

float fontSizeForDrawinginRect(const QString& text, const QRectF& rect, const QString& fontName, float maxSize)
{
    QFont font(fontName);
    const auto tooLarge = [&](float size) {
        font.setPointSizeF(size);
        const QSizeF measured = mvTextSize(text, font);
        return measured.width() > rect.width() || measured.height() > rect.height();
    };
    // Sizes of 0 and below are no font; the loop ends there.
    float size = maxSize;
    // Steps down by half a point until width and height both fit. From 12 the sizes are 12, 11.5,
    // 11 and so on; if none fits, the result is 0, or below 0 for a start such as 12.25, which
    // ends at -0.25.
    while (size > 0.0001f && tooLarge(size))
        size -= 0.5f;
    return size;
}

float drawCenteredInRect(const QString& text, QPainter& painter, const QRectF& rect, const QString& fontName,
                         float maxSize, const QColor& color)
{
    const float size = fontSizeForDrawinginRect(text, rect, fontName, maxSize);
    // A size that found no fit draws nothing but is still returned, so the caller can tell from
    // it.
    if (size > 0.0001f) {
        QFont font(fontName);
        font.setPointSizeF(size);
        drawCenteredInRect(text, painter, rect, font, color);
    }
    return size;
}
