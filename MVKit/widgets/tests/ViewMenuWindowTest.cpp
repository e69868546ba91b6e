/*
 * Checks free helper functions on menus, combo boxes, widget trees and windows against small
 * widgets built by hand. Each test creates its own objects, and the expected numbers follow from
 * the geometry set just before. Tests that show a window let the event loop run before they read
 * positions or sizes, because layouts and the window system settle them there.
 */
#include <MVKit/MVLog.h>
#include <MVKit/widgets/MVControlExtensions.h>
#include <MVKit/widgets/MVMenuExtensions.h>
#include <MVKit/widgets/MVViewExtensions.h>
#include <MVKit/widgets/MVWindowExtensions.h>
#include <testing/EventLoop.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <gtest/gtest.h>

TEST(MenuExtensions, UniqueTitlesAppendBlanks)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Germany"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Germany "));
    // "Germany" with no blank and with one are both taken, so blanks are added until the title is
    // free, here two. A free title such as "France" is used as it is.
    EXPECT_EQ(mvAddItemWithUniqueTitle(&menu, QStringLiteral("Germany"), "selectSite", QKeySequence())->text(),
              QStringLiteral("Germany  "));
    EXPECT_EQ(mvAddItemWithUniqueTitle(&menu, QStringLiteral("France"), "selectSite", QKeySequence())->text(),
              QStringLiteral("France"));
    EXPECT_EQ(mvLastItem(&menu)->text(), QStringLiteral("France"));
    EXPECT_EQ(mvAction(mvLastItem(&menu)), QByteArray("selectSite"));
    QMenu empty;
    EXPECT_EQ(mvLastItem(&empty), nullptr);
}

TEST(MenuExtensions, AddItemSetsTagTargetAndShortcut)
{
    QMenu menu;
    QObject target;
    QAction* item = mvAddItem(&menu, QStringLiteral("Refresh"), "refreshAction", QKeySequence(QStringLiteral("Ctrl+R")),
                              42, &target, 1);
    EXPECT_EQ(menu.actions().last(), item);
    EXPECT_EQ(mvTag(item), 42);
    EXPECT_EQ(mvTarget(item), &target);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(item->property("mvIndentationLevel").toInt(), 1);
}

TEST(MenuExtensions, ItemWithActionDeepSearchesSubmenusFirst)
{
    QMenu menu;
    QMenu* sub = menu.addMenu(QStringLiteral("View"));
    QAction* inner = mvAddItem(sub, QStringLiteral("Inner"), "toggle", QKeySequence(), 0, nullptr, 0);
    QAction* outer = mvAddItem(&menu, QStringLiteral("Outer"), "toggle", QKeySequence(), 0, nullptr, 0);
    mvAddItem(&menu, QStringLiteral("Only outer"), "other", QKeySequence(), 0, nullptr, 0);
    // Both levels hold an item for "toggle", and the one in the submenu wins. "other" exists on
    // the top level alone and is still found.
    EXPECT_EQ(mvItemWithActionDeep(&menu, "toggle"), inner);
    EXPECT_EQ(mvItemWithActionDeep(&menu, "other")->text(), QStringLiteral("Only outer"));
    EXPECT_EQ(mvItemWithActionDeep(&menu, "missing"), nullptr);
    (void)outer;
}

TEST(MenuExtensions, RemoveItemsByTargetAndAction)
{
    QMenu menu;
    QObject target;
    mvAddItem(&menu, QStringLiteral("a1"), "a", QKeySequence(), 0, &target, 0);
    mvAddItem(&menu, QStringLiteral("a2"), "a", QKeySequence(), 0, &target, 0);
    mvAddItem(&menu, QStringLiteral("a3"), "a", QKeySequence(), 0, nullptr, 0);
    mvAddItem(&menu, QStringLiteral("b1"), "b", QKeySequence(), 0, nullptr, 0);
    MVSetLogLevel(0);
    // One item goes for each listed action: a1 is the first with this target, a2 matches as well
    // but stays, and a3 stays because it has no target. An action that matches nothing is skipped.
    mvRemoveItemsWithTarget(&menu, &target, {"a", "missing"});
    QStringList left;
    for (QAction* a : menu.actions())
        left << a->text();
    EXPECT_EQ(left, QStringList({QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("b1")}));
    // This form removes a3 and b1, which have no target, and leaves a2 although its action is
    // listed.
    mvRemoveItemsWithActions(&menu, {"a", "b"});
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("a2"));
}

