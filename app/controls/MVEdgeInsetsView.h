#pragma once

#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPixmap>
#include <QString>
#include <QWidget>

// A background picture stretched over the whole view, cut by edge insets into
// nine parts (corners kept, edges and centre stretched), or into three when
// exactly one pair of opposite insets is zero. Main thread only.
class MVEdgeInsetsView : public QWidget
{
    Q_OBJECT
public:
    // How the slices are put together over the bounds.
    enum class Parts { None, ThreeHorizontal, ThreeVertical, Nine };

    explicit MVEdgeInsetsView(QWidget* parent = nullptr);

    QImage backgroundImage() const { return m_backgroundImage; }
    // Re-slices only when the picture differs from the current one.
    void setBackgroundImage(const QImage& image);
    void setBackgroundImage(const QPixmap& pixmap) { setBackgroundImage(pixmap.toImage()); }

    // Top, left, bottom and right in points (QMarginsF's left, top, right,
    // bottom order). Always re-slices.
    QMarginsF edgeInsets() const { return m_edgeInsets; }
    void setEdgeInsets(const QMarginsF& insets);

    // The nine slices (top-left, top edge, top-right, left edge, centre,
    // right edge, bottom-left, bottom edge, bottom-right; null where an inset
    // is zero), or none without a background picture.
    QList<QImage> backgroundImages() const { return m_backgroundImages; }
    void updateImages();

    // What a paint would draw for the current slices and insets.
    Parts partsToDraw() const;

    // Debugging aid: writes the nine slices as "9part-<slice>.tiff" into the
    // folder. Without a folder it makes a new private temporary folder
    // (owner-only) and writes there, never into the shared /tmp itself.
    // Returns the folder written to (empty when it could not be made).
    // Fewer than nine slices raise "invalid image count (<n> instead of 9)".
    QString dumpSlicedImagesToPath(const QString& folder = QString()) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_backgroundImage;
    QList<QImage> m_backgroundImages;
    QMarginsF m_edgeInsets;
};
