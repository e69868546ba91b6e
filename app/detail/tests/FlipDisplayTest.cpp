/*
 * Checks a countdown display made of flip cards, from the image name of one card up to the painted
 * view. The group tests call flipToNumber directly, where one call turns at most one card. The
 * view tests set an end time relative to a test clock, start the timer and advance the clock by
 * hand, then read back numbers, opacity, hidden flags, frames and plates. The end time is set
 * before the clock moves, and the time spent settling counts against the countdown, so several
 * tests add a margin to the seconds they ask for.
 */
#include <app/detail/RZCFlipCardLayer.h>
#include <app/detail/RZCFlipDisplayFlipperGroup.h>
#include <app/detail/RZCTimeFlipDisplayView.h>

#include <platform/Assert.h>
#include <testing/TestClock.h>
#include <testing/gui/Screenshot.h>

#include <gtest/gtest.h>

#include <QImage>

namespace {

using Plate = RZCTimeFlipDisplayView::Plate;

// The clock is declared before the view, so it is built first and destroyed last, and the view
// never outlives the time source it is tested with.
class FlipDisplayTest : public ::testing::Test
{
protected:
    qv::test::TestClock clock;
    RZCTimeFlipDisplayView view;

    void endIn(qint64 seconds) { view.setLocalEndTime(clock.now().addSecs(seconds)); }
    // Enough ticks for every group to step down to its number (at most 10 steps each).
    void settle()
    {
        // These 1.2 seconds also come off the time left, so a test that reads seconds must add a
        // margin to its end time.
        view.startTimer();
        clock.advance(1.2);
    }
    // The target changes as soon as a step begins, so it can be read without waiting for the fold
    // to finish.
    qint64 shown(int group) const { return view.group(group).targetNumber(); }
    double opacity(int group) const { return view.group(group).opacity(); }
    bool hidden(int group) const { return view.group(group).isHidden(); }
};

// Holds the scale factor a test gives it, as a window moving to another screen would.
class ScaledFlipDisplay : public RZCTimeFlipDisplayView
{
public:
    // Changing this value does not notify the view. A test must call
    // viewDidChangeBackingProperties() afterwards.
    double scale = 1;
    double scaleFactor() const override { return scale; }
};

} // namespace

TEST_F(FlipDisplayTest, TheImagesOfEveryCardAreMadeAtBuildTime)
{
    for (int type : {0, 2}) {
        for (qint64 count : {6, 10}) {
            RZCFlipDisplayFlipperGroup group(count, type, 1.0);
            for (const auto& card : group.cards()) {
                EXPECT_FALSE(card->topImage().isNull()) << count << " type " << type << " card " << card->number();
                EXPECT_FALSE(card->bottomImage().isNull()) << count << " type " << type;
            }
        }
    }
    EXPECT_FALSE(RZCFlipDisplayFlipperGroup::sharedBackground(1).isNull());
}

// A top image carries the card's own number, a bottom image the number one below it, because a
// card that has folded over shows the lower half of the next number. Below 0 it wraps to the
// highest card: card 0 gives bottom9 in a group of ten and bottom5 in a group of six. The type
// only picks the suffix.
TEST_F(FlipDisplayTest, CardImageNamesFollowPositionNumberAndType)
{
    struct Case
    {
        int position;
        qint64 number, count;
        int type;
        const char* name;
    } cases[] = {
        {0, 7, 10, 0, "RZFD-top7"},      {1, 7, 10, 0, "RZFD-bottom6"}, {1, 0, 10, 0, "RZFD-bottom9"},
        {1, 0, 6, 0, "RZFD-bottom5"},    {0, 3, 6, 1, "RZFD-top3red"},  {1, 4, 10, 2, "RZFD-bottom3-redBG"},
        {0, 0, 10, 2, "RZFD-top0-redBG"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RZCFlipCardLayer::imageNameForPosition(c.position, c.number, c.count, c.type),
                  QString::fromLatin1(c.name));
    // ADD_FAILURE is reached only when nothing is thrown. An exception of another type would
    // escape the catch and fail the test too.
    try {
        RZCFlipCardLayer::imageNameForPosition(2, 1, 10, 0);
        ADD_FAILURE() << "position 2 accepted";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("Invalid position"));
    }
}

TEST_F(FlipDisplayTest, GroupsGuardTheirCountAndTheirRange)
{
    try {
        RZCFlipDisplayFlipperGroup group(5, 0, 1.0);
        ADD_FAILURE() << "five cards accepted";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("flipper count must be at least 6"));
    }
    // A group of six holds the numbers 0 to 5, so 6 is the first one out of range.
    RZCFlipDisplayFlipperGroup group(6, 0, 1.0);
    try {
        group.flipToNumber(6);
        ADD_FAILURE() << "6 accepted by a group of six";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("number to flip to too large!"));
    }
}

