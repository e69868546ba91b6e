/*
 * Drives the item detail toolbar through a real view and controller and records what a receiver
 * hears. A selection can start in the view, by a mouse click, or in the controller, by its setter;
 * both ways end with the view's selected keyword and the controller's segment in agreement and the
 * action sent to the target. Waking the controller already makes a selection, so target and action
 * must be set before it, and a test that counts actions clears the record first. Other tests check
 * the keyword mapping, the logged warning without a target, and the pictures and colours.
 */
#include <app/detail/RZItemDetailToolbarController.h>
#include <app/detail/RZItemDetailToolbarView.h>

#include <app/resources/RZResources.h>
#include <platform/Assert.h>
#include <testing/LogCapture.h>
#include <testing/gui/Screenshot.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

namespace {

// Looked up in the log as plain text, so it has to match the controller's message character for
// character.
const char* const kWarning = "Warning: ItemDetail toolbar changed but no one was notified about it.";

// Stands for the pane that owns the toolbar. The action is given by name and so must be invokable
// through the meta-object, which is why the class has Q_OBJECT and the file ends with its moc
// include.
class Pane : public QObject
{
    Q_OBJECT
public:
    QList<qint64> segments;
    Q_INVOKABLE void segmentedControlAction(QObject* sender)
    {
        // Reads the segment back from the sender during the action, so a recorded number also
        // proves that the new segment was stored before the action went out. The cast relies on
        // the controller being the sender.
        segments << static_cast<RZItemDetailToolbarController*>(sender)->selectedSegment();
    }
};

// The members are destroyed in reverse order, so the controller goes before the view whose address
// it was given.
struct SegmentBar {
    RZItemDetailToolbarView view;
    RZItemDetailToolbarController controller;
    Pane pane;

