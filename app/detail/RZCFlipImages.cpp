/*
 * Loads a named picture from the core bundle's resources, giving a null image when there is no
 * bundle.
 */
#include "RZCFlipImages.h"

#include <core/operations/RZCoreBundle.h>

#include <MVKit/MVLayerExtensions.h>

QImage RZCFlipImageNamed(const QString& name, qreal contentsScale)
{
    const std::optional<MVBundle> bundle = RZCoreBundle();
    if (!bundle)
        return QImage();
    return newImageRefNamed(name, bundle->resourcePath(), contentsScale);
}
