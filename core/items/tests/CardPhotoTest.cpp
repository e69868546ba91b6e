// Card photos and detail pictures: composed on worker threads, delivered on
// the main thread; size, turn and overlay position checked on pixels. The
// pictures go to build/test-artifacts/core-items/ for a reviewer.
#include "PictureTestSupport.h"

#include <core/items/RZCImageGenerator.h>

#include <QPainter>
#include <QThread>

#include <atomic>
#include <cmath>
#include <optional>

using namespace qv::test;

namespace {

// Pure blue fails the green and blue limits in isRed, so the marker can't be counted as part of
// the red test pictures.
const QColor kMarker(0, 0, 255);

// An overlay of 120 x 100 points, transparent but for a 4 x 4 marker in its
// top left corner.
QImage markerOverlay()
{
    QImage overlay(120, 100, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without this fill the overlay would cover the photo
    // with random pixels.
    overlay.fill(Qt::transparent);
    // The unnamed painter is destroyed at the end of the statement, so nothing is painting on the
    // image when it is returned.
    QPainter(&overlay).fillRect(0, 0, 4, 4, kMarker);
    return overlay;
}

bool isRed(QRgb pixel)
{
    // Limits instead of equality, because turning and scaling blend the edge pixels. Pure red
    // passes; white fails on green, and a half-transparent edge pixel with alpha 128 fails on
    // alpha.
    return qAlpha(pixel) > 200 && qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// The first and last red column of a row; nullopt without red.
std::optional<std::pair<int, int>> redSpan(const QImage& image, int y)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (isRed(image.pixel(x, y))) {
            // The first hit is kept while the last is overwritten, so gaps don't end the span: red
            // at columns 3, 4 and 9 gives (3, 9).
            if (first < 0)
                first = x;
            last = x;
        }
    }
    if (first < 0)
        return std::nullopt;
    return std::make_pair(first, last);
}

// The topmost red row of a column; -1 without red.
int topRed(const QImage& image, int x)
{
    for (int y = 0; y < image.height(); ++y)
        if (isRed(image.pixel(x, y)))
            return y;
    return -1;
}

QString artifactPath(const QString& name)
{
    const QString dir = QStringLiteral(QV_TEST_ARTIFACT_DIR);
    // QImage::save doesn't create folders, so the folder has to exist before a test saves into it.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// A photo-like test picture: sky, ground and a sun.
QByteArray scenePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(90, 150, 220));
    sky.setColorAt(1, QColor(200, 225, 250));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(250, 210, 60));
    p.setPen(Qt::NoPen);
    // Both radii come from the height, which keeps the sun round at any proportions: 640 x 480
    // puts it at (480, 144) with radius 57.6.
    p.drawEllipse(QPointF(width * 0.75, height * 0.3), height * 0.12, height * 0.12);
    p.setBrush(QColor(70, 140, 70));
    // Drawn after the sky, which it partly covers: for a height of 480 the ground runs from 312
    // down to 480.
    p.drawRect(QRectF(0, height * 0.65, width, height * 0.35));
    // The painter is a named object and would stay active until the function returns, so it is
    // ended before the image is saved.
    p.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return buffer.data();
}

// Each test gives an item its pictures, hands the generator a completion from recordInto, and runs
// waitFor until the Result says it was called. Requests work on other threads, so a Result has to
// outlive its request.
class CardPhotoTest : public PictureTest
{
protected:
    void TearDown() override
    {
        // The source is set through a static method and so isn't tied to one fixture. Clearing it
        // keeps a fake source out of the test that reads the application's own pictures.
        RZCImageGenerator::setApplicationImageSource(nullptr);
        PictureTest::TearDown();
    }

    // An item whose first cached picture holds the bytes.
    RZCItemPtr itemWithPicture(const QString& itemID, const QByteArray& bytes)
    {
        auto item = makeItem(itemID);
        // The picture is cached first because the index needs the resulting path. The item ID in
        // the URL keeps the pictures of several items apart.
        const QString path = cacheURL("http://pics.test/" + itemID + ".png", bytes);
        index()->insertImageWithPath(path, 0, QString(), itemID);
        return item;
    }

    // The defaults mean "not called yet". A null image alone couldn't show that, since a
    // completion may also deliver a null image.
    struct Result
    {
        bool called = false;
        bool onMainThread = false;
        QImage image;
    };
    // Completion that records what it got.
    static RZCImageGenerator::Completion recordInto(Result& result)
    {
        // Holds a reference to the caller's Result, not a copy; the test must not leave the
        // Result's scope while a delivery may still come.
        return [&result](const QImage& image) {
            result.called = true;
            // The thread has to be asked inside the callback; afterwards the test can't tell where
            // the completion ran.
            result.onMainThread = qv::isMainThread();
            result.image = image;
        };
    }
};

} // namespace