TEST(MenuExtensions, PopUpSelectsRepresentedObject)
{
    QComboBox popUp;
    popUp.addItem(QStringLiteral("US"), 0);
    popUp.addItem(QStringLiteral("Germany"), 77);
    mvSelectItemRepresentingObject(&popUp, 77);
    EXPECT_EQ(popUp.currentIndex(), 1);
    // No entry holds 3, so the selection is cleared instead of staying on Germany.
    mvSelectItemRepresentingObject(&popUp, 3);
    EXPECT_EQ(popUp.currentIndex(), -1);
}

TEST(ViewExtensions, TreeSearches)
{
    QWidget root;
    auto* a = new QWidget(&root);
    auto* a1 = new QLabel(a);
    auto* a1x = new QLineEdit(a1);
    auto* b = new QPushButton(&root);
    auto* c = new QLabel(&root);
    // Each widget comes before its own children, and siblings follow in the order of creation.
    EXPECT_EQ(mvAllSubviewsDeep(&root), QList<QWidget*>({a, a1, a1x, b, c}));
    EXPECT_EQ(mvEnclosingViewOfClass<QLabel>(a1x), a1);
    // The search starts at the parent, so a1 is not its own enclosing view, and neither a nor root
    // is a label. In the next check a QLabel satisfies QWidget, so subclasses match.
    EXPECT_EQ(mvEnclosingViewOfClass<QLabel>(a1), nullptr);
    EXPECT_EQ(mvEnclosingViewOfClass(a1x, &QWidget::staticMetaObject), a1);
    // Exact class against kind of class.
    EXPECT_EQ(mvFirstSubviewOfClass(&root, &QWidget::staticMetaObject), a);
    EXPECT_EQ(mvFirstSubviewOfClass(&root, &QAbstractButton::staticMetaObject), nullptr);
    EXPECT_EQ(mvFirstSubviewThatIsKindOfClass(&root, &QAbstractButton::staticMetaObject), b);
    // A QLabel is a QFrame. a1 is one too, but it sits inside a, and the direct child c is
    // preferred.
    EXPECT_EQ(mvFirstSubviewThatIsKindOfClass(&root, &QFrame::staticMetaObject), c);
}

TEST(ViewExtensions, TopmostResponderIsTheHighestField)
{
    QWidget window;
    window.resize(300, 300);
    auto* low = new QLineEdit(&window);
    low->setGeometry(10, 200, 100, 20);
    auto* high = new QLineEdit(&window);
    high->setGeometry(10, 50, 100, 20);
    auto* hidden = new QLineEdit(&window);
    hidden->setGeometry(10, 10, 100, 20);
    hidden->hide();
    auto* label = new QLabel(&window); // takes no focus
    label->setGeometry(10, 0, 100, 20);
    // From the top the order is label at 0, hidden at 10, high at 50, low at 200. The label takes
    // no focus and the hidden field is passed over, which leaves high. The window is never shown,
    // so isVisible() is false for all four and could not tell them apart.
    EXPECT_EQ(mvTopmostResponderWithClasses(&window, {&QLineEdit::staticMetaObject, &QLabel::staticMetaObject}), high);
    EXPECT_EQ(mvTopmostResponderWithClasses(&window, {&QPushButton::staticMetaObject}), nullptr);
    (void)low;
}

