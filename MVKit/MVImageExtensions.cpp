/*
 * Loads images from data, bundled files and desktop entries, re-renders them at other sizes,
 * angles and crops, writes them to disk and tints them with the accent colour. Most re-rendering
 * functions make a transparent canvas, paint on it and return it; sizes are in points, and the
 * device pixel ratio links them to pixels. A null image stands for failure throughout, so callers
 * test isNull(). Tinted images are kept in a shared cache that has no lock, and the tinting
 * function asserts the main thread.
 */
#include "MVImageExtensions.h"

#include "MVLog.h"

#include <platform/Assert.h>
#include <platform/AtomicFile.h>
#include <platform/MainThread.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTextStream>
#include <QtMath>
#include <cmath>

namespace {

// The order is the order of preference when a name comes without a suffix: a png wins over a jpg.
const QStringList kImageSuffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("tiff"), QStringLiteral("tif"), QStringLiteral("gif"),
                                    QStringLiteral("bmp")};

QString sizeText(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

// A transparent canvas of the size in points, one pixel per point.
QImage canvas(const QSizeF& size, qreal devicePixelRatio = 1.0)
{
    // Rounded up so that a fraction of a point still gets a pixel: 10.2 points become 11 pixels,
    // 0.5 become 1. Zero and negative sizes give a null image.
    const int w = qCeil(size.width() * devicePixelRatio);
    const int h = qCeil(size.height() * devicePixelRatio);
    if (w < 1 || h < 1)
        return QImage();
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    return image;
}

QImage loadImageFile(const QString& path)
{
    QImageReader reader(path);
    return reader.read();
}

// The [Desktop Entry] group of a desktop file as key -> value (unlocalised keys only).
QHash<QString, QString> readDesktopEntry(const QString& path)
{
    QHash<QString, QString> entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header, such as that of an action, switches reading off, so its Name
            // and Icon do not replace those of the entry.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // Skips lines without "=" (-1) and lines with an empty key (0).
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first value of a key wins. A localised key is stored under its full text, such as
        // "Name[de]", and so does not hide "Name".
        if (!entry.contains(key))
            entry.insert(key, line.mid(eq + 1).trimmed());
    }
    return entry;
}

// The largest PNG of an icon name in the size folders of the themes and
// contexts given, across the data folders (a theme earlier in the list wins
// over a larger size later); then the pixmaps folders. Empty when none.
QString themeIconPath(const QString& icon, const QStringList& themes, const QStringList& contexts)
{
    // The name becomes part of a path, so a slash or a leading dot is refused to keep the search
    // inside the icon folders.
    if (icon.isEmpty() || icon.contains(QLatin1Char('/')) || icon.startsWith(QLatin1Char('.')))
        return QString();
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString& theme : themes) {
        QString best;
        // Below 0, so that a folder without a number in its name, such as "scalable", which reads
        // as 0, can still supply an icon if no sized one exists.
        int bestSize = -1;
        for (const QString& dir : dataDirs) {
            const QDir themeDir(dir + QStringLiteral("/icons/") + theme);
            const QStringList sizes = themeDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& sizeName : sizes) {
                // "48x48" gives 48, the part before the first "x".
                const int size = sizeName.section(QLatin1Char('x'), 0, 0).toInt();
                for (const QString& context : contexts) {
                    const QString candidate =
                        themeDir.filePath(sizeName + QLatin1Char('/') + context + QLatin1Char('/') + icon +
                                          QStringLiteral(".png"));
                    // The strict comparison keeps the first find among equal sizes, so earlier
                    // data folders and contexts win. It is tested first to spare a disk access.
                    if (size > bestSize && QFileInfo::exists(candidate)) {
                        best = candidate;
                        bestSize = size;
                    }
                }
            }
        }
        if (!best.isEmpty())
            return best;
    }
    for (const QString& dir : dataDirs) {
        for (const char* suffix : {".png", ".xpm"}) {
            const QString candidate = dir + QStringLiteral("/pixmaps/") + icon + QLatin1String(suffix);
            if (QFileInfo::exists(candidate))
                return candidate;
        }
    }
    return QString();
}