TEST_F(CardPhotoTest, TheCardPhotoIsComposedOffMainAndDeliveredOnMain)
{
    RZCImageGenerator::setApplicationImageSource(
        [](const QString& name) { return name == kRZCCardPhotoOverlayImageName ? markerOverlay() : QImage(); });
    const auto item = itemWithPicture("5", pictureBytes(200, 100, "PNG", Qt::red));
    // Atomic because the abort question is answered on a worker thread while the value is read on
    // the main thread.
    std::atomic<bool> abortAskedOffMain{false};
    Result result;
    RZCImageGenerator::generateCardPhotoInBackgroundForItem(
        item, QString(), QRectF(0, 0, 120, 100),
        [&](const RZCItemPtr& asked) {
            abortAskedOffMain = !qv::isMainThread() && asked == item;
            return false;
        },
        recordInto(result));
    // Checked before waitFor gives the main thread a chance to run deliveries, so a completion
    // called directly by the generator would show here.
    EXPECT_FALSE(result.called) << "nothing is composed on the caller's thread";
    ASSERT_TRUE(waitFor([&] { return result.called; }));
    EXPECT_TRUE(result.onMainThread);
    EXPECT_TRUE(abortAskedOffMain);
    // Brings the card to one known format for the pixel checks, whatever format was delivered.
    const QImage card = result.image.convertToFormat(QImage::Format_ARGB32);
    card.save(artifactPath("card-photo-marker-overlay.png"));

    // The overlay's size, with the overlay drawn over everything at (0, 0).
    ASSERT_EQ(card.size(), QSize(120, 100));
    EXPECT_EQ(card.pixelColor(1, 1), kMarker);
    // The picture turned by 6 degrees fits 104 x 90 (the frame less 8 and 5
    // points a side): about 104 x 60, centred 4 points right of the middle.
    int left = card.width(), right = -1, top = card.height(), bottom = -1;
    // Collects the bounding box of the red pixels. Rows are visited downwards, so the latest red
    // row is the bottom without a comparison.
    for (int y = 0; y < card.height(); ++y) {
        if (const auto span = redSpan(card, y)) {
            left = std::min(left, span->first);
            right = std::max(right, span->second);
            top = std::min(top, y);
            bottom = y;
        }
    }
    // Turned by 6 degrees, 200 x 100 needs a box of about 209.4 x 120.4. The width decides the
    // scale, 104 / 209.4 = 0.497, which makes the height about 60. The tolerance of 3 allows for
    // blended edge pixels that isRed leaves out.
    EXPECT_NEAR(right - left + 1, 104, 3);
    EXPECT_NEAR(bottom - top + 1, 60, 3);
    EXPECT_NEAR((left + right) / 2.0, 60 + 4, 1.5) << "moved 4 points right";
    EXPECT_NEAR((top + bottom) / 2.0, 50, 1.5) << "and not moved up or down";
    const auto middle = redSpan(card, 50);
    ASSERT_TRUE(middle);
    EXPECT_NEAR((middle->first + middle->second) / 2.0, 64, 1.5);
    // Turned counter-clockwise: the top edge rises to the right by tan(6
    // degrees) of the distance.
    const int from = middle->first + 20, to = middle->second - 20;
    // The middle row runs from about 14 to 114, so the columns are near 34 and 94 and the expected
    // rise is 60 x 0.105, or 6.3 rows. The 20 columns left out at each end keep both samples under
    // the top edge, whose right corner lies near column 111.
    EXPECT_NEAR(topRed(card, from) - topRed(card, to), (to - from) * std::tan(6 * M_PI / 180), 2.5);
    // Outside the turned picture the card stays transparent.
    EXPECT_EQ(qAlpha(card.pixel(middle->first + 1, top)), 0);
}

