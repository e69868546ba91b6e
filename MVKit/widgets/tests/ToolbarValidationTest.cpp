/*
 * Checks how a tool bar's controls get enabled or disabled by asking another object. The name of
 * the method to ask is a prefix for the kind of control plus the action's name; it is looked up on
 * the control's target or, without one, on the tool bar's delegate. Its boolean answer is returned
 * and written to the control. Controller gives the answers from plain flags, and Delegate adds the
 * entry point the tool bar calls for an item. The tests flip a flag, validate directly or through
 * window events, and compare the control with the flag.
 */
#include "ObjectWithoutTypeInformation.h"

#include <MVKit/widgets/MVAbstractValidator.h>
#include <MVKit/widgets/MVControlExtensions.h>
#include <MVKit/widgets/MVToolbar.h>
#include <MVKit/widgets/MVToolbarItem.h>
#include <testing/EventLoop.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A target with validation methods named by the convention.
class Controller : public QObject
{
    Q_OBJECT

public:
    bool favoriteEnabled = true;
    bool segmentsEnabled = true;
    int favoriteValidations = 0;
    int marked = 0;
    // Written by the validator and by the action alike, so it holds whichever argument came last:
    // a button or a menu form's QAction.
    QObject* lastSender = nullptr;

    // Found by name at run time, hence Q_INVOKABLE: "validateToolbarButton" plus
    // "markAsFavoriteAction" with its first letter in upper case. Renaming either one breaks the
    // link without a compile error, and the button then counts as having no validator and is
    // enabled.
    Q_INVOKABLE bool validateToolbarButtonMarkAsFavoriteAction(QAbstractButton* button)
    {
        ++favoriteValidations;
        lastSender = button;
        return favoriteEnabled;
    }
    Q_INVOKABLE bool validateToolbarSegmentedControlChooseTabAction(QTabBar*) { return segmentsEnabled; }
    // Menu items use the bare prefix "validate". The fixed false sets a real answer apart from the
    // default, which is true.
    Q_INVOKABLE bool validateHideReadItemsAction(QAction*) { return false; }
    Q_INVOKABLE void markAsFavoriteAction(QObject* sender)
    {
        ++marked;
        lastSender = sender;
    }
};

// The tool bar's delegate: validates its items with the kit's validator and,
// as the buttons' fallback target, answers one action of its own.
class Delegate : public Controller
{
    Q_OBJECT

public:
    int itemValidations = 0;
    // Passing the item on is what changes the button; the count only shows that the tool bar came
    // through here.
    Q_INVOKABLE void validateMVToolbarItem(MVToolbarItem* item)
    {
        ++itemValidations;
        MVToolbarItemValidator::validateToolbarItem(item);
    }
};

// The tool bar is a member, not a heap object, so a window that became its parent must give it up
// before the window is destroyed. No delegate is set here; tests that need the fallback set it
// themselves.
class ToolbarValidationTest : public ::testing::Test
{
protected:
    // An item whose view is a container: a field first, then the button.
    MVToolbarItem* addItem(const QString& identifier, QObject* target, const QByteArray& action, qint64 tag = 0)
    {
        auto* container = new QWidget;
        new QLineEdit(container);
        auto* button = new QToolButton(container);
        mvSetTargetAndAction(button, target, action);
        mvSetTag(button, tag);
        auto* item = new MVToolbarItem(identifier, &toolbar);
        item->setView(container);
        toolbar.addAction(item);
        return item;
    }
    QAbstractButton* buttonOf(MVToolbarItem* item) { return item->getButtonAndTarget(); }

    MVToolbar toolbar{QStringLiteral("mainWindowToolBar")};
    Controller controller;
    Delegate delegate;
};

} // namespace

