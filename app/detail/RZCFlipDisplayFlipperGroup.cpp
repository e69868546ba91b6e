/*
 * Keeps one digit as a ring of cards and draws it. A step lowers the target number by one and
 * works out every card's position again; the position decides the card's depth, visibility and
 * resting angle, and the card leaving position 2 for 3 is the one seen folding over. Painting asks
 * the cards for their angle at the given time, so the owner has to keep repainting while
 * isAnimatingAt() is true.
 */
#include "RZCFlipDisplayFlipperGroup.h"

#include "RZCFlipImages.h"

#include <platform/Assert.h>
#include <platform/Clock.h>

#include <QPainter>
#include <QTransform>
#include <QtMath>
#include <algorithm>
#include <mutex>

namespace {

// Card origin inside the group, as the cards' lower-left corner stands 47
// points above the group's bottom edge in the pictures' geometry.
constexpr double kCardX = 3;
constexpr double kGroupHeight = 76;
constexpr double kCardBottomFromGroupBottom = 47;

} // namespace

QImage RZCFlipDisplayFlipperGroup::sharedBackground(qreal contentsScale)
{
    static std::once_flag once;
    static QImage background;
    std::call_once(once, [contentsScale] {
        // Only the first call's scale counts. The constructor makes that call, so the 1 that
        // paint() passes never chooses the picture.
        background = RZCFlipImageNamed(QStringLiteral("RZFD-flipperBackground"), contentsScale);
    });
    return background;
}

RZCFlipDisplayFlipperGroup::RZCFlipDisplayFlipperGroup(qint64 flipperCount, int flipperType, qreal contentsScale)
    : m_flipperCount(flipperCount), m_flipperType(flipperType)
{
    // Six cards fill positions 0 to 5, so each of the five special poses and the default one in
    // prepareLayer() has a card.
    QV_ASSERT_TEXT(flipperCount >= 6, QStringLiteral("flipper count must be at least 6"));
    sharedBackground(contentsScale);
    const QPointF origin(kCardX, kGroupHeight - kCardBottomFromGroupBottom - RZCFlipCardLayer::kHeight);
    m_cards.reserve(size_t(flipperCount));
    for (qint64 i = 0; i < flipperCount; ++i)
        m_cards.push_back(std::make_unique<RZCFlipCardLayer>(origin, i, flipperCount, flipperType, contentsScale));
    m_targetNumber = 0;
    moveFlippersToPositions();
}

void RZCFlipDisplayFlipperGroup::flipToNumber(qint64 n)
{
    QV_ASSERT_TEXT(n < m_flipperCount, QStringLiteral("number to flip to too large!"));
    // Reaching n can take several calls: from 2 to 5 in a group of six goes 1, 0, 5. setOpacity()
    // does not place the cards again, so a changed opacity also forces a step, which applies the
    // fading.
    if (n == m_targetNumber && m_opacity == m_oldOpacity)
        return;
    m_oldOpacity = m_opacity;
    flipOnce();
}

void RZCFlipDisplayFlipperGroup::flipOnce()
{
    m_targetNumber = m_targetNumber == 0 ? m_flipperCount - 1 : m_targetNumber - 1;
    ++m_steps;
    moveFlippersToPositions();
}

void RZCFlipDisplayFlipperGroup::moveFlippersToPositions()
{
    const bool faded = m_opacity < 0.99;
    const qint64 nowMs = qv::nowMSecs();
    for (qint64 i = 0; i < m_flipperCount; ++i) {
        // With ten cards and target 0, card 0 gets 2, card 1 gets 3 and card 9 gets 11 % 10 = 1.
        // With target 9, card 0 gives -7, and adding the count before the second remainder makes
        // that 3 instead of a negative position.
        const qint64 p = ((i - m_targetNumber + 2) % m_flipperCount + m_flipperCount) % m_flipperCount;
        prepareLayer(*m_cards[size_t(i)], int(p), faded, nowMs);
    }
}

