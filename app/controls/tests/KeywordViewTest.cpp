/*
 * Drives a keyword bar with synthetic mouse events and checks its layout, selection, delegate
 * calls and caches. Bar ties a view to an array controller: clicks enter through the view, and the
 * resulting selection is read back from the controller. Label widths are fixed by a subclass, so
 * positions can be worked out by hand: a badge is 88 wide for a label of up to 70, a left-aligned
 * row starts at 4, and 4 points separate neighbours. Further subclasses withhold pictures to reach
 * the fallback paths.
 */
#include <app/controls/MVKeywordView.h>

#include <platform/Assert.h>
#include <testing/gui/Screenshot.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

namespace {

// Exact label widths by text, so that the geometry is known to the point.
class FixedWidthKeywordView : public MVKeywordView
{
public:
    QHash<QString, qreal> widths;

protected:
    // A text without an entry is 70 wide, which gives the 88 point badges (70 + 18) that the
    // positions below count on.
    qreal measureTextWidth(const QString& text, const QFont&) const override { return widths.value(text, 70); }
};

// Writes down what the bar tells its delegate, in order.
class Recorder : public QObject, public MVKeywordViewDelegate
{
public:
    QStringList events;
    // Counts the questions, so that a test can tell a cached label from a fresh one.
    int labelAsks = 0;

    std::optional<QString> keywordViewStringToDrawForKeyword(MVKeywordView*, const QString& keyword) override
    {
        ++labelAsks;
        return keyword.toUpper();
    }
    std::optional<QString> keywordViewTooltipForKeyword(MVKeywordView*, const QString& keyword) override
    {
        return QStringLiteral("tip ") + keyword;
    }
    void keywordViewDidSelectKeyword(MVKeywordView*, const QString& k) override { events << "select " + k; }
    void keywordViewDidUnselectKeyword(MVKeywordView*, const QString& k) override { events << "unselect " + k; }
    void keywordViewDidUnselectKeywords(MVKeywordView*, const QStringList& k) override
    {
        events << "unselect all " + k.join(',');
    }
    void keywordViewSelectionChangedTo(MVKeywordView*, const QStringList& k) override
    {
        events << "now " + k.join(',');
    }
};

// A view with its controller, sized and painted once. The test keeps a share of the controller in
// order to set and read the selection directly.
struct Bar {
    FixedWidthKeywordView view;
    std::shared_ptr<MVKeywordArrayController> keywords;

