/*
 * Compares the fitting and drawing functions with the sizes mvTextSize reports and with the pixels
 * that end up in an image. The fitting tests look at both sides of the limit: the result fits, and
 * the next larger candidate does not. The drawing tests paint on a transparent image through
 * drawn, take the painted area from inkBounds and compare it with the target rectangle, with a few
 * pixels of tolerance for glyph shapes and antialiasing.
 */
#include <MVKit/MVStringDrawing.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Qt substitutes another family when this one is not installed, and the measured widths change
// with it.
const QString kFontName = QStringLiteral("DejaVu Sans");
const QString kEllipsis = QString(QChar(0x2026));

// Takes a fractional size because the fitted sizes move in half points, which the integer
// setPointSize would lose.
QFont font(qreal size)
{
    QFont f(kFontName);
    f.setPointSizeF(size);
    return f;
}

// Unites a one-pixel rectangle for each pixel that is not fully transparent, so faint antialiased
// edges count too. It relies on a transparent background, and an image without ink gives an empty
// rectangle. QRect edges are inclusive: ink from x = 10 to x = 12 has right() 12 and width() 3.
QRect inkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

template <typename Draw> QImage drawn(QSize size, Draw draw)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, which inkBounds would take for ink.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image;
}

} // namespace

TEST(MVStringDrawing, FittedFontSizeIsTheMaximumWhenTheTextFitsAndShrinksWhenNot)
{
    const QString text = QStringLiteral("Ending soon");
    EXPECT_EQ(fontSizeForDrawinginRect(text, QRectF(0, 0, 1000, 200), kFontName, 24.0f), 24.0f);

    const QRectF narrow(0, 0, 60, 40);
    const float size = fontSizeForDrawinginRect(text, narrow, kFontName, 24.0f);
    EXPECT_LT(size, 24.0f);
    EXPECT_GT(size, 0.0f);
    // Multiples of 0.5 are exact in a float, so the remainder can be compared with zero without a
    // tolerance.
    EXPECT_EQ(std::fmod(24.0f - size, 0.5f), 0.0f); // steps of 0.5
    EXPECT_LE(mvTextSize(text, font(size)).width(), narrow.width());
    // Half a point more is already too wide, which together with the line above makes the result
    // the largest step that fits.
    EXPECT_GT(mvTextSize(text, font(size + 0.5)).width(), narrow.width());

    // The height counts as well.
    EXPECT_LT(fontSizeForDrawinginRect(QStringLiteral("a"), QRectF(0, 0, 1000, 10), kFontName, 24.0f), 10.0f);

    // Nothing fits (tiny sizes measure as nothing, so a rectangle that even
    // that cannot fit): the size ends at or just below zero.
    const float none = fontSizeForDrawinginRect(text, QRectF(0, 0, -1, -1), kFontName, 24.3f);
    EXPECT_LE(none, 0.0001f);
    EXPECT_GT(none, 0.0001f - 0.5f - 1e-4f);
}

TEST(MVStringDrawing, ShortenedTextEndsWithAnEllipsisAndIsTheLongestThatFits)
{
    const QFont f = font(12);
    const QString text = QStringLiteral("Vintage camera with two lenses and case");
    // The rectangle is only 5 high, less than a line at 12 points, yet the text comes back whole:
    // shortening looks at the width alone.
    EXPECT_EQ(shortenedStringWithEllipsisForDrawingInRect(text, QRectF(0, 0, 2000, 5), f), text);

    const QRectF rect(0, 0, 120, 30);
    const QString shortened = shortenedStringWithEllipsisForDrawingInRect(text, rect, f);
    ASSERT_TRUE(shortened.endsWith(kEllipsis));
    // The ellipsis is a single UTF-16 unit, so chopping one unit leaves exactly the kept part of
    // the text.
    const QString prefix = shortened.chopped(1);
    EXPECT_TRUE(text.startsWith(prefix));
    EXPECT_LE(mvTextSize(shortened, f).width(), rect.width());
    // One more character before the ellipsis would be too wide, so no longer prefix was possible.
    EXPECT_GT(mvTextSize(text.left(prefix.size() + 1) + kEllipsis, f).width(), rect.width());

    EXPECT_EQ(shortenedStringWithEllipsisForDrawingInRect(text, QRectF(0, 0, 1, 30), f), QString());

    // A character outside the basic plane is never cut in half.
    const QString emoji = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600\U0001F600\U0001F600\U0001F600");
    // Each emoji takes two UTF-16 units, so mid(2, 2) is the first one complete. The width has
    // room for "ab", that emoji and the ellipsis, with half a unit to spare.
    const qreal width = mvTextSize(QStringLiteral("ab") + emoji.mid(2, 2) + kEllipsis, f).width();
    const QString cut = shortenedStringWithEllipsisForDrawingInRect(emoji, QRectF(0, 0, width + 0.5, 30), f);
    // The unit before the ellipsis may end a surrogate pair but not begin one, as a lone high
    // surrogate is no character.
    EXPECT_FALSE(cut.chopped(1).back().isHighSurrogate());
}

