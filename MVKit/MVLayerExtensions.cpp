/*
 * Fetches named images and resizes them to the pixel count a given scale calls for, recording that
 * scale as the device pixel ratio. The overloads only fill in a folder or turn the retina flag
 * into 2 or 1.
 */
#include "MVLayerExtensions.h"

#include "MVImageExtensions.h"

#include <QtMath>

QImage newImageRefNamed(const QString& name, const QString& bundleFolder, qreal contentsScale)
{
    const qreal scale = contentsScale > 0 ? contentsScale : 1.0;
    QImage found = mvImageNamed(name, bundleFolder, scale);
    if (found.isNull())
        return found;
    // A 32x32 pixel image with ratio 1 is 32 points wide, so scale 2 asks for 64x64 pixels; the
    // minimum of 1 keeps tiny images from vanishing.
    const QSizeF points = found.deviceIndependentSize();
    const QSize pixels(qMax(1, qRound(points.width() * scale)), qMax(1, qRound(points.height() * scale)));
    if (found.size() != pixels)
        found = found.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    found.setDevicePixelRatio(scale);
    return found;
}

QImage newImageRefNamed(const QString& name, const QString& bundleFolder, bool useRetina)
{
    // The double literals select the qreal overload; passing the bool on would call this function
    // again.
    return newImageRefNamed(name, bundleFolder, useRetina ? 2.0 : 1.0);
}

QImage newImageRefNamed(const QString& name, qreal contentsScale)
{
    return newImageRefNamed(name, QString(), contentsScale);
}

QImage newImageRefNamed(const QString& name, bool useRetina)
{
    return newImageRefNamed(name, QString(), useRetina ? 2.0 : 1.0);
}

MVLayer layerWithImageNamed(const QString& name, const QString& bundleFolder, qreal contentsScale)
{
    // Normalised here too, since the layer stores the scale and it must equal the bitmap's ratio.
    const qreal scale = contentsScale > 0 ? contentsScale : 1.0;
    return MVLayer{newImageRefNamed(name, bundleFolder, scale), scale};
}

MVLayer layerWithImageNamed(const QString& name, const QString& bundleFolder, bool useRetina)
{
    return layerWithImageNamed(name, bundleFolder, useRetina ? 2.0 : 1.0);
}

MVLayer layerWithImageNamed(const QString& name, qreal contentsScale)
{
    return layerWithImageNamed(name, QString(), contentsScale);
}

MVLayer layerWithImageNamed(const QString& name, bool useRetina)
{
    return layerWithImageNamed(name, QString(), useRetina ? 2.0 : 1.0);
}