    Bar(const QStringList& list, int width, const QHash<QString, qreal>& widths = {})
    {
        view.widths = widths;
        keywords = std::make_shared<MVKeywordArrayController>(list);
        view.setArrayController(keywords);
        view.resize(width, 24);
        paint();
    }
    QImage paint()
    {
        QImage image(view.size(), QImage::Format_ARGB32);
        view.render(&image);
        return image;
    }
    // Taken from the view's own layout, so clicks follow the widths in force; an index past the
    // last keyword raises an assertion.
    QPointF centreOf(int index) const { return view.rectForKeyWordAtIndex(index).center(); }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
    {
        // Qt reports no changed button for a move; the buttons held go in the separate buttons
        // argument.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, modifiers);
        // sendEvent() returns after the view has handled the event, so state can be checked on the
        // next line.
        QApplication::sendEvent(&view, &event);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {})
    {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        send(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    }
    void clickKeyword(int index, Qt::KeyboardModifiers modifiers = {}) { click(centreOf(index), modifiers); }
};

const QStringList kSix{"one", "two", "three", "four", "five", "six"};

} // namespace

TEST(KeywordViewTest, BadgeIsTheFlooredLabelWidthButAtLeastSeventyPlusEighteen)
{
    Bar bar({"narrow", "exact", "wide"}, 600, {{"narrow", 50}, {"exact", 70}, {"wide", 100.6}});
    struct {
        const char* keyword;
        int width;
    } cases[] = {{"narrow", 88}, {"exact", 88}, {"wide", 118}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        const QImage badge = bar.view.imageForKeyword(QString::fromLatin1(c.keyword));
        EXPECT_EQ(badge.width(), c.width);
        EXPECT_EQ(badge.height(), 18);
    }
}

// The bar is 320 wide, so the badge from 280 to 368 does not fit, and everything from there on
// goes into the menu. The 44 points after the third badge are enough for the chevron.
TEST(KeywordViewTest, AFourthBadgeThatDoesNotFitGoesBehindTheChevron)
{
    // Badges are 88 wide with 4 between them: the third ends at 276, the
    // fourth at 368.
    Bar bar(kSix, 320);
    // Needed for two selected keywords, and for the menu choice at the end to add six rather than
    // replace the others.
    bar.view.setAllowsMultipleSelection(true);
    bar.keywords->setSelectedObjects({"one", "five"});
    bar.paint();
    EXPECT_EQ(bar.view.overflowKeywords(), QStringList({"four", "five", "six"}));
    const QRectF chevron = bar.view.lastChevronRect();
    ASSERT_FALSE(chevron.isEmpty());
    EXPECT_DOUBLE_EQ(chevron.right(), 320 - 4);
    EXPECT_EQ(bar.view.keywordAtPoint(bar.centreOf(2)), QStringLiteral("three"));
    qv::test::saveScreenshot(&bar.view, QStringLiteral("keyword-bar-overflow"));

    // The test continues while the menu is open, so the click must not block in a nested event
    // loop.
    bar.click(chevron.center());
    QMenu* menu = bar.view.overflowMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles, checked;
    for (QAction* item : menu->actions()) {
        titles << item->text();
        if (item->isChecked())
            checked << item->data().toString();
        EXPECT_TRUE(item->isEnabled());
    }
    EXPECT_EQ(titles, QStringList({"four", "five", "six"}));
    EXPECT_EQ(checked, QStringList({"five"}));
    // Choosing an item applies it like a click.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(bar.keywords->selectedObjects(), QStringList({"one", "five", "six"}));
    menu->close();
}

// The third badge ends at 276 and would fit into 295, but 295 - 276 = 19 is too little for the
// chevron that the hidden keywords need. So the third gives way as well.
TEST(KeywordViewTest, TooLittleRoomForTheChevronAfterTheThirdBadgeHidesItToo)
{
    Bar bar(kSix, 295); // 19 points after the third badge, the chevron needs more than 24
    EXPECT_EQ(bar.view.overflowKeywords(), QStringList({"three", "four", "five", "six"}));
    // The two questions differ: this one is about the badge's own rectangle, the next one also
    // allows for the chevron.
    EXPECT_TRUE(bar.view.keywordAtIndexFitsInBounds(2, QRectF(bar.view.rect())));
    EXPECT_FALSE(bar.view.canDrawKeywordAtIndex(2));
    EXPECT_TRUE(bar.view.keywordAtPoint(bar.centreOf(2)).isNull());
}

TEST(KeywordViewTest, AllFittingDrawsNoChevronAndAClickBetweenBadgesDoesNothing)
{
    // Six badges end at 4 + 6 * 88 + 5 * 4 = 552, inside 600.
    Bar bar(kSix, 600);
    EXPECT_TRUE(bar.view.lastChevronRect().isNull());
    EXPECT_TRUE(bar.view.overflowKeywords().isEmpty());
    bar.send(QEvent::MouseButtonPress, QPointF(94, 12), Qt::LeftButton); // between the first two
    EXPECT_TRUE(bar.view.clickedKeyword().isNull());
    bar.send(QEvent::MouseButtonRelease, QPointF(94, 12), Qt::NoButton);
    EXPECT_TRUE(bar.keywords->selectedObjects().isEmpty());
    EXPECT_EQ(bar.view.overflowMenu(), nullptr);
}

// Just the label widths, 2 * 70 = 140, are taken off the bar width; padding and gaps are not. The
// centred row thus runs from 134 to 314, and its centre at 224 lies 24 right of the bar's centre.
TEST(KeywordViewTest, CentredBadgesStartAfterHalfTheRoomLeftByTheLabels)
{
    Bar bar({"a", "b"}, 400);
    bar.view.setAlignment(1);
    // 4 + floor((400 - 140) / 2)
    EXPECT_DOUBLE_EQ(bar.view.rectForKeyWordAtIndex(0).x(), 134);
    const QRectF last = bar.view.rectForKeyWordAtIndex(1);
    const qreal rowCentre = (134 + last.right()) / 2;
    EXPECT_DOUBLE_EQ(rowCentre - 200, 9 * 2 + 3 * 4 / 2.0);
    // Alignment 2 puts all the room left, 400 - 140 = 260, in front of the row.
    bar.view.setAlignment(2);
    EXPECT_DOUBLE_EQ(bar.view.rectForKeyWordAtIndex(0).x(), 4 + 260);
}

TEST(KeywordViewTest, AnIndexBeyondTheKeywordsIsAProgrammingError)
{
    Bar bar({"a", "b"}, 400);
    // Indexes 0 and 1 exist, so 2 is the first one out of range. The assertion arrives as an
    // exception; reaching FAIL() means that the call returned normally.
    try {
        bar.view.rectForKeyWordAtIndex(2);
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("MVKeywordView: keyword index out ouf bounds"));
    }
}