    explicit SegmentBar(bool withTarget = true)
    {
        view.resize(400, 28);
        controller.setToolbar(&view);
        if (withTarget) {
            controller.setTarget(&pane);
            controller.setAction("segmentedControlAction");
        }
        controller.awakeFromNib();
        paint();
    }
    QImage paint()
    {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        // Only children are drawn and the view's own background is left out, so the white fill
        // stays visible behind the badges.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    void click(int segment)
    {
        // Aims at the middle of the segment's rectangle. Both events are delivered at once, so the
        // selection and its action are done when click() returns.
        const QPointF at = view.rectForKeyWordAtIndex(segment).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(&view, &release);
    }
};

} // namespace

TEST(SegmentBarTest, WakesWithTheThreeKeywordsAndDescriptionSelected)
{
    SegmentBar bar;
    EXPECT_EQ(bar.controller.toolbarButtons(), QStringList({"Description", "Details", "Images"}));
    EXPECT_EQ(bar.view.arrayController()->arrangedObjects(), bar.controller.toolbarButtons());
    EXPECT_EQ(bar.view.arrayController()->selectedObjects(), QStringList({"Description"}));
    EXPECT_EQ(bar.controller.selectedSegment(), 0);
    // Waking selects the first keyword and sends the action for it, hence one 0 before any click.
    EXPECT_EQ(bar.pane.segments, QList<qint64>({0}));
    // The bar's look.
    EXPECT_FALSE(bar.view.drawsBackground());
    EXPECT_FALSE(bar.view.drawsFrame());
    EXPECT_EQ(bar.view.badgeHeight(), 19);
    EXPECT_EQ(bar.view.alignment(), 1);
    EXPECT_EQ(bar.view.labelOffset(), QSizeF(0, 1));
}

TEST(SegmentBarTest, ClickingImagesSelectsSegmentTwoAndSendsTheActionOnce)
{
    SegmentBar bar;
    bar.pane.segments.clear();
    bar.click(2);
    EXPECT_EQ(bar.controller.selectedSegment(), 2);
    EXPECT_EQ(bar.pane.segments, QList<qint64>({2}));
    // Clicking the selected segment again changes nothing and sends nothing.
    bar.click(2);
    EXPECT_EQ(bar.pane.segments, QList<qint64>({2}));
}

TEST(SegmentBarTest, SelectingASegmentInCodeSendsTheActionOnce)
{
    SegmentBar bar;
    bar.pane.segments.clear();
    bar.controller.setSelectedSegment(1);
    EXPECT_EQ(bar.controller.selectedSegment(), 1);
    EXPECT_EQ(bar.pane.segments, QList<qint64>({1}));
    EXPECT_EQ(bar.view.arrayController()->selectedObjects(), QStringList({"Details"}));
    // Segment 1 is already selected, so setting it again must not send a second action.
    bar.controller.setSelectedSegment(1);
    EXPECT_EQ(bar.pane.segments, QList<qint64>({1}));
}

TEST(SegmentBarTest, KeywordsAndSegmentsMapBothWays)
{
    // The mapping needs no toolbar. An unknown or empty keyword falls back to segment 0, but the
    // way back is strict: a segment beyond 2 raises an assertion.
    RZItemDetailToolbarController controller;
    struct {
        const char* keyword;
        qint64 segment;
    } cases[] = {{"Description", 0}, {"Details", 1}, {"Images", 2}, {"Reviews", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(controller.segmentForKeyword(QString::fromLatin1(c.keyword)), c.segment);
    }
    try {
        controller.keywordForSegment(3);
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("unhandled toolbar segment 3"));
    }
}

TEST(SegmentBarTest, AnUnknownKeywordSelectsSegmentZero)
{
    SegmentBar bar;
    // Starts from segment 2, so that the fall back to 0 is a visible change and not the state the
    // bar woke in.
    bar.controller.setSelectedSegment(2);
    bar.pane.segments.clear();
    bar.controller.keywordViewDidSelectKeyword(&bar.view, QStringLiteral("Reviews"));
    EXPECT_EQ(bar.controller.selectedSegment(), 0);
    EXPECT_EQ(bar.view.arrayController()->selectedObjects(), QStringList({"Description"}));
    // The bar reports its own new selection too, so the pane hears segment 0.
    ASSERT_FALSE(bar.pane.segments.isEmpty());
    EXPECT_EQ(bar.pane.segments.last(), 0);
}

TEST(SegmentBarTest, WithoutTargetASelectionIsLoggedAndOnlyStored)
{
    std::string log = qv::test::loggedBy([] {
        // The bar is built inside the captured block because waking already logs the first of the
        // two warnings.
        SegmentBar bar(false);
        bar.click(1);
        EXPECT_EQ(bar.controller.selectedSegment(), 1);
    });
    // Once on waking, once for the click.
    size_t count = 0;
    for (size_t at = log.find(kWarning); at != std::string::npos; at = log.find(kWarning, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log;
}

TEST(SegmentBarTest, BadgesUseTheSegmentBarsPicturesAndColours)
{
    SegmentBar bar;
    EXPECT_EQ(mvImageName(bar.view.imageForKeyword("Description")), QStringLiteral("itemDetail-toolbarBtn_selected"));
    EXPECT_EQ(mvImageName(bar.view.imageForKeyword("Details")), QStringLiteral("itemDetail-toolbarBtn_Keyword0N"));
    const QImage selected = bar.view.imageForKeyword("Description");
    // A label of its own is returned for the selected keyword's badge. The unselected "Details"
    // gets none, and its text colour is the one in fontAttributes().
    const std::optional<MVStyledLabel> label = bar.view.attributedStringForKeyword("Description", selected);
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(label->attributes.color, RZNamedColor(QStringLiteral("keywordViewSelectedTextColor")));
    EXPECT_EQ(label->attributes.font.pixelSize(), 12);
    EXPECT_FALSE(bar.view.attributedStringForKeyword("Details", bar.view.imageForKeyword("Details")).has_value());
    EXPECT_EQ(bar.view.fontAttributes().color, RZNamedColor(QStringLiteral("keywordViewTextColor")));
    EXPECT_EQ(selected.height(), 19);
    qv::test::saveScreenshot(&bar.view, QStringLiteral("segment-bar-light"));
}

// Under the pointer the selected segment keeps its selected text colour:
// its badge is as dark as the selected one.
TEST(SegmentBarTest, TheSelectedSegmentUnderThePointerStaysReadable)
{
    SegmentBar bar;
    const QPointF at = bar.view.rectForKeyWordAtIndex(0).center();
    // A move without a button pressed only puts the pointer over the badge. The check on
    // keywordUnderMouse() makes sure the hovered state was reached before its picture is read.
    QMouseEvent move(QEvent::MouseMove, at, bar.view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&bar.view, &move);
    ASSERT_EQ(bar.view.keywordUnderMouse(), QStringLiteral("Description"));
    const QImage hovered = bar.view.imageForKeyword("Description");
    const std::optional<MVStyledLabel> label = bar.view.attributedStringForKeyword("Description", hovered);
    ASSERT_TRUE(label.has_value()) << mvImageName(hovered).toStdString();
    EXPECT_EQ(label->attributes.color, RZNamedColor(QStringLiteral("keywordViewSelectedTextColor")));
    qv::test::saveScreenshot(&bar.view, QStringLiteral("segment-bar-selected-under-pointer"));
}

TEST(SegmentBarTest, DarkPaletteTakesTheDarkColours)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, Qt::white);
    RZItemDetailToolbarView view;
    view.setPalette(dark);
    EXPECT_EQ(view.fontAttributes().color, RZNamedColor(QStringLiteral("keywordViewTextColor"), dark));
    // Guards the check above, which would prove nothing if the light and dark palettes gave the
    // same colour.
    EXPECT_NE(view.fontAttributes().color, RZNamedColor(QStringLiteral("keywordViewTextColor"), QPalette()));

    QWidget back;
    // The bar draws no background of its own, so the widget behind it has to supply the dark one
    // for the picture.
    back.setPalette(dark);
    back.setAutoFillBackground(true);
    back.resize(400, 28);
    // Owned by the widget behind it. The controller is declared later and so is destroyed before
    // the bar it points to.
    auto* bar = new RZItemDetailToolbarView(&back);
    bar->resize(400, 28);
    RZItemDetailToolbarController controller;
    controller.setToolbar(bar);
    controller.awakeFromNib();
    controller.setSelectedSegment(2);
    qv::test::saveScreenshot(&back, QStringLiteral("segment-bar-dark"));
}

#include "SegmentBarTest.moc"