void RZCFlipDisplayFlipperGroup::prepareLayer(RZCFlipCardLayer& card, int position, bool faded, qint64 nowMs)
{
    // z as the pictures' depth order: 0 far back, 1 and 4 just behind, 2 and 3 in front.
    constexpr double kBehind = double(0.005f);
    switch (position) {
    case 0:
        card.place(0, true, -5000);
        card.setRotation(0, nowMs, kFlipDurationMs);
        card.setFlipped(false);
        break;
    case 1:
        // Half-transparent front cards would let this one and the card at 4 show through, so
        // fading hides both.
        card.place(1, faded, kBehind);
        card.setRotation(0, nowMs, kFlipDurationMs);
        card.setFlipped(false);
        break;
    case 2:
        card.place(2, false, 100);
        card.setRotation(0, nowMs, kFlipDurationMs);
        card.setFlipped(false);
        break;
    case 3:
        card.place(3, false, 100);
        card.setRotation(M_PI, nowMs, kFlipDurationMs);
        card.setFlipped(true);
        break;
    case 4:
        card.place(4, faded, kBehind);
        card.setRotation(M_PI, nowMs, kFlipDurationMs);
        card.setFlipped(true);
        break;
    default:
        // Cards wait here folded and hidden. The step from the last position to 0 sets them back
        // to angle 0, hidden as well, so that turn is not seen.
        card.place(position, true, -5000);
        card.setRotation(M_PI, nowMs, kFlipDurationMs);
        card.setFlipped(true);
        break;
    }
}

const RZCFlipCardLayer* RZCFlipDisplayFlipperGroup::cardAtPosition(int position) const
{
    for (const auto& card : m_cards)
        if (card->position() == position)
            return card.get();
    return nullptr;
}

bool RZCFlipDisplayFlipperGroup::isAnimatingAt(qint64 nowMs) const
{
    return std::any_of(m_cards.begin(), m_cards.end(),
                       [nowMs](const auto& card) { return !card->isHidden() && card->isAnimatingAt(nowMs); });
}

void RZCFlipDisplayFlipperGroup::paint(QPainter& painter, qint64 nowMs) const
{
    if (m_hidden)
        return;
    painter.save();
    painter.translate(m_frame.topLeft());
    painter.setOpacity(painter.opacity() * m_opacity);
    const QImage background = sharedBackground(1);
    if (!background.isNull())
        painter.drawImage(QRectF(QPointF(0, 0), m_frame.size()), background);

    std::vector<const RZCFlipCardLayer*> shown;
    for (const auto& card : m_cards)
        if (!card->isHidden())
            shown.push_back(card.get());
    std::stable_sort(shown.begin(), shown.end(), [](const RZCFlipCardLayer* a, const RZCFlipCardLayer* b) {
        if (a->zPosition() != b->zPosition())
            return a->zPosition() < b->zPosition();
        return a->position() < b->position(); // the folding card (3) over the standing one
    });
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const RZCFlipCardLayer* card : shown) {
        const QRectF frame = card->frame();
        const double angle = card->rotationAt(nowMs);
        // Turn about the hinge, the card's lower edge; past a quarter turn the back faces us.
        QTransform turn;
        turn.translate(frame.center().x(), frame.bottom());
        turn.rotate(qRadiansToDegrees(angle), Qt::XAxis);
        const QImage& face = angle > M_PI / 2 ? card->bottomImage() : card->topImage();
        if (face.isNull())
            continue;
        painter.save();
        // Combining with the current transform keeps the translation to the group's frame, which a
        // plain replacement would lose.
        painter.setTransform(turn, true);
        // The origin is now the hinge, so the rectangle ends at y 0: at angle 0 the card stands
        // above the hinge, after a half turn it lies below.
        painter.drawImage(QRectF(-frame.width() / 2, -frame.height(), frame.width(), frame.height()), face);
        painter.restore();
    }
    painter.restore();
}