// The icon named in a desktop entry: a file path, or a name looked up in the
// hicolor theme (largest size first) and the pixmaps folders.
QImage iconForDesktopEntry(const QString& desktopFile)
{
    const QString icon = readDesktopEntry(desktopFile).value(QStringLiteral("Icon"));
    if (icon.isEmpty())
        return QImage();
    // An absolute path skips the theme search, which would refuse its slashes.
    if (QDir::isAbsolutePath(icon))
        return loadImageFile(icon);
    const QString path = themeIconPath(icon, {QStringLiteral("hicolor")}, {QStringLiteral("apps")});
    return path.isEmpty() ? QImage() : loadImageFile(path);
}

// The icon themes of the data folders: hicolor, the one every theme falls
// back to, first; the others in name order.
QStringList installedIconThemes()
{
    QStringList themes{QStringLiteral("hicolor")};
    QStringList others;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        for (const QString& theme :
             QDir(dir + QStringLiteral("/icons")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (theme != QLatin1String("hicolor") && !others.contains(theme))
                others.append(theme);
    // Sorted after collecting, so the result does not depend on the order of the data folders.
    others.sort();
    return themes + others;
}

} // namespace

// --- Loading ---

QImage imageWithData(const QByteArray& data)
{
    if (data.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // No file name is at hand, so the reader detects the format from the bytes.
    QImageReader reader(&buffer);
    return reader.read();
}

QString MVMainBundleImageFolder()
{
    // The leading ":" makes this a Qt resource path, compiled into the program rather than read
    // from disk.
    return QStringLiteral(":/images");
}

QImage mvImageNamed(const QString& name, const QString& bundleFolder, qreal scale)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QImage();
    const QDir dir(bundleFolder.isEmpty() ? MVMainBundleImageFolder() : bundleFolder);
    QString base = name;
    QStringList suffixes = kImageSuffixes;
    // A suffix counts only if it is a known image type: "photo.PNG" is split into "photo" and
    // "PNG", while "icon.v2" stays whole and is tried with each known suffix.
    const QString givenSuffix = QFileInfo(name).suffix().toLower();
    if (kImageSuffixes.contains(givenSuffix)) {
        base = name.left(name.size() - givenSuffix.size() - 1);
        // Keeps the suffix as it was spelled, because file names may be case-sensitive.
        suffixes = {QFileInfo(name).suffix()};
    }
    QStringList bases = {base, base + QStringLiteral("@2x")};
    if (scale >= 1.5)
        std::swap(bases[0], bases[1]);
    for (const QString& b : bases) {
        for (const QString& suffix : suffixes) {
            const QString path = dir.filePath(b + QLatin1Char('.') + suffix);
            if (!QFileInfo::exists(path))
                continue;
            QImage image = loadImageFile(path);
            // A file that exists but cannot be decoded does not end the search.
            if (image.isNull())
                continue;
            // With a ratio of 2 a file of 64 pixels measures 32 points. The test is on the name,
            // so a caller who asks for "a@2x" directly gets the ratio too.
            image.setDevicePixelRatio(b.endsWith(QLatin1String("@2x")) ? 2.0 : 1.0);
            return image;
        }
    }
    return QImage();
}

QImage imageForApplicationBundleID(const QString& bundleID)
{
    // The ID becomes a file name, so one with a slash is refused.
    if (bundleID.isEmpty() || bundleID.contains(QLatin1Char('/')))
        return QImage();
    const QString file =
        QStandardPaths::locate(QStandardPaths::ApplicationsLocation, bundleID + QStringLiteral(".desktop"));
    return file.isEmpty() ? QImage() : iconForDesktopEntry(file);
}

QImage defaultApplicationIcon()
{
    // The freedesktop name of a program's generic icon.
    const QString path = themeIconPath(QStringLiteral("application-x-executable"), installedIconThemes(),
                                       {QStringLiteral("apps"), QStringLiteral("mimetypes")});
    return path.isEmpty() ? QImage() : loadImageFile(path);
}

QImage imageForApplicationName(const QString& applicationName)
{
    if (applicationName.isEmpty())
        return QImage();
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& dir : dirs) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The file name is compared without regard to case, the Name entry below exactly.
            // completeBaseName drops just the last suffix, so "org.example.Tool.desktop" gives
            // "org.example.Tool".
            const bool byFile = QFileInfo(path).completeBaseName().compare(applicationName, Qt::CaseInsensitive) == 0;
            // The entry is parsed only if the file name did not match. The first match ends the
            // search, even if its icon cannot be loaded and the result is null.
            if (byFile || readDesktopEntry(path).value(QStringLiteral("Name")) == applicationName)
                return iconForDesktopEntry(path);
        }
    }
    return QImage();
}

