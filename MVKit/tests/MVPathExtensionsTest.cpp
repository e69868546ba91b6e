/*
 * Checks the path builders and gradient fills by their visible results. Shapes are probed with
 * points that must lie inside or outside and with their bounding rectangles, in coordinates where
 * y grows downwards. The shading functions are evaluated directly at chosen positions, and the
 * fills are painted into small images whose pixels are read back. Tolerances are used where curves
 * or colour rounding make exact values unreliable.
 */
#include <MVKit/MVPathExtensions.h>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Lists the path's elements in order. For a curve this would include control points that are not
// on the outline, so it suits the straight-sided triangles it is used for.
QList<QPointF> points(const QPainterPath& path)
{
    QList<QPointF> list;
    for (int i = 0; i < path.elementCount(); ++i)
        list.append(path.elementAt(i));
    return list;
}

} // namespace

TEST(MVPathExtensions, TrianglesPointWhereTheirOrientationSays)
{
    const QRectF r(10, 20, 40, 30); // top 20, bottom 50, centre (30, 35)
    // The outside points lie within the rectangle but beyond a sloping side. For the upward
    // triangle at y 22 the shape is only 40 * 2 / 30, about 2.7 wide around x 30, so x 12 is
    // outside. The last row shows that an unknown orientation, 7, is drawn like MVTriangleRight.
    const struct {
        int orientation;
        QPointF apex;
        QPointF inside;
        QPointF outside;
    } cases[] = {
        {MVTriangleUp, {30, 20}, {30, 25}, {12, 22}},
        {MVTriangleDown, {30, 50}, {30, 45}, {12, 48}},
        {MVTriangleLeft, {10, 35}, {15, 35}, {12, 22}},
        {MVTriangleRight, {50, 35}, {45, 35}, {48, 22}},
        {7, {50, 35}, {45, 35}, {48, 22}},
    };
    for (const auto& c : cases) {
        const QPainterPath path = bezierPathWithTriangleInRect(r, c.orientation);
        EXPECT_TRUE(points(path).contains(c.apex)) << c.orientation;
        EXPECT_TRUE(path.contains(c.inside)) << c.orientation;
        EXPECT_FALSE(path.contains(c.outside)) << c.orientation;
        EXPECT_EQ(path.boundingRect(), r) << c.orientation;
    }
    QPainterPath two = bezierPathWithTriangleInRect(r, MVTriangleUp);
    // Appending must keep what the path already holds: the first triangle spans x 10 to 50 and the
    // second 110 to 150, giving a joint width of 140.
    appendBezierPathWithTriangleInRect(two, r.translated(100, 0), MVTriangleDown);
    EXPECT_EQ(two.boundingRect(), QRectF(10, 20, 140, 30));
}

