/*
 * Checks the picture helpers by building small synthetic images, passing them through one
 * operation and reading back sizes, single pixels or the bounds of what was drawn. Images whose
 * colours encode coordinates show where a pixel moved, and solid ones show what area was covered.
 * The file, icon and layer tests write their pictures into temporary folders first and then look
 * them up by name or application id. The icon and tint tests also touch process-wide state, such
 * as XDG_DATA_DIRS, the application palette and the tint cache, and therefore save and restore
 * what they change there or start from a cleared cache.
 */
#include <MVKit/MVImageExtensions.h>
#include <MVKit/MVLayerExtensions.h>
#include <MVKit/MVProcessExtensions.h>
#include <platform/Assert.h>
#include <testing/TempHome.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPalette>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every pixel tells where it came from: red = x, green = y.
QImage coordinateImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // Coordinates wrap at 256, so a colour names a single place only while both sides are at most
    // 256. In the 400 pixel wide image used below, x 0 and x 256 look the same.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 0));
    return image;
}

QImage solidImage(int width, int height, const QColor& color)
{
    // Premultiplied, unlike coordinateImage, so comparisons with these images go through pixelAt
    // or opaqueBounds, which convert first.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Converts first, so the result is a plain ARGB value whatever format the tested function
// returned.
QRgb pixelAt(const QImage& image, int x, int y)
{
    return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

// The rectangle of pixels that are not transparent.
QRect opaqueBounds(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Starts as a null rectangle, which a union ignores, so a fully transparent image yields a
    // null result. Pixels with partial alpha count as well, which is why smoothed edges are
    // checked with a tolerance.
    QRect bounds;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A quality of -1 leaves the choice to the image writer's default.
QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return buffer.data();
}

} // namespace

TEST(MVImageExtensions, ReductionFitsTheMaximumAndNeverEnlarges)
{
    // The width decides: 1600 to 400 is a factor of 0.25, which takes 1200 to 300, and that
    // already fits the height.
    const QImage large = reducedAndResampledImageOfMaximumSize(solidImage(1600, 1200, Qt::red), QSizeF(400, 400));
    EXPECT_EQ(large.size(), QSize(400, 300));
    EXPECT_EQ(large.devicePixelRatio(), 1.0);
    EXPECT_EQ(pixelAt(large, 200, 150), qRgb(255, 0, 0));

    // Only higher than the maximum: the second step reduces it.
    EXPECT_EQ(reducedAndResampledImageOfMaximumSize(solidImage(300, 800, Qt::red), QSizeF(400, 400)).size(),
              QSize(150, 400));

    // The pixel size counts, not the size a device pixel ratio gives it.
    QImage small = coordinateImage(200, 100);
    // At ratio 2 the picture measures 100x50 points but still has 200x100 pixels. The result keeps
    // those pixels and has its ratio set back to 1.
    small.setDevicePixelRatio(2.0);
    const QImage kept = reducedAndResampledImageOfMaximumSize(small, QSizeF(400, 400));
    EXPECT_EQ(kept.size(), QSize(200, 100));
    EXPECT_EQ(kept.devicePixelRatio(), 1.0);
    EXPECT_EQ(pixelAt(kept, 57, 33), qRgb(57, 33, 0));

    EXPECT_TRUE(reducedAndResampledImageOfMaximumSize(QImage(), QSizeF(400, 400)).isNull());
}

TEST(MVImageExtensions, ReducedImageOfSizeKeepsSmallImagesAndSharesPixelsOfLargeOnes)
{
    const QImage small = coordinateImage(50, 40);
    const QImage same = reducedImageOfSize(small, QSizeF(100, 100));
    // Equal cache keys and pixel addresses prove that the picture was handed back without copying
    // or redrawing it.
    EXPECT_EQ(same.cacheKey(), small.cacheKey());
    EXPECT_EQ(same.constBits(), small.constBits());

    const QImage large = coordinateImage(400, 200);
    const QImage reduced = reducedImageOfSize(large, QSizeF(100, 100));
    // Only the size in points shrinks. The 400 pixels now span 100 points, a ratio of 4, so the
    // 200 rows span 50 points.
    EXPECT_EQ(reduced.size(), QSize(400, 200));
    EXPECT_EQ(reduced.deviceIndependentSize(), QSizeF(100, 50));
}

TEST(MVImageExtensions, RotationSwapsSidesOnlyForRightAnglesAndTurnsCounterClockwise)
{
    const QImage image = coordinateImage(40, 20);
    const QImage quarter = rotateByAngle(image, 90);
    // A quarter turn moves source (x, y) to (y, 39 - x): (0, 0) lands on (0, 39) and (39, 0) on
    // (0, 0), as the next pixels show.
    EXPECT_EQ(quarter.size(), QSize(20, 40));
    // Counter-clockwise as seen: the top-left corner goes to the bottom left,
    // the top-right corner to the top left.
    EXPECT_EQ(pixelAt(quarter, 0, 39), qRgb(0, 0, 0));
    EXPECT_EQ(pixelAt(quarter, 0, 0), qRgb(39, 0, 0));
    EXPECT_EQ(rotateByAngle(image, -90).size(), QSize(20, 40));

    const QImage tilted = rotateByAngle(image, 45);
    // Other angles keep the original canvas, so parts of the turned picture fall outside it. The
    // canvas corner, 20 left of and 10 above the centre, maps about 21 away along one source axis,
    // beyond the picture's half sides of 20 and 10.
    EXPECT_EQ(tilted.size(), QSize(40, 20));
    EXPECT_EQ(qAlpha(pixelAt(tilted, 0, 0)), 0); // the corners are cut off
    EXPECT_EQ(qAlpha(pixelAt(tilted, 20, 10)), 255);

    // QImage equality compares the format as well as the pixels, so a turn by 0 must also keep
    // ARGB32.
    EXPECT_EQ(rotateByAngle(image, 0), image);
}

TEST(MVImageExtensions, FlippingTwiceGivesTheOriginalPixels)
{
    const QImage image = coordinateImage(30, 20);
    const QImage flipped = imageFlippedVertical(image);
    EXPECT_EQ(flipped.size(), image.size());
    // Row y becomes row 19 - y while columns stay, so the new top row carries green 19.
    EXPECT_EQ(pixelAt(flipped, 7, 0), qRgb(7, 19, 0));
    EXPECT_EQ(pixelAt(flipped, 7, 19), qRgb(7, 0, 0));
    EXPECT_EQ(imageFlippedVertical(flipped), image);

    QImage retina = coordinateImage(20, 20);
    retina.setDevicePixelRatio(2.0);
    // The ratio has to survive the flip, otherwise a 10x10 point picture would be shown at 20x20
    // points.
    EXPECT_EQ(imageFlippedVertical(retina).devicePixelRatio(), 2.0);
    EXPECT_TRUE(imageFlippedVertical(QImage()).isNull());
}

TEST(MVImageExtensions, CroppingTakesTheRectangleFromTheTopLeftOrigin)
{
    const QImage crop = imageByCroppingToRect(coordinateImage(20, 10), QRectF(5, 2, 6, 3));
    EXPECT_EQ(crop.size(), QSize(6, 3));
    EXPECT_EQ(pixelAt(crop, 0, 0), qRgb(5, 2, 0));
    // The last pixel of the 6x3 crop is source (5 + 5, 2 + 2), which shows that the right and
    // bottom edges are not off by one.
    EXPECT_EQ(pixelAt(crop, 5, 2), qRgb(10, 4, 0));
    // A rectangle without width gives a null image.
    EXPECT_TRUE(imageByCroppingToRect(coordinateImage(20, 10), QRectF(5, 2, 0, 3)).isNull());
}

TEST(MVImageExtensions, NineSlicesInReadingOrder)
{
    const QImage image = coordinateImage(100, 50);
    const QList<QImage> slices = imagesBySlicingWithEdgeInsets(image, QMarginsF(10, 10, 10, 10));
    // An assertion rather than an expectation, because the indexing below would run past a shorter
    // list.
    ASSERT_EQ(slices.size(), 9);
    EXPECT_EQ(slices[4].size(), QSize(80, 30));
    const QSize sizes[9] = {{10, 10}, {80, 10}, {10, 10}, {10, 30}, {80, 30}, {10, 30}, {10, 10}, {80, 10}, {10, 10}};
    // Slice i lies in row i / 3 and column i % 3. Columns start at 0, 10 and 100 - 10 = 90, rows
    // at 0, 10 and 50 - 10 = 40.
    const QPoint origins[9] = {{0, 0}, {10, 0}, {90, 0}, {0, 10}, {10, 10}, {90, 10}, {0, 40}, {10, 40}, {90, 40}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(slices[i].size(), sizes[i]) << i;
        EXPECT_EQ(pixelAt(slices[i], 0, 0), qRgb(origins[i].x(), origins[i].y(), 0)) << i;
    }

    // Insets top 5, left 0, bottom 0, right 20: the left column and bottom row are empty.
    const QList<QImage> uneven = imagesBySlicingWithEdgeInsets(image, QMarginsF(0, 5, 20, 0));
    ASSERT_EQ(uneven.size(), 9);
    // Indices 0, 3 and 6 form the left column, 6 to 8 the bottom row. Empty slices stay in the
    // list as null images, so the other indices keep their meaning.
    for (int i : {0, 3, 6, 7, 8})
        EXPECT_TRUE(uneven[i].isNull()) << i;
    // The centre takes what the insets leave: 100 - 20 = 80 wide and 50 - 5 = 45 high.
    EXPECT_EQ(uneven[4].size(), QSize(80, 45));
    EXPECT_EQ(uneven[5].size(), QSize(20, 45));
    EXPECT_EQ(pixelAt(uneven[5], 0, 0), qRgb(80, 5, 0));
}

TEST(MVImageExtensions, OverlayCentresTheImageThenShiftsItByTheOffset)
{
    const QImage picture = solidImage(20, 10, Qt::red);
    QImage frame = solidImage(100, 50, Qt::transparent);
    frame.setPixelColor(0, 0, Qt::blue); // the overlay is drawn over everything

    const QImage centred = overlayImage(picture, frame, QPointF(0, 0));
    EXPECT_EQ(centred.size(), QSize(100, 50));
    // The picture starts at (100 - 20) / 2 = 40 and (50 - 10) / 2 = 20. The union with the blue
    // corner pixel is one bounding box from (0, 0) to (59, 29), just as opaqueBounds reports it.
    EXPECT_EQ(opaqueBounds(centred), QRect(0, 0, 1, 1) | QRect(40, 20, 20, 10));
    EXPECT_EQ(pixelAt(centred, 0, 0), qRgb(0, 0, 255));

    const QImage shifted = overlayImage(picture, solidImage(100, 50, Qt::transparent), QPointF(4, 3));
    // A positive offset moves right and down: 40 + 4 = 44 and 20 + 3 = 23.
    EXPECT_EQ(opaqueBounds(shifted), QRect(44, 23, 20, 10));

    try {
        // The overlay determines the size of the result, so a null one is refused by an assertion
        // instead of yielding a null image.
        overlayImage(picture, QImage(), QPointF());
        FAIL() << "no exception";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "Invalid parameter not satisfying: overlay");
    }
}