TEST(ViewExtensions, GeometryHelpers)
{
    QWidget parent;
    parent.resize(200, 100);
    auto* child = new QWidget(&parent);
    child->setGeometry(10, 10, 20, 20);
    EXPECT_EQ(mvAreaOccupiedBySubviews(&parent), QSizeF(20, 20));
    auto* hidden = new QWidget(&parent);
    hidden->setGeometry(0, 0, 150, 90);
    hidden->hide();
    EXPECT_EQ(mvAreaOccupiedBySubviews(&parent), QSizeF(20, 20));
    // A minimum of 0 counts as unset: a subview at 0 followed by one at
    // (10, 10) does not anchor the box at 0.
    QWidget other;
    (new QWidget(&other))->setGeometry(0, 0, 5, 5);
    (new QWidget(&other))->setGeometry(10, 10, 20, 20);
    // The box runs from 10 to 30 on both axes, hence 20; anchored at 0 it would be 30.
    EXPECT_EQ(mvAreaOccupiedBySubviews(&other), QSizeF(20, 20));
    EXPECT_EQ(mvAreaOccupiedBySubviews(child), QSizeF(0, 0));

    mvCenterInSuperviewFrame(child);
    // (200 - 20) / 2 = 90 and (100 - 20) / 2 = 40.
    EXPECT_EQ(child->pos(), QPoint(90, 40));
    QWidget orphan;
    orphan.resize(40, 10);
    mvCenterInSuperviewFrame(&orphan);
    // Without a parent the centre is the origin, so the position is minus half the size.
    EXPECT_EQ(orphan.pos(), QPoint(-20, -5));
}

TEST(ViewExtensions, FillWithSubviewAndRemoveAll)
{
    QWidget view;
    view.resize(200, 100);
    auto* content = new QWidget;
    mvFillWithSubview(&view, content, QMargins(4, 1, 3, 2));
    view.show();
    qv::test::processEventsFor(20);
    EXPECT_EQ(content->parentWidget(), &view);
    // The margins are left, top, right, bottom: 200 - 4 - 3 = 193 wide and 100 - 1 - 2 = 97 high.
    EXPECT_EQ(content->geometry(), QRect(4, 1, 193, 97));

    // An ancestor cannot become a subview: nothing happens.
    mvFillWithSubview(content, &view);
    EXPECT_EQ(view.parentWidget(), nullptr);
    EXPECT_EQ(content->layout(), nullptr);

    // Subviews are detached, not deleted, so the test deletes content itself. The layout stays on
    // the view with no entries.
    mvRemoveAllSubviews(&view);
    EXPECT_TRUE(mvSubviews(&view).isEmpty());
    EXPECT_EQ(content->parentWidget(), nullptr);
    EXPECT_EQ(view.layout()->count(), 0);
    delete content;
}

TEST(WindowExtensions, ContentSwapKeepsTopEdgeAndCentre)
{
    QMainWindow window;
    auto* toolbar = window.addToolBar(QStringLiteral("t"));
    toolbar->addAction(QStringLiteral("General"));
    auto* first = new QWidget;
    first->resize(300, 200);
    window.setCentralWidget(first);
    window.setGeometry(400, 300, 300, 200 + toolbar->sizeHint().height());
    window.show();
    qv::test::processEventsFor(20);
    const QRect before = window.geometry();
    ASSERT_EQ(first->size(), QSize(300, 200));
    EXPECT_GT(mvToolbarHeight(&window), 0.f);

    QWidget second;
    second.resize(340, 300);
    mvChangeContentViewToView(&window, &second, true, false);
    qv::test::processEventsFor(20);
    EXPECT_EQ(window.centralWidget(), &second);
    EXPECT_EQ(second.size(), QSize(340, 300));
    EXPECT_EQ(window.geometry().top(), before.top());
    EXPECT_EQ(window.geometry().height(), before.height() + 100);
    // Going from 300 to 340 adds 40, half of it on each side. The extra height of 100 all goes
    // downwards, as the top edge stays.
    EXPECT_EQ(window.geometry().left(), before.left() - 20);
    // The old content is handed back, not deleted.
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_TRUE(first->isHidden());
    delete first;
    window.takeCentralWidget();
}