TEST(KeywordViewTest, NewKeywordsEmptyTheLabelAndTooltipCachesButKeepBadges)
{
    Bar bar({"a", "b"}, 400);
    Recorder delegate;
    bar.view.setDelegate(&delegate);
    EXPECT_EQ(bar.view.getStringToDrawForKeyword("a"), QStringLiteral("A"));
    EXPECT_EQ(bar.view.getStringToDrawForKeyword("a"), QStringLiteral("A"));
    // Two lookups but one question: the second answer came from the cache.
    EXPECT_EQ(delegate.labelAsks, 1);
    EXPECT_EQ(bar.view.getTooltipForKeyword("b"), QStringLiteral("tip b"));
    bar.view.imageForKeyword("a");
    ASSERT_TRUE(bar.view.cachedTooltips().contains("b"));
    ASSERT_TRUE(bar.view.imageCache(MVKeywordView::BadgeState::Normal).contains("a"));

    // The keyword a stays in the list, yet its cached label goes as well; its badge picture
    // survives.
    bar.keywords->setContent({"a", "c"});
    EXPECT_TRUE(bar.view.cachedStringsToDraw().isEmpty());
    EXPECT_TRUE(bar.view.cachedTooltips().isEmpty());
    EXPECT_TRUE(bar.view.imageCache(MVKeywordView::BadgeState::Normal).contains("a"));
}

TEST(KeywordViewTest, WithoutDelegateTheLabelIsTheKeywordAndThereIsNoTooltip)
{
    Bar bar({"a"}, 400);
    EXPECT_EQ(bar.view.getStringToDrawForKeyword("a"), QStringLiteral("a"));
    EXPECT_TRUE(bar.view.getTooltipForKeyword("a").isEmpty());
    EXPECT_TRUE(bar.view.cachedStringsToDraw().isEmpty());
    // An owner can supply them.
    bar.view.setCachedStringsToDrawObject("Alpha", "a");
    bar.view.setCachedTooltip("first", "a");
    EXPECT_EQ(bar.view.getStringToDrawForKeyword("a"), QStringLiteral("Alpha"));
    EXPECT_EQ(bar.view.getTooltipForKeyword("a"), QStringLiteral("first"));
    bar.view.removeCachedTooltipForKeyword("a");
    EXPECT_TRUE(bar.view.getTooltipForKeyword("a").isEmpty());
}

