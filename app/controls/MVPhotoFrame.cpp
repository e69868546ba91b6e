/*
 * Composes a framed picture on a transparent canvas: works out the scale and the centred
 * rectangle, draws the white mat with its shadow, then the photo over it. The shorter overload
 * only fills in a default shadow and forwards to the full one.
 */
#include "MVPhotoFrame.h"

#include <MVKit/MVLog.h>

#include <QPainter>
#include <cmath>

QImage photoFrameWithMaxSize(const QImage& photo, const QSizeF& maxSize, qreal shadowMargin,
                             qreal photoFrameBorderMargin)
{
    MVShadow shadow;
    shadow.offset = QPointF(2, 2);
    shadow.blurRadius = 4;
    return photoFrameWithMaxSize(photo, maxSize, shadow, shadowMargin, photoFrameBorderMargin);
}

QImage photoFrameWithMaxSize(const QImage& photo, const QSizeF& maxSize, const MVShadow& frameShadow,
                             qreal shadowMargin, qreal photoFrameBorderMargin)
{
    if (maxSize.width() < 1 || maxSize.height() < 1)
        MVLog("Warning: photo frame of size %@ x %@", maxSize.width(), maxSize.height());
    const QSizeF photoSize = photo.deviceIndependentSize();
    if (photo.isNull() || photoSize.isEmpty())
        return QImage();
    const qreal inset = 2 * (shadowMargin + photoFrameBorderMargin);
    const qreal roomWidth = maxSize.width() - 2 * inset, roomHeight = maxSize.height() - 2 * inset;
    // The smaller ratio keeps the proportions and may enlarge a small photo. With a 200 x 200
    // maximum and both margins 5, inset is 20 and the room 160 x 160; a 320 x 160 photo scales by
    // 0.5 to 160 x 80, placed at (20, 60).
    const qreal scale = std::min(roomWidth / photoSize.width(), roomHeight / photoSize.height());
    const QSizeF scaled = photoSize * scale;
    const QRectF photoRect((maxSize.width() - scaled.width()) / 2, (maxSize.height() - scaled.height()) / 2,
                           scaled.width(), scaled.height());

    QImage canvas(std::max(1, int(std::ceil(maxSize.width()))), std::max(1, int(std::ceil(maxSize.height()))),
                  QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::transparent);
    // Margins that use up the room give a blank canvas, not a null image.
    if (scale <= 0)
        return canvas;
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal mat = 2 * photoFrameBorderMargin;
    mvDrawWithShadow(painter, frameShadow, [&](QPainter& p) {
        p.fillRect(photoRect.adjusted(-mat, -mat, mat, mat), Qt::white);
    });
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(photoRect, photo);
    return canvas;
}
