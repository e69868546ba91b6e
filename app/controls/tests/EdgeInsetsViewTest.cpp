/*
 * Checks how a view cuts a picture into slices by its edge insets and stretches them over its
 * bounds, and how it writes the slices to disk. The drawing tests feed it a grid of nine
 * differently coloured cells, render it off-screen at another size and sample pixels, so a colour
 * tells which source cell landed where. The dump tests look at the files, the folder and its
 * permissions. Two of the drawing tests also save a screenshot under a fixed name.
 */
#include <app/controls/MVEdgeInsetsView.h>

#include <platform/Assert.h>
#include <testing/gui/Screenshot.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// A picture of 3 x 3 cells of `cell` points, each its own colour.
QColor cellColour(int row, int column)
{
    // Red tells the column and green the row: row 2, column 1 gives (110, 180, 200). No two cells
    // share a colour, so one sampled pixel identifies its cell.
    return QColor(40 + 70 * column, 40 + 70 * row, 200);
}

QImage grid(int cellWidth, int cellHeight)
{
    QImage image(cellWidth * 3, cellHeight * 3, QImage::Format_ARGB32);
    QPainter painter(&image);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            painter.fillRect(column * cellWidth, row * cellHeight, cellWidth, cellHeight, cellColour(row, column));
    return image;
}

QImage render(MVEdgeInsetsView& view, QSize size)
{
    view.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Without the DrawWindowBackground flag the widget's own background is left out, so pixels the
    // view does not paint stay transparent.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(EdgeInsetsViewTest, DrawsNothingWithoutAPicture)
{
    MVEdgeInsetsView view;
    view.setEdgeInsets(QMarginsF(5, 5, 5, 5));
    // Insets alone select no drawing mode; a picture is needed too.
    EXPECT_EQ(view.partsToDraw(), MVEdgeInsetsView::Parts::None);
    EXPECT_TRUE(view.backgroundImages().isEmpty());
    const QImage image = render(view, QSize(20, 20));
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
}

TEST(EdgeInsetsViewTest, LeftAndRightInsetsOnlyStretchTheMiddleColumnAcross)
{
    MVEdgeInsetsView view;
    view.setBackgroundImage(grid(10, 4)); // 30 x 12
    view.setEdgeInsets(QMarginsF(10, 0, 10, 0));
    EXPECT_EQ(view.partsToDraw(), MVEdgeInsetsView::Parts::ThreeHorizontal);
    // At 100 points wide the outer columns keep their 10 points (0 to 9 and 90 to 99) and the
    // middle one covers 10 to 89. The samples at 8, 12, 87 and 92 sit close to both sides of each
    // border.
    const QImage image = render(view, QSize(100, 24));
    // Each column keeps its three rows, stretched to twice the height.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // The picture's 12 rows of pixels become 24, so each cell is 8 high and y is 4, 12 or 20,
        // the middle of its cell.
        const int y = row * 8 + 4;
        EXPECT_EQ(image.pixelColor(2, y), cellColour(row, 0));
        EXPECT_EQ(image.pixelColor(8, y), cellColour(row, 0));
        EXPECT_EQ(image.pixelColor(12, y), cellColour(row, 1));
        EXPECT_EQ(image.pixelColor(87, y), cellColour(row, 1));
        EXPECT_EQ(image.pixelColor(92, y), cellColour(row, 2));
        EXPECT_EQ(image.pixelColor(99, y), cellColour(row, 2));
    }
    qv::test::saveScreenshot(&view, QStringLiteral("edge-insets-three-part"));
}

TEST(EdgeInsetsViewTest, TopAndBottomInsetsOnlyStretchTheMiddleRowDown)
{
    MVEdgeInsetsView view;
    view.setBackgroundImage(grid(4, 10)); // 12 x 30
    view.setEdgeInsets(QMarginsF(0, 10, 0, 10));
    EXPECT_EQ(view.partsToDraw(), MVEdgeInsetsView::Parts::ThreeVertical);
    // Here the outer rows keep 10 points and the middle one covers y 10 to 89, while the columns
    // stretch from 4 to 8 points each. So x = 4, 12 and 20 fall in columns 0, 1 and 2.
    const QImage image = render(view, QSize(24, 100));
    EXPECT_EQ(image.pixelColor(4, 5), cellColour(0, 0));
    EXPECT_EQ(image.pixelColor(20, 50), cellColour(1, 2));
    EXPECT_EQ(image.pixelColor(12, 95), cellColour(2, 1));
}