TEST(MVImageExtensions, ThumbnailsAndCanvasesCentreThePictureScaledToFit)
{
    const QImage thumb = thumbnailOfSize(solidImage(200, 100, Qt::red), QSizeF(50, 50));
    EXPECT_EQ(thumb.size(), QSize(50, 50));
    EXPECT_EQ(qAlpha(pixelAt(thumb, 25, 5)), 0);
    EXPECT_EQ(pixelAt(thumb, 25, 25), qRgb(255, 0, 0));
    const QRect drawn = opaqueBounds(thumb);
    // The picture shrinks to 50x25 and starts at y 12.5. The half-covered rows at the top and
    // bottom make the drawn height about 26, and the exact number depends on the smoothing.
    EXPECT_NEAR(drawn.height(), 26, 1);
    EXPECT_NEAR(drawn.center().y(), 25, 1);

    // The 10x40 picture already fits the height, so it keeps its size and covers x 25 to 34; the
    // background colour fills the rest.
    const QImage canvasImage = imageWithCanvasSize(solidImage(10, 40, Qt::red), QSizeF(60, 40), Qt::green);
    EXPECT_EQ(canvasImage.size(), QSize(60, 40));
    EXPECT_EQ(pixelAt(canvasImage, 2, 20), qRgb(0, 255, 0));
    EXPECT_EQ(pixelAt(canvasImage, 30, 20), qRgb(255, 0, 0));

    const QImage stretched = scaledImageWithSize(coordinateImage(10, 10), QSizeF(30, 5));
    // Both sides are scaled independently here, by 3 and by 0.5, so the proportions are not kept.
    EXPECT_EQ(stretched.size(), QSize(30, 5));
    EXPECT_TRUE(thumbnailOfSize(solidImage(10, 10, Qt::red), QSizeF(0, 10)).isNull());
}

