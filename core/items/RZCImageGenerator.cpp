/*
 * Reads picture files on worker threads, shapes them for cards or the detail pane and hands the
 * result to the main thread. Card and plain loads share loadInBackground on the global pool and
 * differ only in the composing step. Detail pictures choose their file on the calling thread, then
 * go through a pool of one thread. A missing or undecodable file travels on as a null image, which
 * the detail path replaces with the placeholder.
 */
#include "RZCImageGenerator.h"

#include "RZCImagePathCache.h"

#include <MVKit/MVBundle.h>
#include <MVKit/MVImageExtensions.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>

#include <QFile>
#include <QHash>
#include <QThreadPool>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr double kCardPhotoAngle = 6.0;
constexpr double kCardInsetX = 8.0;
constexpr double kCardInsetY = 5.0;
const QPointF kCardOverlayOffset(4.0, 0.0);
constexpr double kDetailInset = 4.0;
// The most pixels a turned card photo may have before it is scaled into its
// frame. A downloaded picture a few pixels high and millions wide would
// otherwise, once turned, ask for terabytes.
constexpr double kMostTurnedPixels = 4096.0 * 4096.0;

// Built on first call, so a look-up can be installed even while other static objects are still
// being initialised.
std::mutex& sourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

RZCImageGenerator::ApplicationImageSource& installedSource()
{
    static RZCImageGenerator::ApplicationImageSource source;
    return source;
}

// The application's images, loaded once each.
QImage defaultApplicationImage(const QString& name)
{
    // Held during the load as well, so two threads asking for one name load it once. A name that
    // is not found is not stored and is searched for again at the next call.
    static std::mutex mutex;
    static QHash<QString, QImage> loaded;
    std::lock_guard lock(mutex);
    const auto it = loaded.constFind(name);
    if (it != loaded.constEnd())
        return it.value();
    QImage image = mvImageNamed(name);
    if (image.isNull())
        image = mvImageNamed(name, MVBundle::mainBundle().resourcePath());
    if (!image.isNull())
        loaded.insert(name, image);
    return image;
}

QImage readPicture(const QString& path)
{
    if (path.isEmpty())
        return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray data = file.readAll();
    return data.isEmpty() ? QImage() : imageWithData(data);
}

// The detail pictures are made one after the other, so they reach the pane
// in the order it asked for them.
QThreadPool& detailPool()
{
    // The pool is never deleted, so no destructor waits for its tasks when the program ends.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Hands the image to completion on the main thread; the item is let go
// there too, as it belongs to the main thread.
void deliver(RZCItemPtr item, RZCImageGenerator::Completion completion, QImage image)
{
    qv::runOnMainThread(
        [item = std::move(item), completion = std::move(completion), image = std::move(image)]() mutable {
            completion(image);
            item.reset();
        },
        false);
}

void loadInBackground(const RZCItemPtr& item, const QString& imagePath, const QRectF& frame,
                      RZCImageGenerator::AbortTest abort, RZCImageGenerator::Completion completion, bool compose)
{
    QV_ASSERT_PARAM(bool(completion), "inCompletionBlock");
    QThreadPool::globalInstance()->start([item, imagePath, frame, abort = std::move(abort),
                                          completion = std::move(completion), compose]() mutable {
        // An empty abort test counts as "go on".
        if (abort && abort(item)) {
            // Let the item go on the main thread, not here.
            qv::runOnMainThread([item = std::move(item)]() mutable { item.reset(); }, false);
            return;
        }
        // A given path wins over the cache look-up. With neither path nor item the path stays
        // empty, and completion still runs, with a null image.
        const QString path =
            !imagePath.isEmpty() || !item
                ? imagePath
                : RZCImagePathCache::sharedRZCImagePathCache()->firstImagePathForItemID(item->itemID());
        QImage image = RZCImageGenerator::normalizeImage(readPicture(path));
        if (compose)
            image = RZCImageGenerator::compositeResultCardImageFromImage(image, frame);
        deliver(std::move(item), std::move(completion), std::move(image));
    });
}

} // namespace

void RZCImageGenerator::generateCardPhotoInBackgroundForItem(const RZCItemPtr& item, const QString& imagePath,
                                                             const QRectF& frameToFitInto, AbortTest abort,
                                                             Completion completion)
{
    loadInBackground(item, imagePath, frameToFitInto, std::move(abort), std::move(completion), true);
}

void RZCImageGenerator::loadImageInBackgroundForItem(const RZCItemPtr& item, const QString& imagePath,
                                                     const QRectF& frameToFitInto, AbortTest abort,
                                                     Completion completion)
{
    loadInBackground(item, imagePath, frameToFitInto, std::move(abort), std::move(completion), false);
}

