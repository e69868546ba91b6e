#pragma once

#include "RZCFlipCardLayer.h"

#include <QImage>
#include <QRectF>
#include <memory>
#include <vector>

class QPainter;

// One digit of the flip display: a ring of cards, card i showing number i,
// that steps one card per call with a 0.15 s fold. Positions: the shown
// number's card at 2, the next higher one (its back is the bottom half) at
// 3; 1 and 4 lie just behind and are hidden while the group is faded.
class RZCFlipDisplayFlipperGroup
{
public:
    // Types: 0 plain, 1 red digits, 2 red background. Fewer than 6 cards
    // raise "flipper count must be at least 6".
    RZCFlipDisplayFlipperGroup(qint64 flipperCount, int flipperType, qreal contentsScale);

    static constexpr qint64 kFlipDurationMs = 150;

    // One step towards n (down, wrapping from 0 to the highest number);
    // a step even at n when only the opacity changed since the last step.
    // n at or above the count raises "number to flip to too large!".
    void flipToNumber(qint64 n);
    void flipOnce();
    void moveFlippersToPositions();
    // Places one card for a position, faded or not.
    static void prepareLayer(RZCFlipCardLayer& card, int position, bool faded, qint64 nowMs);

    qint64 flipperCount() const { return m_flipperCount; }
    int flipperType() const { return m_flipperType; }
    qint64 targetNumber() const { return m_targetNumber; }
    double oldOpacity() const { return m_oldOpacity; }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    const std::vector<std::unique_ptr<RZCFlipCardLayer>>& cards() const { return m_cards; }
    // The card at a position, null when none is there.
    const RZCFlipCardLayer* cardAtPosition(int position) const;
    // How many steps it took (for the display's tests and its repaint).
    int stepCount() const { return m_steps; }
    bool isAnimatingAt(qint64 nowMs) const;

    // Draws the group at its frame: background, then the cards back to front,
    // the folding one turned about the hinge with perspective.
    void paint(QPainter& painter, qint64 nowMs) const;

    // The shared background (made once, at the scale of the first group).
    static QImage sharedBackground(qreal contentsScale);

private:
    qint64 m_flipperCount = 0;
    int m_flipperType = 0;
    qint64 m_targetNumber = 0;
    double m_oldOpacity = 1;
    double m_opacity = 1;
    bool m_hidden = false;
    QRectF m_frame;
    int m_steps = 0;
    std::vector<std::unique_ptr<RZCFlipCardLayer>> m_cards;
};
