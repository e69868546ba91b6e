/*
 * Loads the two pictures of a flip card and works out its turning angle at a given time. The angle
 * is not stepped: each query computes it from the stored angles and times, so callers have to use
 * one clock throughout.
 */
#include "RZCFlipCardLayer.h"

#include "RZCFlipImages.h"

#include <MVKit/MVImageExtensions.h>
#include <platform/Assert.h>

#include <algorithm>

RZCFlipCardLayer::RZCFlipCardLayer(const QPointF& origin, qint64 topNumber, qint64 flipperCount, int flipperType,
                                   qreal contentsScale)
    : m_number(topNumber), m_contentsScale(contentsScale)
{
    m_topImage = RZCFlipImageNamed(imageNameForPosition(0, topNumber, flipperCount, flipperType), contentsScale);
    const QImage back = RZCFlipImageNamed(imageNameForPosition(1, topNumber, flipperCount, flipperType), contentsScale);
    if (!back.isNull())
        m_bottomImage = imageFlippedVertical(back);
    // Without a front picture the nominal card size still gives a usable frame.
    const QSizeF size = m_topImage.isNull() ? QSizeF(kWidth, kHeight) : m_topImage.deviceIndependentSize();
    m_frame = QRectF(origin, size);
}

QString RZCFlipCardLayer::imageNameForPosition(int position, qint64 topNumber, qint64 flipperCount, int flipperType)
{
    QString name;
    if (position == 0)
        name = QStringLiteral("RZFD-top") + QString::number(topNumber);
    else if (position == 1)
        name = QStringLiteral("RZFD-bottom") + QString::number(topNumber == 0 ? flipperCount - 1 : topNumber - 1);
    else
        qv::raiseAssertion(QStringLiteral("Invalid position"));
    if (flipperType == 1)
        name += QStringLiteral("red");
    else if (flipperType == 2)
        name += QStringLiteral("-redBG");
    return name;
}

void RZCFlipCardLayer::setFlipped(bool flipped)
{
    m_flipped = flipped;
}

void RZCFlipCardLayer::setRotation(double radians, qint64 startMs, qint64 durationMs)
{
    // Must come first, while the old turn is still stored. Half way through a turn from 0 to pi, a
    // new one starts at pi / 2 instead of jumping.
    m_fromRotation = rotationAt(startMs);
    m_toRotation = radians;
    m_startMs = startMs;
    m_durationMs = std::max<qint64>(0, durationMs);
}

double RZCFlipCardLayer::rotationAt(qint64 nowMs) const
{
    // Also keeps a zero duration out of the division below.
    if (m_durationMs <= 0 || nowMs >= m_startMs + m_durationMs)
        return m_toRotation;
    // A time before the start gives t = 0, the starting angle.
    const double t = std::clamp(double(nowMs - m_startMs) / double(m_durationMs), 0.0, 1.0);
    return m_fromRotation + (m_toRotation - m_fromRotation) * t;
}
