/*
 * Cuts a picture into slices and paints them over the widget's bounds. Setting the picture or the
 * insets leads to updateImages, which refills the slice list and asks for a repaint. paintEvent
 * then lets partsToDraw choose a layout from the slice count and the insets, and drawSlice skips
 * what has no picture or no area. With any count other than nine nothing is painted, and
 * dumpSlicedImagesToPath fails its assertion.
 */
#include "MVEdgeInsetsView.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVImageExtensions.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>

#include <QDir>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

// The values are positions in the slice list, row by row from the top left, and must keep the
// order of kSliceNames.
enum Slice { TopLeft, TopEdge, TopRight, LeftEdge, Center, RightEdge, BottomLeft, BottomEdge, BottomRight };

const char* const kSliceNames[9] = {"topLeft",    "topEdge", "topRight",   "leftEdge",   "center",
                                    "rightEdge",  "bottomLeft", "bottomEdge", "bottomRight"};

void drawSlice(QPainter& painter, const QImage& slice, const QRectF& rect)
{
    // In a view 25 wide with side insets of 10 and 20 the middle would be -5 wide, so it is left
    // out.
    if (!slice.isNull() && rect.width() > 0 && rect.height() > 0)
        painter.drawImage(rect, slice);
}

} // namespace

MVEdgeInsetsView::MVEdgeInsetsView(QWidget* parent) : QWidget(parent) {}

void MVEdgeInsetsView::setBackgroundImage(const QImage& image)
{
    if (image == m_backgroundImage && image.isNull() == m_backgroundImage.isNull())
        return;
    m_backgroundImage = image;
    updateImages();
}

void MVEdgeInsetsView::setEdgeInsets(const QMarginsF& insets)
{
    m_edgeInsets = insets;
    updateImages();
}

void MVEdgeInsetsView::updateImages()
{
    m_backgroundImages = m_backgroundImage.isNull() ? QList<QImage>()
                                                    : imagesBySlicingWithEdgeInsets(m_backgroundImage, m_edgeInsets);
    update();
}

MVEdgeInsetsView::Parts MVEdgeInsetsView::partsToDraw() const
{
    if (m_backgroundImages.size() != 9)
        return Parts::None;
    const bool topBottomZero = m_edgeInsets.top() == 0 && m_edgeInsets.bottom() == 0;
    const bool leftRightZero = m_edgeInsets.left() == 0 && m_edgeInsets.right() == 0;
    // Without top and bottom insets the middle row alone holds the picture. When both pairs are
    // zero the choice falls to Nine, where only the centre has an area.
    if (topBottomZero && !leftRightZero)
        return Parts::ThreeHorizontal;
    if (leftRightZero && !topBottomZero)
        return Parts::ThreeVertical;
    return Parts::Nine;
}

void MVEdgeInsetsView::paintEvent(QPaintEvent*)
{
    const Parts parts = partsToDraw();
    if (parts == Parts::None)
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    const QList<QImage>& s = m_backgroundImages;
    const qreal W = width(), H = height();
    const qreal t = m_edgeInsets.top(), l = m_edgeInsets.left(), b = m_edgeInsets.bottom(),
                r = m_edgeInsets.right();
    switch (parts) {
    case Parts::ThreeHorizontal:
        drawSlice(painter, s[LeftEdge], QRectF(0, 0, l, H));
        drawSlice(painter, s[Center], QRectF(l, 0, W - l - r, H));
        drawSlice(painter, s[RightEdge], QRectF(W - r, 0, r, H));
        break;
    case Parts::ThreeVertical:
        drawSlice(painter, s[TopEdge], QRectF(0, 0, W, t));
        drawSlice(painter, s[Center], QRectF(0, t, W, H - t - b));
        drawSlice(painter, s[BottomEdge], QRectF(0, H - b, W, b));
        break;
    case Parts::Nine: {
        // A view 100 wide with left 10 and right 20 gives columns at 0, 10 and 80, with widths 10,
        // 70 and 20.
        const qreal xs[3] = {0, l, W - r}, ws[3] = {l, W - l - r, r};
        const qreal ys[3] = {0, t, H - b}, hs[3] = {t, H - t - b, b};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                drawSlice(painter, s[row * 3 + column], QRectF(xs[column], ys[row], ws[column], hs[row]));
        break;
    }
    case Parts::None:
        break;
    }
}

QString MVEdgeInsetsView::dumpSlicedImagesToPath(const QString& folder) const
{
    QV_ASSERT_TEXT(m_backgroundImages.size() == 9,
                   mvFormat("invalid image count (%li instead of 9)", qint64(m_backgroundImages.size())));
    QString target = folder;
    if (target.isEmpty()) {
        // A fresh owner-only folder: fixed names in the shared /tmp could be
        // redirected by a link planted there.
        QTemporaryDir made(QDir::tempPath() + QStringLiteral("/9part-XXXXXX"));
        if (!made.isValid()) {
            MVLog("Could not make a folder for the sliced images: %@", made.errorString());
            return QString();
        }
        // Otherwise the folder would be deleted when this block ends, before the slices are
        // written.
        made.setAutoRemove(false);
        target = made.path();
        MVLog("Writing sliced images to %@", target);
    }
    for (int i = 0; i < 9; ++i) {
        const QString path = QDir(target).filePath(mvFormat("%@%@.tiff", "9part-", kSliceNames[i]));
        if (m_backgroundImages[i].isNull()) {
            MVLog("No slice %@ to write (zero inset)", kSliceNames[i]);
            continue;
        }
        QSaveFile file(path);
        // The steps stop at the first failure, so a slice that could not be encoded is not
        // committed and a file already at the path stays as it was. The loop still goes on to the
        // next slice.
        if (!file.open(QIODevice::WriteOnly) || !m_backgroundImages[i].save(&file, "TIFF") || !file.commit())
            MVLog("Could not write %@: %@", path, file.errorString());
    }
    return target;
}