// --- Drawing and re-rendering ---

void drawCenteredInRect(const QImage& image, QPainter& painter, const QRectF& rect,
                        QPainter::CompositionMode operation, float fraction, const QColor& frameColor)
{
    if (image.isNull())
        return;
    const QSizeF size = image.deviceIndependentSize();
    // The smaller factor fits the whole image into the rectangle and keeps its proportions; small
    // images are enlarged. An image of 200 x 100 in 50 x 50 gets 0.25 and is drawn as 50 x 25.
    const float scale = std::min(float(rect.width()) / float(size.width()), float(rect.height()) / float(size.height()));
    const float drawnWidth = std::floor(float(size.width()) * scale);
    const float drawnHeight = std::floor(float(size.height()) * scale);
    // Written as a negation so that NaN, which compares false with everything, returns as well.
    if (!(drawnWidth > 0) || !(drawnHeight > 0))
        return;
    // The half point puts a frame line of width 1 onto one row or column of pixels instead of
    // across two. In the example above the point is (0.5, 12.5).
    const QPointF point(std::floor(rect.x() + (rect.width() - drawnWidth) / 2) + 0.5,
                        std::floor(rect.y() + (rect.height() - drawnHeight) / 2) + 0.5);
    const QRectF target(point, QSizeF(drawnWidth, drawnHeight));
    painter.save();
    painter.setCompositionMode(operation);
    // Multiplied rather than set, so a fade already active on the painter still applies.
    painter.setOpacity(painter.opacity() * fraction);
    painter.drawImage(target, image);
    if (frameColor.isValid()) {
        // The frame is drawn opaque and on top, whatever fraction and mode the image used.
        painter.setOpacity(1.0);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(frameColor, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(target);
    }
    painter.restore();
}

QSize largestBitmapImageRepSize(const QImage& image)
{
    // Counts pixels, not points, so an image of 32 points with a ratio of 2 gives 64.
    return image.isNull() ? QSize(0, 0) : image.size();
}

QImage largestBitmapImageRep(const QList<QImage>& representations)
{
    const QImage* best = nullptr;
    // Below any real area, so the first usable image is taken; on a tie the earlier one stays.
    qreal bestArea = -1;
    for (const QImage& image : representations) {
        if (image.isNull())
            continue;
        const QSizeF points = image.deviceIndependentSize();
        // Compared in points: 64 pixels at ratio 2 count as 32 x 32 = 1024 and lose to 40 pixels
        // at ratio 1, which count as 1600.
        const qreal area = points.width() * points.height();
        if (area > bestArea) {
            best = &image;
            bestArea = area;
        }
    }
    if (best)
        return *best;
    return representations.isEmpty() ? QImage() : representations.first();
}

QImage reducedAndResampledImageOfMaximumSize(const QImage& image, const QSizeF& maximumSize)
{
    const QSize pixels = largestBitmapImageRepSize(image);
    float width = float(pixels.width());
    float height = float(pixels.height());
    const float maxWidth = float(maximumSize.width());
    const float maxHeight = float(maximumSize.height());
    // The factor respects both limits, so the height test below matters chiefly for images that
    // are too tall but not too wide. For 400 x 200 and a maximum of 100 x 100 it is 0.25 and gives
    // 100 x 50.
    if (width > maxWidth) {
        const float f = std::min(maxWidth / width, maxHeight / height);
        width *= f;
        height *= f;
    }
    if (height > maxHeight) {
        const float f = std::min(maxWidth / width, maxHeight / height);
        width *= f;
        height *= f;
    }
    // An image within the limits keeps its pixel size but still passes through here and comes back
    // with a ratio of 1.
    return resampledImageOfSize(image, QSizeF(width, height));
}

QImage resampledImageOfSize(const QImage& image, const QSizeF& size)
{
    // Fractions are cut, so 66.7 becomes 66, and a side below 1 gives a null image.
    const int w = int(size.width());
    const int h = int(size.height());
    if (image.isNull() || w < 1 || h < 1)
        return QImage();
    // QImage::scaled averages the pixels it drops, which drawing with
    // bilinear filtering does not; that matters for large reductions.
    QImage result = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Makes a point equal a pixel, so the requested size is also the size in points.
    result.setDevicePixelRatio(1.0);
    return result;
}

QImage reducedImageOfSize(const QImage& image, const QSizeF& size)
{
    if (image.isNull())
        return image;
    const QSizeF own = image.deviceIndependentSize();
    // Images that already fit are returned as they are; this function does not enlarge.
    if (!(own.width() > size.width()) && !(own.height() > size.height()))
        return image;
    const float f = std::min(float(size.width()) / float(own.width()), float(size.height()) / float(own.height()));
    // A target side of zero gives a factor of 0, by which the ratio below could not be divided.
    if (!(f > 0))
        return QImage();
    QImage copy = image;
    // Only the ratio changes and all pixels are kept: 200 x 100 points at ratio 1, reduced to fit
    // 50 x 50, get f = 0.25 and ratio 4 and then measure 50 x 25 points.
    copy.setDevicePixelRatio(image.devicePixelRatio() / f);
    return copy;
}

QImage thumbnailOfSize(const QImage& image, const QSizeF& size)
{
    // Only a warning: a side of 0.5 still yields a canvas of one pixel, while a side of zero ends
    // at the null test below.
    if (size.width() < 1 || size.height() < 1)
        MVLog("-[NSImage (MVExtensions_Private) thumbnailOfSize:]warning: image size too small: %@", sizeText(size));
    QImage result = canvas(size);
    if (result.isNull())
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawCenteredInRect(image, painter, QRectF(QPointF(0, 0), size));
    return result;
}

QImage imageWithCanvasSize(const QImage& image, const QSizeF& size, const QColor& backgroundColor)
{
    if (size.width() < 1 || size.height() < 1)
        MVLog("-[NSImage (MVExtensions_Private) imageWithCanvasSize:backgroundColor:] warning -- image size too small: %@",
              sizeText(size));
    QImage result = canvas(size);
    if (result.isNull())
        return result;
    QPainter painter(&result);
    // Filled first, so the colour shows beside the fitted image and through its transparent parts.
    painter.fillRect(QRectF(QPointF(0, 0), size), backgroundColor);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    drawCenteredInRect(image, painter, QRectF(QPointF(0, 0), size));
    return result;
}

QImage scaledImageWithSize(const QImage& image, const QSizeF& size, Qt::TransformationMode interpolation)
{
    if (size.width() < 1 || size.height() < 1)
        MVLog("-[NSImage (MVExtensions_Private) scaledImageWithSize:useInterpolation:] warning -- image size too small: %@",
              sizeText(size));
    QImage result = canvas(size);
    // A null source with a usable size gives the empty transparent canvas, not a null image.
    if (result.isNull() || image.isNull())
        return result;
    // Copy over the whole canvas, so the result is exactly the scaled picture.
    result = image.scaled(result.size(), Qt::IgnoreAspectRatio, interpolation);
    result.convertTo(QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(1.0);
    return result;
}

QImage rotateByAngle(const QImage& image, float angle)
{
    if (angle == 0.0f || image.isNull())
        return image;
    const QSizeF own = image.deviceIndependentSize();
    QSizeF size = own;
    // Compared exactly: at 90 and -90 the sides are swapped, so 100 x 40 gets a canvas of 40 x
    // 100. Other angles keep the image's own size, and what turns beyond it is cut off.
    if (angle == 90.0f || angle == -90.0f)
        size.transpose();
    if (size.width() < 1 || size.height() < 1)
        MVLog("-[NSImage (MVExtensions_Private) rotateByAngle:] warning -- image size too small: %@", sizeText(size));
    QImage result = canvas(size);
    if (result.isNull())
        return result;
    QPainter painter(&result);
    // Right angles move whole pixels; filtering would only blur them.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::fmod(angle, 90.0f) != 0.0f);
    // The steps act on the image in reverse: its centre moves to the origin, it turns there, and
    // the origin moves to the centre of the canvas. For 100 x 40 at 90 degrees the centre goes
    // from (50, 20) to (0, 0) to (20, 50).
    painter.translate(size.width() / 2, size.height() / 2);
    painter.rotate(-angle); // Qt turns clockwise as seen, the angle counts the other way
    painter.translate(-own.width() / 2, -own.height() / 2);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), own), image);
    return result;
}