// A group only counts down, one card per call: from 0 it wraps to 9, then goes to 8 and 7. The
// fourth call finds 7 already shown and turns nothing, so the step count stays at 3.
TEST_F(FlipDisplayTest, AGroupAtZeroAskedForSevenStepsNineEightSeven)
{
    RZCFlipDisplayFlipperGroup group(10, 0, 1.0);
    QList<qint64> seen;
    for (int i = 0; i < 4; ++i) {
        group.flipToNumber(7);
        seen << group.targetNumber();
    }
    EXPECT_EQ(seen, (QList<qint64>{9, 8, 7, 7}));
    EXPECT_EQ(group.stepCount(), 3);
}

// Position 2 is the upright card in front and position 3 the one that has just folded over. With 8
// shown, positions 1 to 4 hold 7, 8, 9 and 0, and the outer positions 0 and 5 are hidden.
TEST_F(FlipDisplayTest, CardsSitAtTheirPositionsAroundTheShownNumber)
{
    RZCFlipDisplayFlipperGroup group(10, 0, 1.0);
    group.flipToNumber(4); // 9
    group.flipToNumber(4); // 8
    ASSERT_EQ(group.targetNumber(), 8);
    const RZCFlipCardLayer* front = group.cardAtPosition(2);
    const RZCFlipCardLayer* folded = group.cardAtPosition(3);
    ASSERT_TRUE(front && folded);
    EXPECT_EQ(front->number(), 8);
    EXPECT_FALSE(front->isFlipped());
    EXPECT_EQ(folded->number(), 9); // its back: the bottom half of 8
    EXPECT_TRUE(folded->isFlipped());
    EXPECT_EQ(group.cardAtPosition(1)->number(), 7);
    EXPECT_EQ(group.cardAtPosition(4)->number(), 0); // wraps
    EXPECT_TRUE(group.cardAtPosition(0)->isHidden());
    EXPECT_TRUE(group.cardAtPosition(5)->isHidden());
    EXPECT_FALSE(group.cardAtPosition(1)->isHidden());
    EXPECT_FALSE(group.cardAtPosition(4)->isHidden());

    // Faded: the cards just behind are hidden too.
    group.setOpacity(0.5);
    group.flipToNumber(8); // only the opacity changed: still one step
    // After an opacity change the group does not stop at the number it already shows: asked for 8
    // while at 8, it takes a step and lands on 7.
    EXPECT_EQ(group.targetNumber(), 7);
    EXPECT_TRUE(group.cardAtPosition(1)->isHidden());
    EXPECT_TRUE(group.cardAtPosition(4)->isHidden());
    EXPECT_FALSE(group.cardAtPosition(2)->isHidden());
}

TEST_F(FlipDisplayTest, TheFoldTurnsOverOneHundredFiftyMilliseconds)
{
    RZCFlipDisplayFlipperGroup group(10, 0, 1.0);
    clock.advance(1);
    group.flipToNumber(5);
    // The step from 0 to 9 brings card 9 to the front and moves card 0 from position 2 to position
    // 3, so the card has to be looked up after the flip.
    const RZCFlipCardLayer* folding = group.cardAtPosition(3); // card 0, was standing at 2
    ASSERT_EQ(folding->number(), 0);
    // The clock has not moved since the flip, so this is the moment the fold began. The end is
    // exclusive: at 150 ms the card lies at a half turn and no longer counts as animating.
    const qint64 start = qv::nowMSecs();
    EXPECT_DOUBLE_EQ(folding->rotationAt(start), 0);
    EXPECT_NEAR(folding->rotationAt(start + 75), M_PI / 2, 1e-9);
    EXPECT_DOUBLE_EQ(folding->rotationAt(start + 150), M_PI);
    EXPECT_TRUE(group.isAnimatingAt(start + 100));
    EXPECT_FALSE(group.isAnimatingAt(start + 150));
}