TEST(MVImageExtensions, DrawCenteredStrokesTheFrameAroundTheFittedPicture)
{
    QImage target = solidImage(100, 100, Qt::transparent);
    {
        // The inner block ends the painter before the target is read, because an image should not
        // be inspected while a painter is still active on it.
        QPainter painter(&target);
        drawCenteredInRect(solidImage(10, 20, Qt::red), painter, QRectF(0, 0, 100, 100),
                           QPainter::CompositionMode_SourceOver, 1.0f, Qt::blue);
    }
    // 10x20 fits as 50x100, centred at x 25.5.
    const QRect drawn = opaqueBounds(target);
    EXPECT_NEAR(drawn.left(), 25, 1);
    // The factor is min(100 / 10, 100 / 20) = 5. The frame line, one pixel wide, lies on the
    // picture's edge and adds about one pixel to the width of 50.
    EXPECT_NEAR(drawn.width(), 51, 1);
    EXPECT_EQ(pixelAt(target, 50, 50), qRgb(255, 0, 0));
    EXPECT_EQ(qBlue(pixelAt(target, 25, 50)), 255);
}

TEST(MVImageExtensions, JpegAndPngWritingReadsBackAndReportsFailures)
{
    QTemporaryDir dir;
    const QImage image = coordinateImage(64, 48);
    const QString jpeg = dir.filePath(QStringLiteral("picture.jpg"));
    ASSERT_TRUE(writeAsJPEGToPath(image, jpeg));
    QFile file(jpeg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Byte equality with an encoding made here at 80 pins the quality, which reading the picture
    // back could not show exactly.
    EXPECT_EQ(bytes, encoded(image, "jpeg", 80)); // quality 0.8
    QImageReader reader(jpeg);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(64, 48));
    // JPEG loses detail, so the red value 40 is only expected to come back within 8.
    EXPECT_NEAR(qRed(back.pixel(40, 20)), 40, 8);

    const QString png = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(writeAsPNGToPath(image, png));
    // PNG keeps every pixel, but the reader may choose another format, hence the conversion before
    // the comparison.
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_ARGB32), image);

    EXPECT_FALSE(writeAsPNGToPath(QImage(), dir.filePath(QStringLiteral("none.png"))));
    // A plain file stands where the folder would be.
    EXPECT_FALSE(writeAsJPEGToPath(image, png + QStringLiteral("/inside.jpg")));
    // A failed write must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.png"))));
}

