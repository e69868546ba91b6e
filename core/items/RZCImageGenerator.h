#pragma once

#include "RZCItem.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>

// The names of the application's two pictures: drawn over every card photo,
// and shown in the detail pane for an item without pictures.
inline const QString kRZCCardPhotoOverlayImageName = QStringLiteral("imageOverlay");
inline const QString kRZCDetailViewPlaceholderImageName = QStringLiteral("detailView-imageFrame");

// Turns cached picture files into what the item cards and the detail pane
// show: the card photo (the picture turned by 6 degrees, scaled into its
// frame, under the application's "imageOverlay" picture) and the detail
// picture. Files are read, decoded and composed on worker threads; results
// are handed to the main thread. No state of its own.
//
// The application's pictures are looked up by name through
// applicationImageNamed(): by default among the application's images (the
// Qt resource folder ":/images", then the program's resource folder, where
// app/resources puts "imageOverlay.png" and "detailView-imageFrame.png").
// The core never names the application; the application or a test may
// install another look-up.
class RZCImageGenerator
{
public:
    // Any thread.
    using AbortTest = std::function<bool(const RZCItemPtr& item)>;
    // Main thread; a null image when there was no picture.
    using Completion = std::function<void(const QImage& image)>;
    // Any thread; a null image when there is no picture of that name.
    using ApplicationImageSource = std::function<QImage(const QString& name)>;

    RZCImageGenerator() = delete;

    // The card photo of the picture at imagePath, else of the item's first
    // cached picture. On a worker thread: when the abort test answers true
    // for the item nothing more happens (completion is never called);
    // otherwise the file is read, decoded, normalised and composed, and
    // completion gets the result (null without a picture) on the main
    // thread. Assertion "Invalid parameter not satisfying: inCompletionBlock"
    // without a completion.
    static void generateCardPhotoInBackgroundForItem(const RZCItemPtr& item, const QString& imagePath,
                                                     const QRectF& frameToFitInto, AbortTest abort,
                                                     Completion completion);
    // The same without composing: the normalised picture (the frame is not used).
    static void loadImageInBackgroundForItem(const RZCItemPtr& item, const QString& imagePath,
                                             const QRectF& frameToFitInto, AbortTest abort, Completion completion);
    // The detail pane's picture. On the calling thread: the abort test (true:
    // nothing happens), then the item's first cached picture, which also
    // calls itemAlreadyUpdated, else the gallery picture's file. Then on a
    // worker thread, in call order: that file reduced to fit the frame less
    // 4 points each way, or the "detailView-imageFrame" picture when there
    // is none; completion gets it on the main thread.
    static void loadItemDetailImageForItem(const RZCItemPtr& item, const QRectF& frameToFitInto, AbortTest abort,
                                           std::function<void()> itemAlreadyUpdated, Completion completion);

    // Any thread. The image turned 6 degrees counter-clockwise, scaled
    // (keeping its shape) to fit the frame inset by 8 points left and right
    // and 5 points top and bottom, centred 4 points right of the middle of
    // the "imageOverlay" picture, which is drawn over it; the result has the
    // overlay's size. Null for a null image or a frame too small; without an
    // overlay picture, the turned and scaled image alone.
    static QImage compositeResultCardImageFromImage(const QImage& image, const QRectF& frame);
    // The image with a point size equal to its pixel size.
    static QImage normalizeImage(const QImage& image);

    // The application's picture of that name (any thread).
    static QImage applicationImageNamed(const QString& name);
    // Installs another look-up; null restores the default.
    static void setApplicationImageSource(ApplicationImageSource source);
};