TEST_F(ToolbarValidationTest, ValidatorNamedByTheActionEnablesTheButton)
{
    MVToolbarItem* item = addItem(QStringLiteral("toggleFavorite"), &controller, "markAsFavoriteAction");
    QObject* target = nullptr;
    QAbstractButton* button = item->getButtonAndTarget(&target);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(target, &controller);

    controller.favoriteEnabled = false;
    EXPECT_FALSE(MVToolbarItemValidator::validateToolbarItem(item));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(controller.lastSender, button);
    controller.favoriteEnabled = true;
    EXPECT_TRUE(MVToolbarItemValidator::validateToolbarItem(item));
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(ToolbarValidationTest, Tag7007IsLeftAlone)
{
    controller.favoriteEnabled = false;
    // Tag 7007 takes the button out of validation: the answer is false whether the button is
    // enabled or disabled, and the button keeps its state. The count of 0 at the end shows that
    // the target is not asked.
    MVToolbarItem* item = addItem(QStringLiteral("a"), &controller, "markAsFavoriteAction", 7007);
    EXPECT_FALSE(MVToolbarItemValidator::validateToolbarItem(item));
    EXPECT_TRUE(buttonOf(item)->isEnabled());
    controller.favoriteEnabled = true;
    buttonOf(item)->setEnabled(false);
    EXPECT_FALSE(MVToolbarItemValidator::validateToolbarItem(item));
    EXPECT_FALSE(buttonOf(item)->isEnabled());
    EXPECT_EQ(controller.favoriteValidations, 0);
}

TEST_F(ToolbarValidationTest, MissingValidatorOrTargetEnables)
{
    // The controller has no validateToolbarButtonShowSharingPopover, so this item has a target but
    // no validator. The next has no target at all, as no delegate is set.
    MVToolbarItem* noMethod = addItem(QStringLiteral("share"), &controller, "showSharingPopover");
    MVToolbarItem* noTarget = addItem(QStringLiteral("other"), nullptr, "unknownAction");
    for (MVToolbarItem* item : {noMethod, noTarget}) {
        buttonOf(item)->setEnabled(false);
        EXPECT_TRUE(MVToolbarItemValidator::validateToolbarItem(item));
        EXPECT_TRUE(buttonOf(item)->isEnabled());
    }
    // A validator for another control class does not take a button.
    EXPECT_TRUE(MVAbstractValidator::validateAbstractItem(buttonOf(noMethod), "chooseTabAction", &controller,
                                                          QStringLiteral("validateToolbarSegmentedControl")));
    // An item without a control answers true and changes nothing.
    MVToolbarItem plain(QStringLiteral("space"));
    plain.setView(new QLineEdit);
    EXPECT_TRUE(MVToolbarItemValidator::validateToolbarItem(&plain));
}

TEST_F(ToolbarValidationTest, DelegateIsAskedWhenTheButtonHasNoTarget)
{
    toolbar.setDelegate(&delegate);
    MVToolbarItem* item = addItem(QStringLiteral("toggleFavorite"), nullptr, "markAsFavoriteAction");
    QObject* target = nullptr;
    item->getButtonAndTarget(&target);
    EXPECT_EQ(target, &delegate);
    delegate.favoriteEnabled = false;
    EXPECT_FALSE(MVToolbarItemValidator::validateToolbarItem(item));
    EXPECT_FALSE(buttonOf(item)->isEnabled());
    EXPECT_EQ(delegate.favoriteValidations, 1);

    // A delegate that does not answer the action is no target.
    MVToolbarItem* other = addItem(QStringLiteral("x"), nullptr, "somethingElse");
    // target still holds the delegate from the first lookup, so the null below shows that the
    // argument is overwritten when nothing is found.
    other->getButtonAndTarget(&target);
    EXPECT_EQ(target, nullptr);

    // Pressing the button sends its action to the delegate as well.
    buttonOf(item)->setEnabled(true);
    // click() does nothing on a disabled button, and the validation above had disabled this one.
    // That validation also stored the button in lastSender, so marked is the value that proves the
    // action ran.
    buttonOf(item)->click();
    EXPECT_EQ(delegate.marked, 1);
    EXPECT_EQ(delegate.lastSender, buttonOf(item));
}

TEST_F(ToolbarValidationTest, ToolbarValidatesItsItemsThroughTheDelegate)
{
    toolbar.setDelegate(&delegate);
    MVToolbarItem* item = addItem(QStringLiteral("toggleFavorite"), &controller, "markAsFavoriteAction");
    controller.favoriteEnabled = false;
    toolbar.validateVisibleItems();
    EXPECT_EQ(delegate.itemValidations, 1);
    EXPECT_FALSE(buttonOf(item)->isEnabled());

    // Shown in a window, the tool bar validates by itself.
    QMainWindow window;
    window.addToolBar(&toolbar);
    // The button is disabled at this point, so it can turn enabled below only if showing the
    // window leads to a validation.
    controller.favoriteEnabled = true;
    window.show();
    EXPECT_TRUE(qv::test::waitFor([&] { return buttonOf(item)->isEnabled(); }, 2000));
    // addToolBar() made the window the parent, and removeToolBar() only hides the tool bar and
    // takes it out of the layout. Without setParent(nullptr) the window, destroyed first, would
    // delete a member of the fixture.
    window.removeToolBar(&toolbar);
    toolbar.setParent(nullptr);
}

TEST_F(ToolbarValidationTest, InputInItsActiveWindowValidatesAndOtherObjectsAreNotRead)
{
    toolbar.setDelegate(&delegate);
    MVToolbarItem* item = addItem(QStringLiteral("toggleFavorite"), &controller, "markAsFavoriteAction");
    QMainWindow window;
    window.addToolBar(&toolbar);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(qv::test::waitFor([&] { return QApplication::activeWindow() == &window; }, 2000));
    ASSERT_TRUE(qv::test::waitFor([&] { return buttonOf(item)->isEnabled(); }, 2000));

    // The application's events pass the tool bar's filter, those of objects
    // built without type information too (Qt WebEngine's items): the filter
    // must not read them (a sanitizer build stops there).
    QObject owner;
    QObject* foreign = makeObjectWithoutTypeInformation(&owner);
    QKeyEvent key(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QMouseEvent mouse(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QShowEvent show;
    QEvent activate(QEvent::WindowActivate);
    for (QEvent* event : std::initializer_list<QEvent*>{&key, &mouse, &show, &activate}) {
        SCOPED_TRACE(event->type());
        // Flipped each round, so the wanted state runs false, true, false, true and the result of
        // the previous event cannot satisfy the wait.
        controller.favoriteEnabled = !controller.favoriteEnabled;
        // sendEvent() runs the application's event filters before the receiver, so the tool bar
        // sees an event meant for an unrelated object.
        QCoreApplication::sendEvent(foreign, event);
        // Input while its window is active validates.
        EXPECT_TRUE(qv::test::waitFor([&] { return buttonOf(item)->isEnabled() == controller.favoriteEnabled; },
                                      2000));
    }
    window.removeToolBar(&toolbar);
    toolbar.setParent(nullptr);
}

TEST_F(ToolbarValidationTest, SegmentedControlUsesItsOwnPrefix)
{
    auto* container = new QWidget;
    auto* tabs = new QTabBar(container);
    tabs->addTab(QStringLiteral("Description"));
    mvSetTargetAndAction(tabs, &controller, "chooseTabAction");
    MVToolbarItem item(QStringLiteral("segments"));
    item.setView(container);
    controller.segmentsEnabled = false;
    EXPECT_FALSE(MVToolbarItemValidator::validateToolbarItem(&item));
    EXPECT_FALSE(tabs->isEnabled());
    controller.segmentsEnabled = true;
    EXPECT_TRUE(MVToolbarItemValidator::validateToolbarItem(&item));
    EXPECT_TRUE(tabs->isEnabled());
}

TEST(ValidationSelector, FirstCharacterUpperCased)
{
    // Only the first character changes: "URLAction" stays as it is, and an empty action leaves the
    // bare prefix.
    const struct {
        const char* prefix;
        QByteArray action;
        QByteArray expected;
    } cases[] = {
        {"validateToolbarButton", "showSharingPopover", "validateToolbarButtonShowSharingPopover"},
        {"validateToolbarButton", "markAsFavoriteAction", "validateToolbarButtonMarkAsFavoriteAction"},
        {"validate", "hideReadItemsAction", "validateHideReadItemsAction"},
        {"validate", "URLAction", "validateURLAction"},
        {"validate", "", "validate"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MVAbstractValidator::validationSelector(QString::fromLatin1(c.prefix), c.action), c.expected);
}

TEST_F(ToolbarValidationTest, MenuItemsAndMenuForm)
{
    QAction menuItem(QStringLiteral("Hide Read Items"));
    mvSetAction(&menuItem, "hideReadItemsAction");
    EXPECT_FALSE(MVMenuItemValidator::validateMenuItem(&menuItem, &controller));
    EXPECT_TRUE(MVMenuItemValidator::validateMenuItem(&menuItem, nullptr));

    toolbar.setDelegate(&delegate);
    MVToolbarItem* item = addItem(QStringLiteral("toggleFavorite"), nullptr, "markAsFavoriteAction");
    item->setLabel(QStringLiteral("Mark as Favorite"));
    std::unique_ptr<QAction> form(item->menuFormRepresentation());
    EXPECT_EQ(form->text(), QStringLiteral("Mark as Favorite"));
    // The form carries the resolved target: the button's own is null, so the delegate is filled
    // in.
    EXPECT_EQ(mvTarget(form.get()), &delegate);
    EXPECT_EQ(mvAction(form.get()), QByteArray("markAsFavoriteAction"));
    form->trigger();
    EXPECT_EQ(delegate.marked, 1);
    EXPECT_EQ(delegate.lastSender, form.get());
}

TEST_F(ToolbarValidationTest, IdentifiersAndTags)
{
    MVToolbarItem* search = addItem(QStringLiteral("searchEbay"), nullptr, "a");
    MVToolbarItem* general = addItem(QStringLiteral("general"), nullptr, "b");
    general->setTag(2);
    // A QAction ignores setChecked() unless it is checkable, so the selection could not show on
    // the item otherwise.
    general->setCheckable(true);
    EXPECT_EQ(toolbar.itemWithIdentifier(QStringLiteral("searchEbay")), search);
    EXPECT_EQ(toolbar.itemWithIdentifier(QStringLiteral("nope")), nullptr);
    EXPECT_EQ(search->toolbar(), &toolbar);
    EXPECT_TRUE(toolbar.selectItemWithTag(2));
    EXPECT_EQ(toolbar.selectedItemIdentifier(), QStringLiteral("general"));
    EXPECT_TRUE(general->isChecked());
    // An unknown tag answers false and leaves the earlier selection in place.
    EXPECT_FALSE(toolbar.selectItemWithTag(99));
    EXPECT_EQ(toolbar.selectedItemIdentifier(), QStringLiteral("general"));
}

#include "ToolbarValidationTest.moc"