TEST(MVImageExtensions, ImageWithDataDecodesPicturesOnly)
{
    const QImage image = coordinateImage(8, 6);
    EXPECT_EQ(imageWithData(encoded(image, "png")).convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_TRUE(imageWithData(QByteArray()).isNull());
    EXPECT_TRUE(imageWithData(QByteArray("not a picture at all")).isNull());
    // The first 40 bytes hold the 8 byte signature and the 25 byte header chunk but no complete
    // chunk after them. The size is known, yet the result must be null rather than a blank 8x6
    // image.
    EXPECT_TRUE(imageWithData(encoded(image, "png").left(40)).isNull());
}

TEST(MVImageExtensions, NamedImagesPreferTheDoubleResolutionFileForLargeScales)
{
    QTemporaryDir dir;
    ASSERT_TRUE(solidImage(10, 20, Qt::red).save(dir.filePath(QStringLiteral("card.png"))));
    ASSERT_TRUE(solidImage(20, 40, Qt::blue).save(dir.filePath(QStringLiteral("card@2x.png"))));
    ASSERT_TRUE(solidImage(6, 4, Qt::green).save(dir.filePath(QStringLiteral("plate.png"))));

    // Passing true asks for the double-resolution form and must not be taken as a scale of 1.0.
    // The two files differ in colour, so the blue pixel shows which one was loaded.
    const QImage retina = newImageRefNamed(QStringLiteral("card"), dir.path(), true);
    EXPECT_EQ(retina.size(), QSize(20, 40));
    EXPECT_EQ(retina.devicePixelRatio(), 2.0);
    EXPECT_EQ(retina.deviceIndependentSize(), QSizeF(10, 20));
    EXPECT_EQ(pixelAt(retina, 0, 0), qRgb(0, 0, 255));

    const QImage normal = newImageRefNamed(QStringLiteral("card"), dir.path(), 1.0);
    EXPECT_EQ(normal.size(), QSize(10, 20));
    EXPECT_EQ(pixelAt(normal, 0, 0), qRgb(255, 0, 0));

    // Only a single-resolution file: rendered up for the scale.
    const QImage scaled = newImageRefNamed(QStringLiteral("plate"), dir.path(), 2.0);
    // The 6x4 picture is drawn at twice its size, so 12x8 pixels at ratio 2 still measure 6x4
    // points.
    EXPECT_EQ(scaled.size(), QSize(12, 8));
    EXPECT_EQ(scaled.deviceIndependentSize(), QSizeF(6, 4));

    EXPECT_TRUE(newImageRefNamed(QStringLiteral("missing"), dir.path(), 1.0).isNull());
    EXPECT_TRUE(newImageRefNamed(QStringLiteral("../card"), dir.path(), 1.0).isNull());
}

TEST(MVImageExtensions, LayersHoldTheNamedImageAtTheirScale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(solidImage(10, 20, Qt::red).save(dir.filePath(QStringLiteral("card.png"))));
    ASSERT_TRUE(solidImage(20, 40, Qt::blue).save(dir.filePath(QStringLiteral("card@2x.png"))));

    const struct {
        const char* form;
        MVLayer layer;
        qreal scale;
        QRgb pixel;
    } cases[] = {
        {"folder, scale 3", layerWithImageNamed(QStringLiteral("card"), dir.path(), 3.0), 3.0, qRgb(0, 0, 255)},
        {"folder, retina", layerWithImageNamed(QStringLiteral("card"), dir.path(), true), 2.0, qRgb(0, 0, 255)},
        {"folder, not retina", layerWithImageNamed(QStringLiteral("card"), dir.path(), false), 1.0, qRgb(255, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(c.layer.contentsScale, c.scale);
        ASSERT_FALSE(c.layer.contents.isNull());
        EXPECT_EQ(c.layer.contents.devicePixelRatio(), c.scale);
        EXPECT_EQ(c.layer.contents.deviceIndependentSize(), QSizeF(10, 20));
        // At scale 3 the double-resolution file is the source. Its 20x40 pixels are 10x20 points,
        // which are redrawn as 30x60 pixels, so the size in points is the same in every row.
        EXPECT_EQ(c.layer.contents.size(), QSize(qRound(10 * c.scale), qRound(20 * c.scale)));
        EXPECT_EQ(pixelAt(c.layer.contents, 0, 0), c.pixel);
    }
    // The main image folder's forms: a name it lacks gives a layer without contents.
    const MVLayer missing = layerWithImageNamed(QStringLiteral("no-such-picture"), true);
    EXPECT_TRUE(missing.contents.isNull());
    // The layer keeps the requested scale even when no picture was found.
    EXPECT_EQ(missing.contentsScale, 2.0);
    EXPECT_TRUE(layerWithImageNamed(QStringLiteral("no-such-picture"), 1.0).contents.isNull());
}

TEST(MVImageExtensions, TheLargestRepresentationIsMeasuredInPoints)
{
    QImage normal = solidImage(10, 10, Qt::red);
    QImage twice = solidImage(20, 20, Qt::blue);
    twice.setDevicePixelRatio(2.0); // the same 10 x 10 points: the first one wins the tie
    // Its 12x10 points beat the 10x10 of the others. Counted in pixels the 20x20 image would win,
    // so this separates the two ways of measuring.
    QImage large = solidImage(12, 10, Qt::green);
    EXPECT_EQ(pixelAt(largestBitmapImageRep({normal, twice}), 0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(pixelAt(largestBitmapImageRep({twice, normal}), 0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(pixelAt(largestBitmapImageRep({normal, twice, large}), 0, 0), qRgb(0, 255, 0));
    // Null entries are skipped; with nothing else in the list the result is null.
    EXPECT_EQ(largestBitmapImageRep({QImage(), normal}).size(), QSize(10, 10));
    EXPECT_TRUE(largestBitmapImageRep({QImage()}).isNull());
    EXPECT_TRUE(largestBitmapImageRep({}).isNull());
}

class MVApplicationIconTest : public qv::test::HomeTest
{
};

// The lookup goes from the id to applications/<id>.desktop, from there to the Icon key, and on to
// the files of that name in the theme's size folders. The name lookup reaches the same entry
// through its Name key.
TEST_F(MVApplicationIconTest, IconsComeFromTheDesktopEntry)
{
    const QString data = home.dataHome();
    QDir(data).mkpath(QStringLiteral("applications"));
    QDir(data).mkpath(QStringLiteral("icons/hicolor/16x16/apps"));
    QDir(data).mkpath(QStringLiteral("icons/hicolor/64x64/apps"));
    ASSERT_TRUE(solidImage(16, 16, Qt::red).save(data + QStringLiteral("/icons/hicolor/16x16/apps/viewer.png")));
    ASSERT_TRUE(solidImage(64, 64, Qt::blue).save(data + QStringLiteral("/icons/hicolor/64x64/apps/viewer.png")));
    QFile entry(data + QStringLiteral("/applications/org.example.Viewer.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The Icon key of the action group must not replace the one in the main group: no picture
    // called other exists, so the lookups below would come back empty.
    entry.write("[Desktop Entry]\nType=Application\nName=Picture Viewer\nName[de]=Bildbetrachter\nIcon=viewer\n"
                "[Desktop Action New]\nIcon=other\n");
    // Closing writes out the buffered text; the lookups read the entry from disk.
    entry.close();

    // Both sizes match the icon name, and the larger one is taken.
    EXPECT_EQ(imageForApplicationBundleID(QStringLiteral("org.example.Viewer")).size(), QSize(64, 64));
    EXPECT_EQ(imageForApplicationName(QStringLiteral("Picture Viewer")).size(), QSize(64, 64));
    EXPECT_TRUE(imageForApplicationBundleID(QStringLiteral("org.example.Missing")).isNull());
    EXPECT_TRUE(imageForApplicationName(QStringLiteral("Nothing Like It")).isNull());
}

TEST_F(MVApplicationIconTest, TheWorkspaceIconFallsBackToTheDefaultApplicationIcon)
{
    // The system's data folders are this test's own.
    struct RestoreDirs
    {
        // Both members are read when restoreDirs is created, which must happen before the variable
        // is overwritten. As a destructor does the restoring, it also runs when an ASSERT leaves
        // the test early.
        bool set = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
        QByteArray value = qgetenv("XDG_DATA_DIRS");
        ~RestoreDirs() { set ? void(qputenv("XDG_DATA_DIRS", value)) : void(qunsetenv("XDG_DATA_DIRS")); }
    } restoreDirs;
    const QTemporaryDir system;
    qputenv("XDG_DATA_DIRS", system.path().toUtf8());
    const QDir dirs(system.path());
    dirs.mkpath(QStringLiteral("applications"));
    dirs.mkpath(QStringLiteral("icons/hicolor/48x48/apps"));
    ASSERT_TRUE(solidImage(48, 48, Qt::red)
                    .save(system.filePath(QStringLiteral("icons/hicolor/48x48/apps/editor.png"))));
    QFile entry(system.filePath(QStringLiteral("applications/org.example.Editor.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Editor\nIcon=editor\n");
    entry.close();
    QFile noIcon(system.filePath(QStringLiteral("applications/org.example.Plain.desktop")));
    ASSERT_TRUE(noIcon.open(QIODevice::WriteOnly));
    // The entry is valid, but no theme folder holds its icon, which is a different case from an id
    // without an entry.
    noIcon.write("[Desktop Entry]\nType=Application\nName=Plain\nIcon=nowhere\n");
    noIcon.close();

    // No theme holds a generic icon yet: an unknown application has none.
    EXPECT_TRUE(MVWorkspace::iconForAppWithBundleIdentifier(QStringLiteral("org.example.Missing")).isNull());

    // The generic icon sits with the file types in most themes.
    dirs.mkpath(QStringLiteral("icons/Some-Theme/16x16/mimetypes"));
    // Neither theme nor folder is the one used for the application icons, so the search has to
    // cover other themes and categories. The 32x32 file must win over the 16x16 one.
    dirs.mkpath(QStringLiteral("icons/Some-Theme/32x32/mimetypes"));
    ASSERT_TRUE(solidImage(16, 16, Qt::green)
                    .save(system.filePath(
                        QStringLiteral("icons/Some-Theme/16x16/mimetypes/application-x-executable.png"))));
    ASSERT_TRUE(solidImage(32, 32, Qt::green)
                    .save(system.filePath(
                        QStringLiteral("icons/Some-Theme/32x32/mimetypes/application-x-executable.png"))));

    struct Row
    {
        const char* id;
        QSize size;
        QRgb pixel;
    };
    // The Missing id found nothing before the generic icons were written and must find one now, so
    // a failed lookup may not be remembered. The last id would reach the existing Editor entry if
    // it were used as a path; the green icon shows that it is not.
    for (const Row& row :
         {Row{"org.example.Editor", QSize(48, 48), qRgb(255, 0, 0)},
          Row{"org.example.Missing", QSize(32, 32), qRgb(0, 255, 0)},
          Row{"org.example.Plain", QSize(32, 32), qRgb(0, 255, 0)}, Row{"", QSize(32, 32), qRgb(0, 255, 0)},
          Row{"../applications/org.example.Editor", QSize(32, 32), qRgb(0, 255, 0)}}) {
        SCOPED_TRACE(row.id);
        const QImage icon = MVWorkspace::iconForAppWithBundleIdentifier(QString::fromUtf8(row.id));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), row.size);
        EXPECT_EQ(pixelAt(icon, 0, 0), row.pixel);
    }
    // The plain lookup still answers none where nothing is found.
    EXPECT_TRUE(imageForApplicationBundleID(QStringLiteral("org.example.Plain")).isNull());
    EXPECT_EQ(imageForApplicationBundleID(QStringLiteral("org.example.Editor")).size(), QSize(48, 48));
}

class MVTintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = QGuiApplication::palette();
        // The cache outlives a single test, so it is emptied here; the entry count checked below
        // relies on that.
        mv_imageCache().clear();
    }
    // The palette belongs to the whole application and would otherwise keep this test's colours.
    void TearDown() override { QGuiApplication::setPalette(m_saved); }
    QPalette m_saved;
};

TEST_F(MVTintTest, TintFillsTheShapeWithTheAccentColourAndIsCachedPerAppearance)
{
    QPalette palette = QGuiApplication::palette();
    // Highlight supplies the accent colour, and the brightness of Window decides between the light
    // and the dark appearance.
    palette.setColor(QPalette::Highlight, QColor(0, 128, 255));
    palette.setColor(QPalette::Window, Qt::white);
    QGuiApplication::setPalette(palette);

    QImage shape = solidImage(10, 10, Qt::transparent);
    // Only x 0 to 4 of row 3 are opaque, so (2, 3) lies inside the shape and (7, 3) outside.
    for (int x = 0; x < 5; ++x)
        shape.setPixelColor(x, 3, Qt::black);
    const QImage tinted = mv_imageTintedWithAccentColorAddSystemEffect(shape, QStringLiteral("arrow"), MVSystemEffect::None);
    EXPECT_EQ(pixelAt(tinted, 2, 3), qRgb(0, 128, 255));
    EXPECT_EQ(qAlpha(pixelAt(tinted, 7, 3)), 0);
    // The key joins name, accent colour, effect and appearance: (0, 128, 255) is written #0080ff,
    // the effect None gives 0, and a white window gives light.
    EXPECT_TRUE(mv_imageCache().contains(QStringLiteral("arrow-#0080ff-0-light")));

    // Served from the cache, whatever image comes with the same name.
    const QImage again = mv_imageTintedWithAccentColorAddSystemEffect(solidImage(3, 3, Qt::red), QStringLiteral("arrow"),
                                                                      MVSystemEffect::None);
    // The name stands for the image, so the red 3x3 picture is ignored. Callers must not use one
    // name for two different pictures.
    EXPECT_EQ(again.cacheKey(), tinted.cacheKey());

    // Only the window colour changes, so a new entry here can come only from the appearance part
    // of the key.
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    QGuiApplication::setPalette(palette);
    mv_imageTintedWithAccentColorAddSystemEffect(shape, QStringLiteral("arrow"), MVSystemEffect::None);
    const QImage pressed = mv_imageTintedWithAccentColorAddSystemEffect(shape, QStringLiteral("arrow"), MVSystemEffect::Pressed);
    EXPECT_TRUE(mv_imageCache().contains(QStringLiteral("arrow-#0080ff-0-dark")));
    // The entries are light without effect, dark without effect and dark pressed; the repeated
    // light call added none.
    EXPECT_EQ(mv_imageCache().size(), 3);
    // The accent has full blue, so a lower value proves that the pressed effect was applied to the
    // colour.
    EXPECT_LT(qBlue(pixelAt(pressed, 2, 3)), 255);

    try {
        // The cache key is built from the name, so a null name is refused even though the picture
        // itself is usable.
        mv_imageTintedWithAccentColorAddSystemEffect(shape, QString(), MVSystemEffect::None);
        FAIL() << "no exception";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "Need image name");
    }
}