TEST(MVPathExtensions, PlatesAndRoundedShapesHaveRoundCornersWhereSaid)
{
    const QRectF r(0, 0, 100, 20);
    const QPainterPath plate = bezierPathWithPlateInRect(r);
    EXPECT_NEAR(plate.boundingRect().left(), 0, 1e-4);
    EXPECT_NEAR(plate.boundingRect().width(), 100, 1e-4);
    EXPECT_NEAR(plate.boundingRect().height(), 20, 1e-4);
    EXPECT_TRUE(plate.contains(QPointF(1, 10)));   // the round end reaches the middle of the side
    EXPECT_FALSE(plate.contains(QPointF(1, 1)));   // but not the corner
    EXPECT_FALSE(plate.contains(QPointF(99, 19)));
    EXPECT_TRUE(plate.contains(QPointF(50, 1)));
    // A rectangle without height gives an empty path.
    EXPECT_TRUE(bezierPathWithPlateInRect(QRectF(0, 0, 100, 0)).isEmpty());

    const QPainterPath topRounded = bezierPathForRectWithRoundedTopCorners(QRectF(0, 0, 40, 40), 10);
    // With radius 10 the corner's circle is centred on (10, 10), and (1, 1) is about 12.7 away
    // from it, so it is cut off. The bottom corners stay square, so points just as close to them
    // are inside.
    EXPECT_FALSE(topRounded.contains(QPointF(1, 1)));
    EXPECT_FALSE(topRounded.contains(QPointF(39, 1)));
    EXPECT_TRUE(topRounded.contains(QPointF(1, 39)));
    EXPECT_TRUE(topRounded.contains(QPointF(39, 39)));
    EXPECT_EQ(topRounded.boundingRect(), QRectF(0, 0, 40, 40));

    const QPainterPath roundRect = bezierPathWithRoundRectInRect(QRectF(10, 10, 60, 40), 8);
    EXPECT_NEAR(roundRect.boundingRect().left(), 10, 1e-6);
    EXPECT_NEAR(roundRect.boundingRect().right(), 70, 1e-6);
    EXPECT_NEAR(roundRect.boundingRect().bottom(), 50, 1e-6);
    for (const QPointF corner : {QPointF(11, 11), QPointF(69, 11), QPointF(11, 49), QPointF(69, 49)})
        EXPECT_FALSE(roundRect.contains(corner)) << corner.x() << "," << corner.y();
    // The last point, (14, 14), guards against corners cut too deeply: it is about 5.7 from the
    // corner centre (18, 18), within the radius of 8, while (11, 11) is about 9.9 away.
    for (const QPointF inside : {QPointF(40, 11), QPointF(11, 30), QPointF(69, 30), QPointF(40, 49), QPointF(14, 14)})
        EXPECT_TRUE(roundRect.contains(inside)) << inside.x() << "," << inside.y();

    // The radius of 8 is half the height, the largest that fits this rectangle.
    const QPainterPath badge = bezierPathWithRoundedRect(QRectF(0, 0, 30, 16), 8);
    EXPECT_FALSE(badge.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(badge.contains(QPointF(15, 8)));
}

TEST(MVPathExtensions, ShadingEvaluators)
{
    // The third colour is the second minus the first, component by component, so its alpha is 1 -
    // 1 = 0. A record built by hand has to keep the three in step.
    MVShadingColorRecord record{{0, 0, 0, 1}, {1, 0.5f, 0, 1}, {1, 0.5f, 0, 0}};
    float out[4];
    linearShadedColor(record, 0.25f, out);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.125f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    // The bilinear ramp reaches the second colour halfway and then returns to the first: 0.25
    // gives 0.5, 0.5 gives 1 and 1 gives 0.
    bilinearShadedColor(record, 0.25f, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    bilinearShadedColor(record, 0.5f, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    bilinearShadedColor(record, 1.0f, out);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

TEST(MVPathExtensions, VerticalFillsRunFromTheBottomUp)
{
    // Calls the fill with an empty path first to exercise that case, then with one covering the
    // image. The odd height of 101 gives row 50 a centre exactly halfway up.
    const auto fill = [](auto fn) {
        QImage image(10, 101, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        fn(painter, QPainterPath());
        QPainterPath path;
        path.addRect(0, 0, 10, 101);
        fn(painter, path);
        return image;
    };
    const QImage linear = fill([](QPainter& p, const QPainterPath& path) {
        linearGradientFillWithStartColor(path, p, Qt::red, Qt::blue);
    });
    // Row 100 is the bottom of the image, so the start colour lies there and the end colour at the
    // top.
    EXPECT_GT(qRed(linear.pixel(5, 100)), 245);
    EXPECT_GT(qBlue(linear.pixel(5, 0)), 245);
    EXPECT_NEAR(qRed(linear.pixel(5, 50)), 128, 6);

    const QImage bilinear = fill([](QPainter& p, const QPainterPath& path) {
        bilinearGradientFillWithOuterColor(path, p, Qt::white, Qt::black);
    });
    // The first colour passed, white, ends up in the middle and the second, black, at both edges.
    // Row 25 is about a quarter of the way in, so it is half white, near 128.
    EXPECT_LT(qRed(bilinear.pixel(5, 0)), 10);
    EXPECT_LT(qRed(bilinear.pixel(5, 100)), 10);
    EXPECT_GT(qRed(bilinear.pixel(5, 50)), 245);
    EXPECT_NEAR(qRed(bilinear.pixel(5, 25)), 128, 8);

    // Only inside the path.
    QImage clipped(20, 20, QImage::Format_ARGB32);
    clipped.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&clipped);
        QPainterPath path;
        path.addRect(5, 5, 10, 10);
        // With the same colour at both ends the position in the gradient does not matter, and the
        // pixel can be compared exactly.
        linearGradientFillWithStartColor(path, painter, Qt::red, Qt::red);
    }
    EXPECT_EQ(qAlpha(clipped.pixel(2, 10)), 0);
    EXPECT_EQ(clipped.pixel(10, 10), qRgb(255, 0, 0));
}