// Downloaded pictures of any proportions make a card photo of the frame's
// size: one a few pixels high and millions wide, turned whole, would ask for
// terabytes and give nothing.
TEST_F(CardPhotoTest, ALongThinPictureStillMakesACardPhoto)
{
    // A null picture for every name leaves this test without an overlay; only the turned photo is
    // measured.
    RZCImageGenerator::setApplicationImageSource([](const QString&) { return QImage(); });
    struct Row
    {
        const char* label;
        QSize size;
    };
    // Each long row takes just 16 MB as it stands. Turned by 6 degrees at full size, its box would
    // be about 1,989,000 x 209,000 pixels, or 1.7 TB at four bytes each.
    const Row rows[] = {
        {"2,000,000 x 2", {2000000, 2}},
        {"2 x 2,000,000", {2, 2000000}},
        {"ordinary", {640, 480}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        QImage picture(row.size, QImage::Format_RGB32);
        // QImage is null when its memory can't be had; stopping here keeps that apart from a
        // failure in the composing.
        ASSERT_FALSE(picture.isNull());
        picture.fill(Qt::red);
        // Called directly, without a worker or a completion, so the result can be checked at once.
        const QImage card = RZCImageGenerator::compositeResultCardImageFromImage(picture, QRectF(0, 0, 120, 100));
        ASSERT_FALSE(card.isNull());
        EXPECT_LE(card.width(), 104);
        EXPECT_LE(card.height(), 90);
        // One side has to reach its limit, or the picture was made smaller than needed. For 640 x
        // 480 the turned box is about 687 x 544, so the width decides and the card is about 104 x
        // 82.
        EXPECT_TRUE(card.width() == 104 || card.height() == 90) << card.width() << " x " << card.height();
    }
}

TEST_F(CardPhotoTest, AnAbortedRequestNeverCallsBackAndAMissingPictureGivesNothing)
{
    const auto item = itemWithPicture("6", pictureBytes(300, 200));
    Result aborted;
    // The predicate says yes from the first question, although the item has a readable picture.
    // The completion must then stay silent, not deliver a null image.
    RZCImageGenerator::generateCardPhotoInBackgroundForItem(
        item, QString(), QRectF(0, 0, 160, 136), [](const RZCItemPtr&) { return true; }, recordInto(aborted));

    Result missing;
    // An item without pictures still gets its completion, with a null image, so a caller isn't
    // left waiting. The null predicate means that no one can abort.
    RZCImageGenerator::generateCardPhotoInBackgroundForItem(makeItem("no-pictures"), QString(),
                                                            QRectF(0, 0, 160, 136), nullptr, recordInto(missing));
    Result unreadable;
    const QString junk = home.path() + "/junk.data";
    ASSERT_TRUE(writeFile(junk, "not a picture"));
    // The item also has a good cached picture; a null result therefore shows that an unreadable
    // given path isn't replaced by the cached one.
    RZCImageGenerator::generateCardPhotoInBackgroundForItem(item, junk, QRectF(0, 0, 160, 136), nullptr,
                                                            recordInto(unreadable));
    // The plain load: the given path wins over the cached one; not composed.
    Result plain;
    const QString other = home.path() + "/other.png";
    ASSERT_TRUE(writeFile(other, pictureBytes(33, 44)));
    // 33 x 44 differs from the cached 300 x 200 and is far smaller than the frame, so the size
    // shows both which file was read and that it wasn't scaled.
    RZCImageGenerator::loadImageInBackgroundForItem(item, other, QRectF(0, 0, 160, 136), nullptr,
                                                    recordInto(plain));

    ASSERT_TRUE(waitFor([&] { return missing.called && unreadable.called && plain.called; }));
    // A call that must not happen can't be waited for. The workers are finished first and their
    // queued deliveries run afterwards; in the other order a late delivery could be missed and the
    // aborted check would pass too early.
    QThreadPool::globalInstance()->waitForDone();
    drainMainThread();
    EXPECT_FALSE(aborted.called);
    EXPECT_TRUE(missing.image.isNull());
    EXPECT_TRUE(missing.onMainThread);
    EXPECT_TRUE(unreadable.image.isNull());
    EXPECT_EQ(plain.image.size(), QSize(33, 44));
    EXPECT_EQ(plain.image.devicePixelRatio(), 1.0);

    EXPECT_EQ(assertionText([&] {
                  // The completion is the one callback that may not be null; the null abort
                  // predicate in the same call is accepted.
                  RZCImageGenerator::generateCardPhotoInBackgroundForItem(item, QString(), QRectF(0, 0, 9, 9),
                                                                          nullptr, nullptr);
              }),
              "Invalid parameter not satisfying: inCompletionBlock");
}

TEST_F(CardPhotoTest, OurOverlayAndPlaceholderAreAmongTheApplicationsPictures)
{
    // No source was set in this test, so these names are looked up among the application's own
    // pictures.
    const QImage overlay = RZCImageGenerator::applicationImageNamed(kRZCCardPhotoOverlayImageName);
    const QImage placeholder = RZCImageGenerator::applicationImageNamed(kRZCDetailViewPlaceholderImageName);
    ASSERT_FALSE(overlay.isNull());
    ASSERT_FALSE(placeholder.isNull());
    EXPECT_TRUE(overlay.hasAlphaChannel());
    EXPECT_EQ(qAlpha(overlay.pixel(overlay.width() / 2, overlay.height() / 2)), 0)
        << "the overlay leaves the middle of the photo clear";

    const auto item = itemWithPicture("8", scenePicture(640, 480));
    Result result;
    // Taking the frame from the overlay's own size means the composed card must have exactly that
    // size.
    const QRectF frame(QPointF(0, 0), overlay.size());
    RZCImageGenerator::generateCardPhotoInBackgroundForItem(item, QString(), frame, nullptr, recordInto(result));
    ASSERT_TRUE(waitFor([&] { return result.called; }));
    ASSERT_EQ(result.image.size(), overlay.size());

    // For a reviewer: the card photo as a card shows it, and the placeholder.
    QImage card(int(frame.width()) + 40, int(frame.height()) + 40, QImage::Format_ARGB32);
    // The grey shows through the transparent parts, and the margin of 20 pixels a side makes the
    // photo's outline visible.
    card.fill(QColor(236, 236, 236));
    QPainter(&card).drawImage(20, 20, result.image);
    EXPECT_TRUE(card.save(artifactPath("card-photo.png")));
    EXPECT_TRUE(placeholder.save(artifactPath("detail-placeholder.png")));
}

TEST_F(CardPhotoTest, TheDetailPictureIsTheFirstCachedElseTheGalleryElseOurPlaceholder)
{
    // No other picture in this test is 7 x 7, so the size alone identifies the placeholder.
    QImage placeholder(7, 7, QImage::Format_RGB32);
    placeholder.fill(Qt::yellow);
    // The placeholder is captured by value because the generator keeps the function beyond this
    // statement.
    RZCImageGenerator::setApplicationImageSource([placeholder](const QString& name) {
        return name == kRZCDetailViewPlaceholderImageName ? placeholder : QImage();
    });
    const auto cached = itemWithPicture("10", pictureBytes(400, 300));
    const auto galleryOnly = makeItem("11");
    auto gallery = std::make_shared<RZCImage>(QStringLiteral("http://pics.test/g.jpg"));
    // The gallery picture is reached through its own path and isn't entered in the index, so this
    // item has no cached picture to be preferred.
    gallery->setPath(home.path() + "/gallery.png");
    ASSERT_TRUE(writeFile(gallery->path(), pictureBytes(90, 60)));
    galleryOnly->setGalleryImage(gallery);
    const auto nothing = makeItem("12");

    // Only the cached row expects the notice. Its size comes from the height: 146 / 300 x 400 =
    // 194.67, cut to 194, while fitting the width of 196 would need a height of 147.
    const struct
    {
        const char* name;
        RZCItemPtr item;
        bool noticed;
        QSize size;
    } rows[] = {
        {"first cached picture, reduced to fit 196 x 146", cached, true, QSize(194, 146)},
        {"gallery picture, never enlarged", galleryOnly, false, QSize(90, 60)},
        {"placeholder", nothing, false, QSize(7, 7)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bool noticed = false;
        Result result;
        RZCImageGenerator::loadItemDetailImageForItem(
            row.item, QRectF(0, 0, 200, 150), [](const RZCItemPtr&) { return false; }, [&] { noticed = true; },
            recordInto(result));
        // Read before waitFor runs, so a notice that arrived later through the event loop would
        // fail here.
        EXPECT_EQ(noticed, row.noticed) << "the notice comes on the caller's thread";
        ASSERT_TRUE(waitFor([&] { return result.called; }));
        EXPECT_TRUE(result.onMainThread);
        EXPECT_EQ(result.image.size(), row.size);
    }

    bool noticed = false;
    Result aborted;
    // The item with a cached picture is used again, since it is the one that would give a notice;
    // an abort has to suppress both the notice and the completion.
    RZCImageGenerator::loadItemDetailImageForItem(
        cached, QRectF(0, 0, 200, 150), [](const RZCItemPtr&) { return true; }, [&] { noticed = true; },
        recordInto(aborted));
    drainMainThread();
    EXPECT_FALSE(noticed);
    EXPECT_FALSE(aborted.called);
}