TEST_F(FlipDisplayTest, TwoDaysThreeHoursFourMinutesReadInTheDaysLayout)
{
    // The extra 30 seconds absorb the settling time: 28.8 are left afterwards, so the minutes
    // still read 04. Days, hours and minutes take two groups each, from group 0 on.
    endIn(2 * 86400 + 3 * 3600 + 4 * 60 + 30);
    settle();
    EXPECT_FALSE(view.isIn24hMode());
    EXPECT_TRUE(view.isPlateShown(Plate::Days));
    EXPECT_FALSE(view.isPlateShown(Plate::Hours));
    EXPECT_EQ(QList<qint64>({shown(0), shown(1), shown(2), shown(3), shown(4), shown(5)}),
              QList<qint64>({0, 2, 0, 3, 0, 4}));
    for (int g = 0; g < 6; ++g)
        EXPECT_EQ(opacity(g), 1.0) << g;
    EXPECT_EQ(view.group(0).frame().x(), 28);
    EXPECT_EQ(view.group(6).frame().x(), 500); // beyond the minutes, clipped
    qv::test::saveScreenshot(&view, QStringLiteral("flip-countdown-days"));
}

TEST_F(FlipDisplayTest, FiveHoursSevenMinutesNineSecondsDimTheFirstHourDigit)
{
    // The 11 seconds asked for become 9.8 after settling, which reads as 9 whole seconds.
    endIn(5 * 3600 + 7 * 60 + 9 + 2); // margin for the settling ticks
    settle();
    EXPECT_TRUE(view.isIn24hMode());
    EXPECT_TRUE(view.isPlateShown(Plate::Hours));
    EXPECT_EQ(QList<qint64>({shown(2), shown(3), shown(4), shown(5), shown(6), shown(7)}),
              QList<qint64>({0, 5, 0, 7, 0, 9}));
    // Only the leading zero of the hours is dimmed. The zero in the tens of the minutes, group 4,
    // keeps full opacity.
    EXPECT_EQ(opacity(2), 0.5);
    for (int g : {3, 4, 5})
        EXPECT_EQ(opacity(g), 1.0) << g;
    // Seconds have two pairs of groups and one pair shows at a time: 6 and 7 normally, 8 and 9
    // with the red cards in the last minute.
    EXPECT_TRUE(hidden(8) && hidden(9));
    EXPECT_FALSE(hidden(6) || hidden(7));
    EXPECT_EQ(view.group(2).frame().x(), 38);
    EXPECT_LT(view.group(0).frame().x(), 0);
    qv::test::saveScreenshot(&view, QStringLiteral("flip-countdown-hours"));
}

TEST_F(FlipDisplayTest, TheLastMinuteDimsHoursAndMinutesAndShowsRedSeconds)
{
    endIn(45 + 2);
    settle();
    for (int g : {2, 3, 4, 5})
        EXPECT_EQ(opacity(g), 0.5) << g;
    EXPECT_TRUE(hidden(6) && hidden(7));
    EXPECT_FALSE(hidden(8) || hidden(9));
    EXPECT_EQ(view.group(8).flipperType(), 2);
    EXPECT_EQ(shown(8), 4);
    EXPECT_EQ(shown(9), 5);
    qv::test::saveScreenshot(&view, QStringLiteral("flip-countdown-last-minute"));
}

// Time left is counted in whole seconds, so 0.1 s past the end still reads as 0 and the timer goes
// on. At 1.1 s past the end a full second is missing, which brings the expired plate, hides all
// ten groups and stops the timer.
TEST_F(FlipDisplayTest, ZeroStillReadsZeroThenTheExpiredPlateStopsTheTimer)
{
    endIn(0);
    view.startTimer();
    clock.advance(0.1); // 0.1 s past the end: still 0 whole seconds
    EXPECT_FALSE(view.expired());
    EXPECT_FALSE(view.isPlateShown(Plate::Expired));
    EXPECT_EQ(shown(8), 0);
    EXPECT_EQ(shown(9), 0);
    EXPECT_TRUE(view.isTimerRunning());
    clock.advance(1.0);
    EXPECT_TRUE(view.expired());
    EXPECT_TRUE(view.isPlateShown(Plate::Expired));
    EXPECT_FALSE(view.isPlateShown(Plate::Hours) || view.isPlateShown(Plate::Days));
    for (int g = 0; g < 10; ++g)
        EXPECT_TRUE(hidden(g)) << g;
    EXPECT_FALSE(view.isTimerRunning());
    qv::test::saveScreenshot(&view, QStringLiteral("flip-countdown-expired"));
}

TEST_F(FlipDisplayTest, AnOwnerSettingExpiredGetsThePlateAtTheFirstTick)
{
    // The end is an hour away, so the plate can come only from the flag.
    endIn(3600);
    view.setExpired(true);
    view.startTimer();
    clock.advance(0.1);
    EXPECT_TRUE(view.isPlateShown(Plate::Expired));
    EXPECT_FALSE(view.isTimerRunning());
}