TEST(EdgeInsetsViewTest, EqualAndZeroInsetsDrawNineParts)
{
    {
        MVEdgeInsetsView view;
        view.setBackgroundImage(grid(5, 5));
        view.setEdgeInsets(QMarginsF(5, 5, 5, 5));
        EXPECT_EQ(view.partsToDraw(), MVEdgeInsetsView::Parts::Nine);
        // With 5-point corners in 40 x 30, the centre covers x 5 to 34 and y 5 to 24. The samples
        // at 4, 5, 34 and 35 pin the borders to the exact pixel.
        const QImage image = render(view, QSize(40, 30));
        // Corners keep their size; edges and the centre stretch.
        EXPECT_EQ(image.pixelColor(0, 0), cellColour(0, 0));
        EXPECT_EQ(image.pixelColor(4, 4), cellColour(0, 0));
        EXPECT_EQ(image.pixelColor(5, 4), cellColour(0, 1));
        EXPECT_EQ(image.pixelColor(34, 4), cellColour(0, 1));
        EXPECT_EQ(image.pixelColor(35, 0), cellColour(0, 2));
        EXPECT_EQ(image.pixelColor(2, 15), cellColour(1, 0));
        EXPECT_EQ(image.pixelColor(20, 15), cellColour(1, 1));
        EXPECT_EQ(image.pixelColor(39, 29), cellColour(2, 2));
        EXPECT_EQ(image.pixelColor(20, 27), cellColour(2, 1));
        qv::test::saveScreenshot(&view, QStringLiteral("edge-insets-nine-part"));
    }
    {
        MVEdgeInsetsView view;
        view.setBackgroundImage(grid(5, 5));
        view.setEdgeInsets(QMarginsF(0, 0, 0, 0));
        EXPECT_EQ(view.partsToDraw(), MVEdgeInsetsView::Parts::Nine);
        // The whole picture is the centre, stretched over the bounds.
        const QImage image = render(view, QSize(30, 30));
        // The 15 x 15 picture doubles to 30 x 30, so each cell is 10 points wide; the samples stay
        // away from the cell borders, where scaling could blend colours.
        EXPECT_EQ(image.pixelColor(1, 1), cellColour(0, 0));
        EXPECT_EQ(image.pixelColor(15, 15), cellColour(1, 1));
        EXPECT_EQ(image.pixelColor(28, 28), cellColour(2, 2));
    }
}

TEST(EdgeInsetsViewTest, NewInsetsReSliceTheSamePicture)
{
    MVEdgeInsetsView view;
    view.setBackgroundImage(grid(5, 5));
    view.setEdgeInsets(QMarginsF(5, 5, 5, 5));
    // Stops the test here when the count is wrong, as the indexing below would run past the end.
    ASSERT_EQ(view.backgroundImages().size(), 9);
    EXPECT_EQ(view.backgroundImages()[0].size(), QSize(5, 5));
    // The order is left, top, right, bottom. Slice 0 is the top left corner, left x top = 2 x 3;
    // slice 8 is the bottom right one, right x bottom = 4 x 6.
    view.setEdgeInsets(QMarginsF(2, 3, 4, 6));
    EXPECT_EQ(view.backgroundImages()[0].size(), QSize(2, 3));
    EXPECT_EQ(view.backgroundImages()[8].size(), QSize(4, 6));
}

TEST(EdgeInsetsViewTest, DumpWithoutSlicesIsAProgrammingError)
{
    MVEdgeInsetsView view;
    try {
        // The view has no picture and so no slices; the expected message is about their count, not
        // about the missing folder.
        view.dumpSlicedImagesToPath(QStringLiteral("/nonexistent"));
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("invalid image count (0 instead of 9)"));
    }
}

TEST(EdgeInsetsViewTest, DumpWritesTheNineSlicesIntoTheGivenFolder)
{
    QTemporaryDir folder;
    MVEdgeInsetsView view;
    view.setBackgroundImage(grid(5, 5));
    view.setEdgeInsets(QMarginsF(5, 5, 5, 5));
    // A folder passed in is used as it is and returned unchanged.
    EXPECT_EQ(view.dumpSlicedImagesToPath(folder.path()), folder.path());
    for (const char* name : {"topLeft", "topEdge", "topRight", "leftEdge", "center", "rightEdge", "bottomLeft",
                             "bottomEdge", "bottomRight"}) {
        const QString path = folder.filePath(QStringLiteral("9part-%1.tiff").arg(QLatin1String(name)));
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(QImageReader(path).format(), QByteArray("tiff"));
    }
    // The centre slice is 5 x 5, so (2, 2) is its middle pixel. Its colour shows that the file
    // holds the slice its name promises.
    EXPECT_EQ(QImage(folder.filePath(QStringLiteral("9part-center.tiff"))).pixelColor(2, 2), cellColour(1, 1));
}

TEST(EdgeInsetsViewTest, DumpWithoutAFolderWritesIntoANewPrivateFolder)
{
    QTemporaryDir home;
    // Points the temporary directory into a folder the test owns, which removes itself at the end.
    // The variable holds for the whole process.
    qputenv("TMPDIR", home.path().toUtf8());
    MVEdgeInsetsView view;
    view.setBackgroundImage(grid(5, 5));
    view.setEdgeInsets(QMarginsF(5, 5, 5, 5));
    const QString written = view.dumpSlicedImagesToPath();
    // Comes before the first ASSERT, since a failing ASSERT returns at once and would leave the
    // variable set for later tests.
    qunsetenv("TMPDIR");
    ASSERT_FALSE(written.isEmpty());
    // The files must go into a new folder below the temporary directory, not straight into it; the
    // checks on the centre slice confirm both halves.
    EXPECT_NE(QDir(written).absolutePath(), QDir(home.path()).absolutePath());
    EXPECT_TRUE(written.startsWith(home.path()));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("9part-center.tiff"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(written).filePath(QStringLiteral("9part-center.tiff"))));
    // Group and others must have no access at all; the owner's own bits are not checked.
    const QFileDevice::Permissions perms = QFileInfo(written).permissions();
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                          QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    // A second dump never reuses the first folder.
    const QString again = view.dumpSlicedImagesToPath();
    EXPECT_NE(again, written);
}
