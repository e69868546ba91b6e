/*
 * Paints a frame view into a small image and compares single pixels with two known colours, to
 * tell border lines from background. The tests that read pixels build a view with makeView(),
 * change the setting in question and then call render(), which fixes the size. The settings have
 * to be made before render(), as the image is a snapshot.
 */
#include <app/detail/RZFrameView.h>

#include <testing/gui/Screenshot.h>

#include <gtest/gtest.h>

#include <QImage>

namespace {

// At 20 by 10 the last column is 19 and the last row 9, which the tests use as edge points. The
// image starts out transparent, so a pixel the view does not paint keeps alpha 0.
QImage render(RZFrameView& view)
{
    view.resize(20, 10);
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}

const QColor kBack(10, 20, 30);
const QColor kLine(200, 100, 50);

// The caller owns the view; the tests put it straight into a unique_ptr.
RZFrameView* makeView()
{
    auto* view = new RZFrameView;
    view->setBackgroundColor(kBack);
    view->setLineColor(kLine);
    return view;
}

} // namespace

TEST(FrameViewTest, StartsWithTheNamedColoursAndAllLines)
{
    RZFrameView view;
    EXPECT_TRUE(view.backgroundColor().isValid());
    EXPECT_TRUE(view.lineColor().isValid());
    EXPECT_FALSE(view.hideUpperLine() || view.hideLowerLine() || view.hideLeftLine() || view.hideRightLine());
}

TEST(FrameViewTest, AllFourLinesMakeAOnePointFrameInsideTheBounds)
{
    std::unique_ptr<RZFrameView> view(makeView());
    const QImage image = render(*view);
    for (const QPoint p : {QPoint(0, 0), QPoint(19, 9), QPoint(10, 0), QPoint(10, 9), QPoint(0, 5), QPoint(19, 5)})
        EXPECT_EQ(image.pixelColor(p), kLine) << p.x() << "," << p.y();
    // One pixel in from the corners must already be background, which limits the lines to a width
    // of one.
    for (const QPoint p : {QPoint(1, 1), QPoint(18, 8), QPoint(10, 5)})
        EXPECT_EQ(image.pixelColor(p), kBack) << p.x() << "," << p.y();
    qv::test::saveScreenshot(view.get(), QStringLiteral("frame-view-all-lines"));
}

// An invalid QColor as line colour has the same effect as hiding all four lines: the background
// reaches the very edge.
TEST(FrameViewTest, HiddenLinesAndNoLineColourLeaveOnlyTheBackground)
{
    struct Case {
        const char* name;
        void (*prepare)(RZFrameView&);
    } cases[] = {
        {"all hidden", [](RZFrameView& v) { v.setAllLinesHidden(); }},
        {"no line colour", [](RZFrameView& v) { v.setLineColor(QColor()); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RZFrameView> view(makeView());
        c.prepare(*view);
        const QImage image = render(*view);
        for (const QPoint p : {QPoint(0, 0), QPoint(19, 9), QPoint(10, 0), QPoint(0, 5), QPoint(10, 5)})
            EXPECT_EQ(image.pixelColor(p), kBack) << c.name << " " << p.x() << "," << p.y();
    }
}

TEST(FrameViewTest, OneHiddenLineLeavesTheOthers)
{
    std::unique_ptr<RZFrameView> view(makeView());
    view->setHideUpperLine(true);
    const QImage image = render(*view);
    EXPECT_EQ(image.pixelColor(10, 0), kBack);
    EXPECT_EQ(image.pixelColor(0, 0), kLine); // the left line still runs the full height
    EXPECT_EQ(image.pixelColor(10, 9), kLine);
}

TEST(FrameViewTest, NoBackgroundLeavesTheAreaUntouched)
{
    std::unique_ptr<RZFrameView> view(makeView());
    view->setBackgroundColor(QColor());
    view->setAllLinesHidden();
    // Keeps Qt from filling in its own background during render(), which would hide whether the
    // view painted anything.
    view->setAttribute(Qt::WA_NoSystemBackground);
    view->setAutoFillBackground(false);
    const QImage image = render(*view);
    EXPECT_EQ(image.pixelColor(10, 5).alpha(), 0);
}