TEST(WindowExtensions, ContentSwapKeepsTheWindowOnTheScreen)
{
    // A window at either edge of the screen grows about its centre only as
    // far as the screen goes.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool atLeft : {true, false}) {
        SCOPED_TRACE(atLeft ? "left edge" : "right edge");
        QMainWindow window;
        auto* first = new QWidget;
        first->resize(200, 150);
        window.setCentralWidget(first);
        // QRect::right() is left + width - 1, so a window 200 wide that ends on the screen's right
        // edge starts at right() - 199.
        window.setGeometry(atLeft ? area.left() : area.right() - 199, area.top() + 40, 200, 150);
        window.show();
        qv::test::processEventsFor(20);
        QWidget second;
        second.resize(area.width() / 2, 150);
        mvChangeContentViewToView(&window, &second, true, false);
        qv::test::processEventsFor(20);
        EXPECT_EQ(window.geometry().width(), area.width() / 2);
        EXPECT_TRUE(area.contains(window.geometry())) << window.geometry().x() << "," << window.geometry().width();
        // On a screen from 0 to 799 the left window grows from 200 to 400. About its centre it
        // would start at -100, so it is held at 0; the right one is held at its right edge
        // likewise.
        EXPECT_EQ(atLeft ? window.geometry().left() : window.geometry().right(), atLeft ? area.left() : area.right());
        window.takeCentralWidget();
        delete first;
    }
}

TEST(WindowExtensions, ToolbarHeightWithoutToolbarIsZero)
{
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    EXPECT_EQ(mvToolbarHeight(&window), 0.f);
}

TEST(WindowExtensions, ShakeEndsWhereItStarted)
{
    QWidget window;
    window.setGeometry(200, 200, 400, 300);
    window.show();
    qv::test::processEventsFor(20);
    const QPoint origin = window.pos();
    mvShakeWindow(&window);
    // The animation is a child of the window, so it can be found here and its end noticed below.
    auto* animation = window.findChild<QPropertyAnimation*>();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->propertyName(), QByteArray("pos"));
    EXPECT_EQ(animation->duration(), 250);
    // Left, right, left, right by 1.25 % of the width, and back.
    const int d = 5;
    QList<QPoint> path;
    for (const auto& key : animation->keyValues())
        path << key.second.toPoint();
    // 1.25 % of the width of 400 is 5. The last key is origin itself, which is what puts the
    // window back.
    EXPECT_EQ(path, QList<QPoint>({origin, origin - QPoint(d, 0), origin + QPoint(d, 0), origin - QPoint(d, 0),
                                   origin + QPoint(d, 0), origin}));
    // The animation is gone from the window once it has finished, so its absence marks the time to
    // read the final position.
    EXPECT_TRUE(qv::test::waitFor([&] { return window.findChild<QPropertyAnimation*>() == nullptr; }, 3000));
    EXPECT_EQ(window.pos(), origin);
}

TEST(ControlExtensions, ViewWithTagFindsTheFirstTaggedDescendantDepthFirst)
{
    QWidget root;
    auto* group = new QWidget(&root);
    auto* deep = new QLabel(group);
    auto* later = new QLabel(&root);
    mvSetTag(deep, 3);
    mvSetTag(later, 3);
    mvSetTag(group, 8);
    // deep is nested, but under group, the first child, so it is reached before later.
    EXPECT_EQ(mvViewWithTag(&root, 3), deep);
    EXPECT_EQ(mvViewWithTag<QLabel>(&root, 8), nullptr); // tagged, but not a label
    EXPECT_EQ(mvViewWithTag(&root, 8), group);
    EXPECT_EQ(mvViewWithTag(&root, 5), nullptr);
    EXPECT_EQ(mvViewWithTag(nullptr, 3), nullptr);
}
