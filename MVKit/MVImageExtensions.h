#pragma once

#include "MVColorExtensions.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Picture helpers over QImage, safe on any thread (each thread with its own
// images). An image's size is its device-independent size (pixels divided by
// its device pixel ratio); rectangles and offsets are in Qt's coordinates
// (origin top left, y down). A "none" result is a null QImage.

// --- Loading ---

// The picture in the bytes; null when they are no format Qt reads.
QImage imageWithData(const QByteArray& data);

// The folder of the application's own images (a Qt resource folder).
QString MVMainBundleImageFolder();
// The image resource `name` of a folder (the main one when empty): "name.png"
// (or another picture suffix), or "name@2x.png" which is preferred for scales
// of 1.5 and more and carries a device pixel ratio of 2. Null when missing.
QImage mvImageNamed(const QString& name, const QString& bundleFolder = QString(), qreal scale = 1.0);

// The icon of an installed application, found through its desktop entry
// (by desktop-file id, or by file name or "Name"); null when any step finds nothing.
QImage imageForApplicationBundleID(const QString& bundleID);
QImage imageForApplicationName(const QString& applicationName);
// The system's generic application icon (the icon themes'
// "application-x-executable"); null when no theme has one.
QImage defaultApplicationIcon();

// --- Drawing and re-rendering ---

// Draws the image scaled to fit the rectangle (growing or shrinking it),
// centred on whole points plus a half; with a frame colour, strokes the
// drawn rectangle. Nothing is drawn when the fitted size rounds to 0.
void drawCenteredInRect(const QImage& image, QPainter& painter, const QRectF& rect,
                        QPainter::CompositionMode operation = QPainter::CompositionMode_SourceOver,
                        float fraction = 1.0f, const QColor& frameColor = QColor());

// The pixel size of the image; zero for a null image.
QSize largestBitmapImageRepSize(const QImage& image);
// Of one picture's representations (a file and its @2x form, say), the
// bitmap of the largest area in points, the first on a tie; when none holds
// pixels, the first representation; null for an empty list.
QImage largestBitmapImageRep(const QList<QImage>& representations);

// The picture at its full pixel size, reduced to fit the maximum (never
// enlarged) and rendered into one bitmap of exactly that size.
QImage reducedAndResampledImageOfMaximumSize(const QImage& image, const QSizeF& maximumSize);
// A bitmap of the size (truncated to whole pixels) with the image drawn over
// all of it at high quality; null when a side is below one pixel.
QImage resampledImageOfSize(const QImage& image, const QSizeF& size);
// When the image is wider or higher than the box, a copy sharing its pixels
// whose size is reduced proportionally to fit; otherwise the image itself.
QImage reducedImageOfSize(const QImage& image, const QSizeF& size);

// The image drawn centred into a transparent canvas of the size.
QImage thumbnailOfSize(const QImage& image, const QSizeF& size);
// The image drawn centred onto a canvas of the size filled with the colour.
QImage imageWithCanvasSize(const QImage& image, const QSizeF& size, const QColor& backgroundColor);
// The image stretched over a canvas of the size (aspect ratio not kept).
QImage scaledImageWithSize(const QImage& image, const QSizeF& size,
                           Qt::TransformationMode interpolation = Qt::SmoothTransformation);

// Rotated counter-clockwise (as seen) about its centre. 90 and -90 swap the
// sides; other angles keep the canvas, so corners may be cut off.
QImage rotateByAngle(const QImage& image, float angle);
// Mirrored top to bottom, same size; an empty image is returned as it is.
QImage imageFlippedVertical(const QImage& image);

// The part of the image inside the rectangle, as a new image of the
// rectangle's size; null for a zero width or height.
QImage imageByCroppingToRect(const QImage& image, const QRectF& rect);
// Nine crops for the insets: top left, top, top right, left, centre, right,
// bottom left, bottom, bottom right. A zero inset gives null images in its
// row or column; the list always has nine entries.
QList<QImage> imagesBySlicingWithEdgeInsets(const QImage& image, const QMarginsF& insets);

// A new image of the overlay's size: the image centred on it and moved by
// the offset, the overlay drawn over everything. A null overlay raises
// "Invalid parameter not satisfying: overlay".
QImage overlayImage(const QImage& image, const QImage& overlay, const QPointF& offset);

// Atomic writes (temporary file, then rename); false for a null image or a
// failed write. JPEG at quality 0.8.
bool writeAsJPEGToPath(const QImage& image, const QString& path);
bool writeAsPNGToPath(const QImage& image, const QString& path);

// --- Accent-colour tints (main thread) ---

// Tinted images by "<name>-<colour>-<effect>-<appearance>"; it only grows.
QHash<QString, QImage>& mv_imageCache();
// The image's shape filled with the accent colour (with the effect), cached
// under the image's name; an empty name raises "Need image name".
QImage mv_imageTintedWithAccentColorAddSystemEffect(const QImage& image, const QString& imageName,
                                                    MVSystemEffect effect);
QImage mv_imageNamed(const QString& name, MVSystemEffect effect);
QImage mv_accentColorTintedImageNamed(const QString& name);