void RZCImageGenerator::loadItemDetailImageForItem(const RZCItemPtr& item, const QRectF& frameToFitInto,
                                                   AbortTest abort, std::function<void()> itemAlreadyUpdated,
                                                   Completion completion)
{
    if (abort && abort(item))
        return;
    QString path;
    if (item) {
        path = RZCImagePathCache::sharedRZCImagePathCache()->firstImagePathForItemID(item->itemID());
        // A cached file is reported through itemAlreadyUpdated at once, before the picture is
        // read. The gallery's path may itself be empty, which ends in the placeholder.
        if (!path.isEmpty()) {
            if (itemAlreadyUpdated)
                itemAlreadyUpdated();
        } else if (const RZCImagePtr gallery = item->galleryImage()) {
            path = gallery->path();
        }
    }
    // Tested only here because itemAlreadyUpdated has to run even for a caller that wants no
    // picture.
    if (!completion)
        return;
    // The inset comes off each dimension once, not once per side: a frame of 204 by 154 gives at
    // most 200 by 150.
    const QSizeF maximum(frameToFitInto.width() - kDetailInset, frameToFitInto.height() - kDetailInset);
    detailPool().start([item, path, maximum, completion = std::move(completion)]() mutable {
        const QImage picture = readPicture(path);
        QImage shown = picture.isNull() ? QImage() : reducedAndResampledImageOfMaximumSize(picture, maximum);
        if (shown.isNull())
            shown = applicationImageNamed(kRZCDetailViewPlaceholderImageName);
        deliver(std::move(item), std::move(completion), std::move(shown));
    });
}

QImage RZCImageGenerator::compositeResultCardImageFromImage(const QImage& image, const QRectF& frame)
{
    if (image.isNull())
        return QImage();
    // Turned on a larger canvas, so no corner is cut off; what lies outside
    // the picture stays transparent.
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // With y pointing down a positive angle turns clockwise, hence the minus sign.
    const QTransform turn = QTransform().rotate(-kCardPhotoAngle);
    // The box around the turned picture: 400 by 300 becomes about 429 by 340.
    const QRectF bounds = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(source.size())));
    const double turnedPixels = bounds.width() * bounds.height();
    // Has to come before transformed(), which allocates the whole turned canvas. The square root
    // turns a ratio of areas into one of lengths. A picture of 1000000 by 10 would need about 104
    // billion pixels; the factor of about 0.0127 makes it 12703 by 1, where max() keeps the height
    // from rounding to 0.
    if (turnedPixels > kMostTurnedPixels) {
        const double factor = std::sqrt(kMostTurnedPixels / turnedPixels);
        source = source.scaled(QSize(std::max(1, qRound(source.width() * factor)), std::max(1, qRound(source.height() * factor))),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QImage turned = source.transformed(turn, Qt::SmoothTransformation);
    // Here the insets count on both sides: a frame of 116 by 110 leaves a box of 100 by 100, into
    // which a turned 429 by 340 fits as 100 by 79.
    const QSizeF box(frame.width() - 2 * kCardInsetX, frame.height() - 2 * kCardInsetY);
    if (box.width() < 1 || box.height() < 1)
        return QImage();
    const QSizeF fitted = QSizeF(turned.size()).scaled(box, Qt::KeepAspectRatio);
    const QSize pixels(qRound(fitted.width()), qRound(fitted.height()));
    // A flat picture in a narrow box can round away: 950 by 100 in a box 4 wide gets a height of
    // 0.42, so 0 pixels.
    if (pixels.width() < 1 || pixels.height() < 1)
        return QImage();
    // The shape is already settled in pixels; keeping the ratio again could change the rounded
    // size.
    const QImage scaled = turned.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage overlay = applicationImageNamed(kRZCCardPhotoOverlayImageName);
    if (overlay.isNull()) {
        // A missing resource costs the frame, never the picture.
        MVLog("card photo without its overlay: no picture named %@", kRZCCardPhotoOverlayImageName);
        return scaled;
    }
    return overlayImage(scaled, overlay, kCardOverlayOffset);
}

QImage RZCImageGenerator::normalizeImage(const QImage& image)
{
    if (image.isNull())
        return image;
    QImage normalized = image;
    // A picture of 200 by 100 pixels with a ratio of 2 measures 100 by 50 points; with 1 it
    // measures 200 by 100. Only the copy changes, not the caller's image.
    normalized.setDevicePixelRatio(1.0);
    return normalized;
}

QImage RZCImageGenerator::applicationImageNamed(const QString& name)
{
    ApplicationImageSource source;
    {
        // The look-up is copied under the lock and called outside it, so a slow one does not hold
        // up other threads and one that installs another look-up does not deadlock.
        std::lock_guard lock(sourceMutex());
        source = installedSource();
    }
    return source ? source(name) : defaultApplicationImage(name);
}

void RZCImageGenerator::setApplicationImageSource(ApplicationImageSource source)
{
    std::lock_guard lock(sourceMutex());
    // Calls that have already copied the previous look-up may still be running it after this
    // returns, so what it uses must outlive them.
    installedSource() = std::move(source);
}