TEST(MVStringDrawing, CentredTextSitsInTheMiddleOfTheRectangle)
{
    const QFont f = font(14);
    const QImage image = drawn(QSize(200, 100), [&](QPainter& p) {
        drawCenteredInRect(QStringLiteral("HHHH"), p, QRectF(20, 10, 160, 80), f, Qt::black);
    });
    const QRect ink = inkBounds(image);
    ASSERT_FALSE(ink.isEmpty());
    // The middle of the rectangle is x = 20 + 160 / 2 = 100 and y = 10 + 80 / 2 = 50. H has no
    // descender, so its ink can sit slightly off the middle of the text line.
    EXPECT_NEAR(ink.center().x(), 100, 2);
    EXPECT_NEAR(ink.center().y(), 50, 3);
    EXPECT_EQ(QColor(image.pixel(ink.center())).rgb() & 0xFFFFFF, 0u);

    const QImage left = drawn(QSize(200, 100), [&](QPainter& p) {
        drawVerticalCenteredInRect(QStringLiteral("HHHH"), p, QRectF(20, 10, 160, 80), f, Qt::black);
    });
    // The rectangle starts at x = 20; the ink begins a little later because of the blank margin at
    // the left of the glyph.
    EXPECT_NEAR(inkBounds(left).left(), 21, 2);
    EXPECT_NEAR(inkBounds(left).center().y(), 50, 3);

    // Larger than the rectangle: not cut.
    const QImage wide = drawn(QSize(300, 60), [&](QPainter& p) {
        drawCenteredInRect(QStringLiteral("HHHHHHHHHHHH"), p, QRectF(140, 20, 20, 20), f, Qt::black);
    });
    // The rectangle is 20 wide, so ink wider than 60 can only come from text that runs over its
    // edges.
    EXPECT_GT(inkBounds(wide).width(), 60);
}

TEST(MVStringDrawing, ShortDrawingDrawsWhatFitsOrNothing)
{
    const QFont f = font(14);
    const QString text = QStringLiteral("HHHHHHHHHHHHHHHH");
    const QRectF rect(0, 0, 60, 40);
    const QImage cut = drawn(QSize(300, 40), [&](QPainter& p) { drawShortCenteredInRect(text, p, rect, f, Qt::black); });
    // The rectangle covers x = 0 to 59, which leaves two pixels for glyph edges that reach over.
    EXPECT_LE(inkBounds(cut).right(), 61);
    EXPECT_GT(inkBounds(cut).width(), 30);

    const QImage withEllipsis = drawn(QSize(300, 40), [&](QPainter& p) {
        drawShortWithEllipsisCenteredInRect(text, p, rect, f, Qt::black);
    });
    EXPECT_LE(inkBounds(withEllipsis).right(), 61);
    EXPECT_FALSE(inkBounds(withEllipsis).isEmpty());

    // Both functions have the same signature, so one loop can call them through a pointer. A width
    // of 1 has no room for a single letter.
    for (auto draw : {drawShortCenteredInRect, drawShortWithEllipsisCenteredInRect}) {
        const QImage nothing = drawn(QSize(40, 40), [&](QPainter& p) { draw(text, p, QRectF(10, 10, 1, 20), f, Qt::black); });
        EXPECT_TRUE(inkBounds(nothing).isEmpty());
    }
}

TEST(MVStringDrawing, DrawingWithAFontNameUsesTheFittedSize)
{
    float size = 0;
    const QImage image = drawn(QSize(200, 60), [&](QPainter& p) {
        // The overload that takes a font name returns the size it drew with, which is kept here
        // for comparison with the separate fitting function.
        size = drawCenteredInRect(QStringLiteral("12"), p, QRectF(90, 20, 20, 20), kFontName, 30.0f, Qt::red);
    });
    EXPECT_EQ(size, fontSizeForDrawinginRect(QStringLiteral("12"), QRectF(90, 20, 20, 20), kFontName, 30.0f));
    EXPECT_LT(size, 30.0f);
    const QRect ink = inkBounds(image);
    EXPECT_GE(ink.left(), 89);
    EXPECT_LE(ink.right(), 111);
}