TEST_F(FlipDisplayTest, GoodTillCancelledShowsItsPlateAndStops)
{
    endIn(3600);
    view.setGoodTillCanceled(true);
    view.startTimer();
    clock.advance(0.1);
    EXPECT_TRUE(view.isPlateShown(Plate::GoodTillCanceled));
    EXPECT_FALSE(view.isTimerRunning());
}

// At 0.1 s there are 86400.9 seconds left, which is still one day. At 2.1 s there are 86398.9, or
// 23:59:58, so the layout changes: the hours move from x 193 to 38 and the seconds come into view
// at 318.
TEST_F(FlipDisplayTest, PassingFromOneDayToTwentyThreeHoursSwitchesTheLayout)
{
    endIn(86400 + 1);
    view.startTimer();
    clock.advance(0.1);
    EXPECT_FALSE(view.isIn24hMode());
    EXPECT_EQ(view.group(2).frame().x(), 193);
    clock.advance(2.0);
    EXPECT_TRUE(view.isIn24hMode());
    EXPECT_EQ(view.group(2).frame().x(), 38);
    EXPECT_EQ(view.group(6).frame().x(), 318);
    EXPECT_TRUE(view.isPlateShown(Plate::Hours));
    EXPECT_FALSE(view.isPlateShown(Plate::Days));
    // The groups turn one card per step, so they need more ticks before the digits read 23 and 59.
    clock.advance(1.5);
    EXPECT_EQ(QList<qint64>({shown(2), shown(3), shown(4), shown(5)}), QList<qint64>({2, 3, 5, 9}));
}

// Two day groups cannot hold 150, so the count is capped at 99, while the timer keeps running for
// the real end time.
TEST_F(FlipDisplayTest, EndsAHundredAndFiftyDaysAwayShowNinetyNineAndKeepRunning)
{
    endIn(150 * 86400);
    settle();
    EXPECT_EQ(shown(0), 9);
    EXPECT_EQ(shown(1), 9);
    EXPECT_TRUE(view.isTimerRunning());
    EXPECT_FALSE(view.expired());
}

TEST_F(FlipDisplayTest, AQuietTickStepsNothing)
{
    // Settling brings the 600 seconds to 598.8 and the next advance to 598.5. Both read as 9
    // minutes, so no digit has a reason to turn.
    endIn(2 * 86400 + 600);
    settle();
    int steps = 0;
    for (const auto& g : view.flipperGroups())
        steps += g->stepCount();
    clock.advance(0.3); // the minutes do not change
    int after = 0;
    for (const auto& g : view.flipperGroups())
        after += g->stepCount();
    EXPECT_EQ(after, steps);
}

TEST_F(FlipDisplayTest, AnotherScaleRebuildsTheGroupsFromZero)
{
    ScaledFlipDisplay scaled;
    scaled.setLocalEndTime(clock.now().addSecs(3 * 3600 + 120));
    scaled.startTimer();
    clock.advance(1.2);
    ASSERT_EQ(scaled.group(3).targetNumber(), 3);
    // The address identifies the group object. If it is unchanged after the next call, the groups
    // were not rebuilt. It is not used once the scale has changed, since the old group may be
    // gone.
    const auto* before = &scaled.group(3);
    scaled.viewDidChangeBackingProperties(); // same scale: nothing
    EXPECT_EQ(&scaled.group(3), before);
    scaled.scale = 2;
    scaled.viewDidChangeBackingProperties();
    EXPECT_EQ(scaled.oldScaleFactor(), 2);
    EXPECT_EQ(scaled.group(3).targetNumber(), 0);
    EXPECT_EQ(scaled.group(3).cards().front()->contentsScale(), 2);
    // The timer was not started again, so it must have survived the rebuild. From 0 the hour digit
    // turns seven cards, 9 down to 3.
    clock.advance(1.2);
    EXPECT_EQ(scaled.group(3).targetNumber(), 3);
}

TEST_F(FlipDisplayTest, PaintsTheFoldHalfway)
{
    endIn(3 * 3600 + 1);
    view.startTimer();
    clock.advance(0.1);
    // A fold takes 150 ms, so after 75 ms the card stands at a quarter turn when the view is
    // painted.
    clock.advance(0.075); // halfway through a fold
    QImage image(view.size(), QImage::Format_ARGB32);
    view.render(&image);
    EXPECT_FALSE(image.isNull());
    qv::test::saveScreenshot(&view, QStringLiteral("flip-countdown-mid-fold"));
}