// A click on an unselected badge replaces the selection, unless multiple selection is on or shift
// is both required and held; then it adds. The lone selected badge stays selected on a click
// unless an empty selection is allowed. With multiple selection on, a click on a turns {a, b} into
// {b} but leaves {a} as it is.
TEST(KeywordViewTest, SelectionRules)
{
    struct Case {
        const char* name;
        bool empty, multiple, shift;
        QStringList before;
        int click;
        Qt::KeyboardModifiers modifiers;
        QStringList after;
    } cases[] = {
        {"defaults select one", false, false, false, {}, 0, {}, {"a"}},
        {"defaults replace", false, false, false, {"a"}, 1, {}, {"b"}},
        {"defaults keep the selected one", false, false, false, {"a"}, 0, {}, {"a"}},
        {"shift adds when required", false, false, true, {"a"}, 1, Qt::ShiftModifier, {"a", "b"}},
        {"shift without the flag replaces", false, false, false, {"a"}, 1, Qt::ShiftModifier, {"b"}},
        {"plain click with shift required replaces", false, false, true, {"a"}, 1, {}, {"b"}},
        {"empty allowed unselects", true, false, false, {"a"}, 0, {}, {}},
        {"multiple adds", false, true, false, {"a"}, 2, {}, {"a", "c"}},
        {"multiple unselects one of two", false, true, false, {"a", "b"}, 0, {}, {"b"}},
        {"multiple keeps the only one", false, true, false, {"a"}, 0, {}, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar bar({"a", "b", "c"}, 400);
        // All three flags are set in each round, so no case leans on the view's defaults.
        bar.view.setAllowsEmptySelection(c.empty);
        bar.view.setAllowsMultipleSelection(c.multiple);
        bar.view.setRequiresShiftKeyForMultipleSelection(c.shift);
        bar.keywords->setSelectedObjects(c.before);
        bar.paint();
        bar.clickKeyword(c.click, c.modifiers);
        EXPECT_EQ(bar.keywords->selectedObjects(), c.after);
    }
}

// The old selection is reported as a whole before the change, then the new selection, then the
// clicked keyword.
TEST(KeywordViewTest, APlainClickReportsTheOldSelectionBeforeReplacingIt)
{
    Bar bar({"a", "b", "c"}, 400);
    Recorder delegate;
    bar.view.setDelegate(&delegate);
    bar.keywords->setSelectedObjects({"a"});
    delegate.events.clear();
    bar.clickKeyword(1);
    EXPECT_EQ(delegate.events, QStringList({"unselect all a", "now b", "select b"}));
    delegate.events.clear();
    bar.clickKeyword(1); // already selected: nothing changes, nobody is told
    EXPECT_TRUE(delegate.events.isEmpty());

    bar.view.setAllowsEmptySelection(true);
    bar.clickKeyword(1);
    // Nothing is left selected, so the joined list after "now " is empty. Here the unselect
    // message follows the change and names the one keyword.
    EXPECT_EQ(delegate.events, QStringList({"now ", "unselect b"}));
}

TEST(KeywordViewTest, DraggingOffAPressedBadgeCancelsAndDraggingBackRestoresTheClick)
{
    Bar bar({"a", "b", "c"}, 400);
    const QPointF a = bar.centreOf(0), b = bar.centreOf(1);
    // The release over b selects neither badge: a was given up on the move, and b was not the one
    // pressed.
    bar.send(QEvent::MouseButtonPress, a, Qt::LeftButton);
    EXPECT_EQ(bar.view.clickedKeyword(), QStringLiteral("a"));
    bar.send(QEvent::MouseMove, b, Qt::LeftButton);
    EXPECT_TRUE(bar.view.clickedKeyword().isNull());
    bar.send(QEvent::MouseButtonRelease, b, Qt::NoButton);
    EXPECT_TRUE(bar.keywords->selectedObjects().isEmpty());

    bar.send(QEvent::MouseButtonPress, a, Qt::LeftButton);
    // y = 40 lies below the 24 point high bar. The button stays held, so moving back arms the same
    // badge again.
    bar.send(QEvent::MouseMove, QPointF(a.x(), 40), Qt::LeftButton); // off the bar
    EXPECT_TRUE(bar.view.clickedKeyword().isNull());
    bar.send(QEvent::MouseMove, a, Qt::LeftButton);
    EXPECT_EQ(bar.view.clickedKeyword(), QStringLiteral("a"));
    bar.send(QEvent::MouseButtonRelease, a, Qt::NoButton);
    EXPECT_EQ(bar.keywords->selectedObjects(), QStringList({"a"}));
    EXPECT_TRUE(bar.view.clickedKeyword().isNull());
}

// The picture names combine selection and state: Keyword0 is unselected and Keyword1 selected; N
// is the normal picture, H the pressed one and -hover the hovered one.
TEST(KeywordViewTest, PressedAndHoveredBadgesUseTheirOwnPictures)
{
    Bar bar({"a", "b", "c"}, 400);
    bar.keywords->setSelectedObjects({"b"});
    bar.send(QEvent::MouseMove, bar.centreOf(2), Qt::NoButton);
    EXPECT_EQ(bar.view.keywordUnderMouse(), QStringLiteral("c"));
    EXPECT_EQ(mvImageName(bar.view.imageForKeyword("c")), QStringLiteral("Keyword0-hover"));
    EXPECT_EQ(mvImageName(bar.view.imageForKeyword("b")), QStringLiteral("Keyword1N"));
    EXPECT_EQ(mvImageName(bar.view.imageForKeyword("a")), QStringLiteral("Keyword0N"));
    bar.paint();
    qv::test::saveScreenshot(&bar.view, QStringLiteral("keyword-bar-hover"));

    bar.send(QEvent::MouseButtonPress, bar.centreOf(1), Qt::LeftButton);
    EXPECT_EQ(mvImageName(bar.view.imageForKeyword("b")), QStringLiteral("Keyword1H"));
    bar.paint();
    qv::test::saveScreenshot(&bar.view, QStringLiteral("keyword-bar-pressed-selected"));
    bar.send(QEvent::MouseButtonRelease, bar.centreOf(1), Qt::NoButton);

    // Once the pointer is outside no more hover moves arrive, so the leave event has to end the
    // hover.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar.view, &leave);
    EXPECT_TRUE(bar.view.keywordUnderMouse().isNull());
}

namespace {
// A bar whose pressed and hover pictures are missing.
class PlainPicturesView : public FixedWidthKeywordView
{
protected:
    QImage imageNamed(const QString& name) const override
    {
        // Lets Keyword0N and Keyword1N through; a null image stands for a missing picture.
        return name.endsWith(QLatin1String("N")) ? MVKeywordView::imageNamed(name) : QImage();
    }
};
class NoPicturesView : public FixedWidthKeywordView
{
protected:
    QImage imageNamed(const QString&) const override { return QImage(); }
};
} // namespace

TEST(KeywordViewTest, MissingStatePicturesFallBackButANormalOneMustExist)
{
    PlainPicturesView view;
    auto keywords = std::make_shared<MVKeywordArrayController>(QStringList{"a"});
    view.setArrayController(keywords);
    view.resize(300, 24);
    // The lone badge spans 4 to 92, so x = 40 hovers over it.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 12), QPointF(40, 12), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&view, &move);
    ASSERT_EQ(view.keywordUnderMouse(), QStringLiteral("a"));
    EXPECT_EQ(mvImageName(view.imageForKeyword("a")), QStringLiteral("Keyword0N"));
    // The normal picture stands in but is not filed under the hover state.
    EXPECT_TRUE(view.imageCache(MVKeywordView::BadgeState::Hover).isEmpty());

    NoPicturesView broken;
    broken.setArrayController(keywords);
    try {
        broken.imageForKeyword("a");
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("could not create image for keyword 'a' and imageName: Keyword0N"));
    }
}