QImage imageFlippedVertical(const QImage& image)
{
    // Also covers a null image, whose sides are 0.
    if (image.width() == 0 || image.height() == 0)
        return image;
    QImage result = image.mirrored(false, true);
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

QImage imageByCroppingToRect(const QImage& image, const QRectF& rect)
{
    // Checked here because a rectangle without area has nothing to cut out; the caller gets a null
    // image.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return QImage();
    const qreal ratio = image.isNull() ? 1.0 : image.devicePixelRatio();
    // The canvas takes the source's ratio, so a crop from a "@2x" image keeps its full resolution.
    QImage result = canvas(rect.size(), ratio);
    if (result.isNull() || image.isNull())
        return result;
    QPainter painter(&result);
    // Shifts the image so that the rectangle's corner lands on the canvas origin: for a corner at
    // (10, 5) it is drawn at (-10, -5). Parts of the rectangle outside the image stay transparent.
    painter.drawImage(-rect.topLeft(), image);
    return result;
}

QList<QImage> imagesBySlicingWithEdgeInsets(const QImage& image, const QMarginsF& insets)
{
    const QSizeF size = image.deviceIndependentSize();
    const qreal W = size.width(), H = size.height();
    const qreal t = insets.top(), l = insets.left(), b = insets.bottom(), r = insets.right();
    // Insets that together exceed the image make these negative, and the crop then returns null
    // for the middle slices.
    const qreal middleWidth = W - l - r, middleHeight = H - t - b;
    // Row by row from the top left, so index 4 is the centre. For a width of 100 with insets of 10
    // left and 20 right the columns are 10, 70 and 20 wide.
    const QRectF rects[9] = {
        {0, 0, l, t},          {l, 0, middleWidth, t},          {W - r, 0, r, t},
        {0, t, l, middleHeight}, {l, t, middleWidth, middleHeight}, {W - r, t, r, middleHeight},
        {0, H - b, l, b},      {l, H - b, middleWidth, b},      {W - r, H - b, r, b},
    };
    QList<QImage> slices;
    slices.reserve(9);
    // An empty slice is appended as a null image, so the list has nine entries and each position
    // keeps its meaning.
    for (const QRectF& rect : rects)
        slices.append(imageByCroppingToRect(image, rect));
    return slices;
}

QImage overlayImage(const QImage& image, const QImage& overlay, const QPointF& offset)
{
    // The overlay sets the size and the ratio of the result, so it must not be null; the image
    // below it may be.
    QV_ASSERT_PARAM(!overlay.isNull(), "overlay");
    const QSizeF overlaySize = overlay.deviceIndependentSize();
    QImage result = canvas(overlaySize, overlay.devicePixelRatio());
    if (result.isNull())
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull()) {
        const QSizeF own = image.deviceIndependentSize();
        // The offset counts from the centred position: an image 40 wide under an overlay 100 wide
        // starts at x = 30 for offset 0 and at 35 for offset 5.
        const QPointF origin(offset.x() + (overlaySize.width() - own.width()) / 2,
                             offset.y() + (overlaySize.height() - own.height()) / 2);
        painter.drawImage(QRectF(origin, own), image);
    }
    // Drawn last, so it covers the image. Image parts beyond the overlay's size are cut off.
    painter.drawImage(QRectF(QPointF(0, 0), overlaySize), overlay);
    return result;
}

