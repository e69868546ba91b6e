#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

// One card of a flip-display digit group: the front shows the top half of
// its number, the back the bottom half of the number below (turned upside
// down, so it reads right once the card has folded down). The group places
// it and the display paints it; it is no widget of its own.
class RZCFlipCardLayer
{
public:
    // Card size in points (one half of a digit).
    static constexpr double kWidth = 56;
    static constexpr double kHeight = 29;

    RZCFlipCardLayer(const QPointF& origin, qint64 topNumber, qint64 flipperCount, int flipperType,
                     qreal contentsScale);

    // "RZFD-top<n>" (position 0) or "RZFD-bottom<n-1>" (position 1, wrapping
    // to count - 1 for card 0), then "red" (type 1) or "-redBG" (type 2).
    // Another position raises "Invalid position".
    static QString imageNameForPosition(int position, qint64 topNumber, qint64 flipperCount, int flipperType);

    qint64 number() const { return m_number; }
    bool isFlipped() const { return m_flipped; }
    void setFlipped(bool flipped);
    QImage topImage() const { return m_topImage; }
    QImage bottomImage() const { return m_bottomImage; }
    // What the card shows now: the back when flipped.
    QImage contents() const { return m_flipped ? m_bottomImage : m_topImage; }
    QRectF frame() const { return m_frame; }
    qreal contentsScale() const { return m_contentsScale; }

    // --- Placement (set by the group) ---
    int position() const { return m_position; }
    bool isHidden() const { return m_hidden; }
    double zPosition() const { return m_z; }
    // The turn about the hinge (0: standing up, pi: folded down), moving
    // over the duration from the angle shown at startMs.
    void setRotation(double radians, qint64 startMs, qint64 durationMs);
    double rotationAt(qint64 nowMs) const;
    double targetRotation() const { return m_toRotation; }
    bool isAnimatingAt(qint64 nowMs) const { return nowMs < m_startMs + m_durationMs && m_fromRotation != m_toRotation; }
    void place(int position, bool hidden, double z)
    {
        m_position = position;
        m_hidden = hidden;
        m_z = z;
    }

private:
    qint64 m_number = 0;
    bool m_flipped = false;
    QImage m_topImage;
    QImage m_bottomImage;
    QRectF m_frame;
    qreal m_contentsScale = 1;
    int m_position = 0;
    bool m_hidden = true;
    double m_z = 0;
    double m_fromRotation = 0;
    double m_toRotation = 0;
    qint64 m_startMs = 0;
    qint64 m_durationMs = 0;
};
