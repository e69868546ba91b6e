/*
 * Renders a drawing's silhouette into an off-screen layer, blurs it, recolours it and puts it
 * under the drawing itself. The blur keeps a running sum along each row, so its cost per pixel
 * does not grow with the radius. A fully transparent shadow colour, or a layer that cannot be
 * allocated, leaves just the plain drawing.
 */
#include "MVShadow.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <vector>

namespace {

// One horizontal box-blur pass over the alpha of a premultiplied image,
// written transposed so that two calls blur both directions.
QImage boxBlurTransposed(const QImage& source, int radius)
{
    const int w = source.width(), h = source.height();
    QImage out(h, w, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const int window = 2 * radius + 1;
    std::vector<int> alpha(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(x)] = qAlpha(line[x]);
        int sum = 0;
        // The window starts centred on x = 0, and pixels outside the row count as 0. With radius
        // 1, a row of alphas 0, 255, 0 comes out as 85, 85, 85.
        for (int x = -radius; x <= radius; ++x)
            sum += (x >= 0 && x < w) ? alpha[size_t(x)] : 0;
        for (int x = 0; x < w; ++x) {
            const int a = sum / window;
            reinterpret_cast<QRgb*>(out.scanLine(x))[y] = qRgba(0, 0, 0, a);
            const int leaving = x - radius, entering = x + radius + 1;
            if (leaving >= 0)
                sum -= alpha[size_t(leaving)];
            if (entering < w)
                sum += alpha[size_t(entering)];
        }
    }
    return out;
}

} // namespace

void mvDrawWithShadow(QPainter& painter, const MVShadow& shadow, const std::function<void(QPainter&)>& paint)
{
    QPaintDevice* device = painter.device();
    if (device && shadow.color.alpha() > 0) {
        const qreal ratio = device->devicePixelRatioF();
        QImage layer(int(std::ceil(device->width() * ratio)), int(std::ceil(device->height() * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
        if (!layer.isNull()) {
            layer.setDevicePixelRatio(ratio);
            layer.fill(Qt::transparent);
            {
                QPainter shape(&layer);
                shape.setRenderHints(painter.renderHints());
                shape.setTransform(painter.transform());
                paint(shape);
            }
            // Three box passes come close to a Gaussian of the radius.
            const int radius = int(std::round(shadow.blurRadius * ratio / 3));
            // A blur radius of 4 at ratio 1 gives a box radius of 1, a window of 3 pixels. Below
            // 1.5 device pixels the box radius rounds to 0 and the shadow stays sharp.
            if (radius > 0) {
                for (int pass = 0; pass < 3; ++pass)
                    layer = boxBlurTransposed(boxBlurTransposed(layer, radius), radius);
                // The blur returns a new image with ratio 1, so the ratio must be set again before
                // the tint and the final draw measure the layer.
                layer.setDevicePixelRatio(ratio);
            }
            {
                QPainter tint(&layer);
                // SourceIn keeps the layer's alpha as a mask and takes the colour from the fill.
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(QRectF(QPointF(0, 0), layer.deviceIndependentSize()), shadow.color);
            }
            painter.save();
            // The shape was drawn into the layer with the painter's transform; applying it again
            // would misplace the shadow and also rotate or scale the offset.
            painter.resetTransform();
            painter.drawImage(shadow.offset, layer);
            painter.restore();
        }
    }
    paint(painter);
}