namespace {

bool writeImage(const QImage& image, const QString& path, const char* format, int quality)
{
    if (image.isNull() || path.isEmpty())
        return false;
    // Encoded in memory first, so a failed encoding leaves a file already at the path untouched.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        MVLogError("cannot encode image as %s: %@", format, writer.errorString());
        return false;
    }
    return qv::writeFileAtomically(path, buffer.data());
}

} // namespace

bool writeAsJPEGToPath(const QImage& image, const QString& path)
{
    return writeImage(image, path, "jpeg", 80);
}

bool writeAsPNGToPath(const QImage& image, const QString& path)
{
    // -1 leaves the choice of compression to Qt's default.
    return writeImage(image, path, "png", -1);
}

// --- Accent-colour tints ---

QHash<QString, QImage>& mv_imageCache()
{
    // One cache for the whole process, handed out by reference, so callers can change or empty it.
    // It does not limit its own size.
    static QHash<QString, QImage> cache;
    return cache;
}

QImage mv_imageTintedWithAccentColorAddSystemEffect(const QImage& image, const QString& imageName,
                                                    MVSystemEffect effect)
{
    // The name is part of the cache key; without one, different images would share an entry.
    QV_ASSERT_TEXT(!imageName.isEmpty(), QStringLiteral("Need image name"));
    QV_ASSERT_MAIN_THREAD();
    QColor color = mv_controlAccentColor();
    if (effect != MVSystemEffect::None)
        color = mv_colorWithSystemEffect(color, effect);
    // Holds what the result depends on, so a new accent colour or appearance leads to a new entry
    // while the old one stays. The pixels are not part of it: two different images under one name
    // would both get the first one's tint.
    const QString key = mvFormat("%@-%@-%ld-%@", imageName, hexadecimalStringValue(color), long(effect),
                                 mv_appearanceName());
    QHash<QString, QImage>& cache = mv_imageCache();
    // Looked up before the null test, so a cached name is answered even when the image passed is
    // null.
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    if (image.isNull())
        return image;
    // A template image: only its shape (alpha) counts, filled with the colour.
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The fill below is measured in points, so the ratio must be set first for it to cover exactly
    // the whole image.
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    {
        QPainter painter(&tinted);
        // SourceIn keeps the alpha of what is already there and replaces its colour: opaque pixels
        // take the full colour, clear ones stay clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), tinted.deviceIndependentSize()), color);
    }
    // Inserted after the inner block, whose end destroys the painter, so the image is finished
    // when it is stored.
    cache.insert(key, tinted);
    return tinted;
}

QImage mv_imageNamed(const QString& name, MVSystemEffect effect)
{
    const QImage image = mvImageNamed(name);
    // Stops here for an unknown name, so the tinting does not consult the cache for it.
    if (image.isNull())
        return image;
    return mv_imageTintedWithAccentColorAddSystemEffect(image, name, effect);
}

QImage mv_accentColorTintedImageNamed(const QString& name)
{
    return mv_imageNamed(name, MVSystemEffect::None);
}
