/*
 * Runs alert panels through the MVRun functions and MVCustomizableAlert and checks what they show
 * and answer. In most tests a responder stands in for the user: it records each panel in panels,
 * then ticks and presses as the fixture's fields say. The last two tests remove the responder, one
 * to go through the real modal loop and one to measure a panel on screen. Answers count from 1000
 * by button position.
 */
#include <MVKit/MVAlertPanel.h>
#include <MVKit/widgets/MVCustomizableAlert.h>
#include <platform/Assert.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>
#include <testing/gui/Screenshot.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A copy of what a panel held, readable after the panel is gone. The tests compare the accessory
// pointer with their own widget and do not read through it.
struct SeenPanel
{
    QString message;
    QString informative;
    QStringList buttons;
    MVAlertStyle style = MVWarningAlertStyle;
    QWidget* accessory = nullptr;
    bool accessoryShown = false;
    bool suppressionShown = false;
    bool helpShown = false;
};

// Answers every panel without showing it: records what it holds, ticks the
// check box when asked and presses the button at `press`.
class CustomizableAlertTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        MVCustomizableAlert::installAsAlertPanelRunner();
        // The responder captures the fixture, so TearDown has to clear it before the fixture is
        // destroyed.
        MVCustomizableAlert::setTestResponder([this](MVCustomizableAlert& alert) {
            SeenPanel seen;
            seen.message = alert.messageText();
            seen.informative = alert.informativeText();
            for (QPushButton* b : alert.buttons())
                seen.buttons << b->text();
            seen.style = alert.alertStyle();
            seen.accessory = alert.accessoryView();
            // isVisibleTo asks whether the widget would show if the alert did. isVisible would be
            // false here, as the alert itself is never shown.
            seen.accessoryShown = seen.accessory && seen.accessory->isVisibleTo(&alert);
            seen.suppressionShown = alert.suppressionButton()->isVisibleTo(&alert);
            seen.helpShown = alert.helpButton()->isVisibleTo(&alert);
            // Recorded before the tick and the press, so the entry holds the panel as it was
            // offered.
            panels.push_back(seen);
            if (tick)
                alert.suppressionButton()->setChecked(true);
            // An index outside the buttons presses nothing, and the panel is left to its own
            // default answer.
            if (press >= 0 && press < alert.buttons().size())
                alert.buttons().at(press)->click();
        });
    }
    void TearDown() override
    {
        MVCustomizableAlert::setTestResponder({});
        MVSetAlertPanelRunner({});
    }

    // One entry for each panel that reached the responder, in order; a suppressed panel adds none.
    std::vector<SeenPanel> panels;
    // Position of the button to press, counted from 0 among the buttons actually present.
    int press = 0;
    bool tick = false;
};

} // namespace

TEST_F(CustomizableAlertTest, ButtonsKeepTheirOrderAndAnswerByPosition)
{
    // Empty titles leave no gap: in the third case B moves up to the first position and answers
    // 1000, C answers 1001.
    const struct {
        QString def, alt, other;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("OK"), QString(), QStringLiteral("Cancel"), {QStringLiteral("OK"), QStringLiteral("Cancel")}},
        {QStringLiteral("Forget All"), QStringLiteral("Cancel"), QString(), {QStringLiteral("Forget All"), QStringLiteral("Cancel")}},
        {QString(), QStringLiteral("B"), QStringLiteral("C"), {QStringLiteral("B"), QStringLiteral("C")}},
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
    };
    for (const auto& c : cases) {
        // Each case runs once per button: with A, B and C, press = 2 must give 1002.
        for (int i = 0; i < c.expected.size(); ++i) {
            // The entries pile up over the runs, so the list is emptied for the size check below.
            panels.clear();
            press = i;
            EXPECT_EQ(MVRunAlertPanel(QStringLiteral("Title"), QString(), c.def, c.alt, c.other), 1000 + i);
            ASSERT_EQ(panels.size(), 1u);
            EXPECT_EQ(panels[0].buttons, c.expected);
        }
    }
    // No title at all: the single default button.
    panels.clear();
    EXPECT_EQ(MVRunAlertPanel(QStringLiteral("Title"), QString(), QString(), QString(), QString()), 1000);
    EXPECT_EQ(panels.at(0).buttons, QStringList({QStringLiteral("OK")}));
}

TEST_F(CustomizableAlertTest, TextsAndStyles)
{
    // The values for the placeholders follow the three button titles: 3u fills %lu and the string
    // fills %@.
    MVRunAlertPanel(QStringLiteral("Confirm Purchase"), QStringLiteral("Buy %lu items, for a total of %@?"),
                    QStringLiteral("Buy"), QStringLiteral("Cancel"), QString(), 3u, QStringLiteral("EUR 12.00"));
    MVRunInformationalAlertPanel(QStringLiteral("Headline only"), QString(), QStringLiteral("OK"), QString(),
                                 QString());
    // No values follow, so the text must come through unchanged, although "% o" would be a
    // conversion to a printf-style formatter.
    MVRunCriticalAlertPanel(QString(), QStringLiteral("50% off"), QStringLiteral("OK"), QString(), QString());
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0].message, QStringLiteral("Confirm Purchase"));
    EXPECT_EQ(panels[0].informative, QStringLiteral("Buy 3 items, for a total of EUR 12.00?"));
    EXPECT_EQ(panels[0].style, MVWarningAlertStyle);
    EXPECT_EQ(panels[1].informative, QString());
    EXPECT_EQ(panels[1].style, MVInformationalAlertStyle);
    EXPECT_EQ(panels[2].message, QString());
    EXPECT_EQ(panels[2].informative, QStringLiteral("50% off"));
    EXPECT_EQ(panels[2].style, MVCriticalAlertStyle);
}

TEST_F(CustomizableAlertTest, AccessoryViewIsShownAndGivenBack)
{
    // The field lives on the stack without a parent. If a panel kept it as a child, the panel's
    // destruction would delete it.
    QLineEdit field;
    press = 1;
    EXPECT_EQ(MVRunAlertPanelWithButtonsAndStyleAndAccessoryView(QStringLiteral("Rename"), QString(),
                                                                 {QStringLiteral("Save"), QStringLiteral("Cancel")},
                                                                 MVInformationalAlertStyle, &field),
              1001);
    // press is still 1, but this panel has only the OK button, so the responder presses nothing;
    // 1000 is expected all the same.
    EXPECT_EQ(MVRunCriticalAlertPanelWithAccessoryView(QStringLiteral("T"), QString(), QStringLiteral("OK"), QString(),
                                                       QString(), &field),
              1000);
    ASSERT_EQ(panels.size(), 2u);
    for (const SeenPanel& p : panels) {
        EXPECT_EQ(p.accessory, &field);
        EXPECT_TRUE(p.accessoryShown);
        EXPECT_FALSE(p.suppressionShown);
    }
    EXPECT_EQ(panels[0].style, MVInformationalAlertStyle);
    EXPECT_EQ(panels[1].style, MVCriticalAlertStyle);
    // The panel is gone; the caller's widget is not.
    EXPECT_EQ(field.parent(), nullptr);
    // Uses the widget once more to show that it outlived both panels.
    field.setText(QStringLiteral("still here"));
}

TEST_F(CustomizableAlertTest, SuppressedPanelIsSkippedUntilReenabled)
{
    qv::UserDefaults& defaults = qv::UserDefaults::standard();
    // A setting without the alerts' key prefix, to show that re-enabling leaves other preferences
    // alone.
    defaults.setBool(true, QStringLiteral("unrelatedSetting"));
    tick = true;
    press = 1;
    // Starts as true so that the first run has to write false for the check to pass.
    bool suppressed = true;
    const auto run = [&] {
        // Cancel is the first button and answers 1000, Delete is the second and answers 1001.
        return MVCustomizableAlert::runAlertPanelWithMessageText(QStringLiteral("Delete Search?"), QStringLiteral("Cancel"),
                                                                 QStringLiteral("Delete"), QString(), QString(),
                                                                 QStringLiteral("deleteSearch"), &suppressed);
    };
    EXPECT_EQ(run(), 1001);
    // The box was ticked in this very run, yet the panel was shown, so the run does not count as
    // suppressed.
    EXPECT_FALSE(suppressed);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_TRUE(panels[0].suppressionShown);
    // The stored key is the fixed prefix followed by the caller's key. It is set even though the
    // second button was pressed.
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("MVCustomizableAlertPreferencesKey-deleteSearch")));

    // Next time: first button at once, nothing shown.
    EXPECT_EQ(run(), 1000);
    EXPECT_TRUE(suppressed);
    // press is still 1, so a shown panel would have answered 1001; the 1000 and the unchanged
    // count show that the responder was not reached.
    EXPECT_EQ(panels.size(), 1u);
    // The free function honours the same flag.
    EXPECT_EQ(MVRunAlertPanelWithSuppressionPreferencesKey(QStringLiteral("T"), QString(), QStringLiteral("A"),
                                                           QStringLiteral("B"), QString(), QStringLiteral("deleteSearch")),
              1000);
    EXPECT_EQ(panels.size(), 1u);

    MVCustomizableAlert::reenableAllSuppressedAlerts();
    // The key is gone altogether, not merely set to false.
    EXPECT_FALSE(defaults.hasKey(QStringLiteral("MVCustomizableAlertPreferencesKey-deleteSearch")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("unrelatedSetting")));
    // Without the tick the panel comes back and must stay enabled, so the run below may not write
    // the key again.
    tick = false;
    EXPECT_EQ(run(), 1001);
    EXPECT_FALSE(suppressed);
    EXPECT_EQ(panels.size(), 2u);
    EXPECT_FALSE(defaults.hasKey(QStringLiteral("MVCustomizableAlertPreferencesKey-deleteSearch")));
}

TEST_F(CustomizableAlertTest, BuildingChecksItsParameters)
{
    // The call combines an empty button list with both an accessory view and a suppression key.
    // The test expects an assertion without telling which of these raises it.
    QLineEdit field;
    EXPECT_THROW(MVCustomizableAlert::alertWithMessageText(QStringLiteral("T"), QStringList(), QString(),
                                                           MVWarningAlertStyle, &field, QStringLiteral("key"), QString()),
                 qv::AssertionFailure);
    // The overload with three separate titles. The non-empty key turns on the check box and the
    // non-empty anchor turns on the help button.
    auto alert = MVCustomizableAlert::alertWithMessageText(QStringLiteral("T"), QStringLiteral("OK"), QString(),
                                                           QString(), QStringLiteral("info"), MVWarningAlertStyle,
                                                           nullptr, QStringLiteral("key"), QStringLiteral("anchor"));
    EXPECT_TRUE(alert->showsSuppressionButton());
    EXPECT_TRUE(alert->showsHelp());
    EXPECT_EQ(alert->helpAnchor(), QStringLiteral("anchor"));

    QString opened;
    // The handler refers to the local string and is held by the class, not by this alert, so it is
    // cleared again before the test ends.
    MVCustomizableAlert::setHelpAnchorHandler([&](const QString& anchor) { opened = anchor; });
    alert->helpButton()->click();
    MVCustomizableAlert::setHelpAnchorHandler({});
    EXPECT_EQ(opened, QStringLiteral("anchor"));
}

// The real modal run, under the offscreen platform.
TEST_F(CustomizableAlertTest, ModalRunAnswersThePressedButton)
{
    // Without a responder the panel really opens and blocks its caller until it is answered.
    MVCustomizableAlert::setTestResponder({});
    const auto pressLater = [](std::function<void(MVCustomizableAlert*)> action) {
        // The timer must be queued before the blocking call. It fires inside the panel's own event
        // loop, where the panel is the active modal widget; queued afterwards it would never get
        // the chance.
        QTimer::singleShot(0, [action] {
            auto* alert = qobject_cast<MVCustomizableAlert*>(QApplication::activeModalWidget());
            ASSERT_NE(alert, nullptr);
            ASSERT_TRUE(alert->isVisible());
            action(alert);
        });
    };
    // Index 2 is the third button, hence 1002.
    pressLater([](MVCustomizableAlert* alert) { alert->buttons().at(2)->click(); });
    EXPECT_EQ(MVRunAlertPanel(QStringLiteral("T"), QString(), QStringLiteral("A"), QStringLiteral("B"),
                              QStringLiteral("C")),
              1002);

    // Escape presses Cancel wherever it stands.
    pressLater([](MVCustomizableAlert* alert) {
        // The key goes straight to the alert, so the test does not depend on keyboard focus.
        // Cancel stands second here, so Escape must give 1001 and not the first button's 1000.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(alert, &escape);
    });
    EXPECT_EQ(MVRunAlertPanel(QStringLiteral("T"), QString(), QStringLiteral("Delete"), QStringLiteral("Cancel"),
                              QString()),
              1001);

    // Closing a panel without Cancel and with two buttons leaves it open.
    pressLater([](MVCustomizableAlert* alert) {
        alert->close();
        EXPECT_TRUE(alert->isVisible());
        // The refused close leaves the modal loop running; this press is what ends it, with 1001
        // for No.
        alert->buttons().at(1)->click();
    });
    EXPECT_EQ(MVRunAlertPanel(QStringLiteral("T"), QString(), QStringLiteral("Yes"), QStringLiteral("No"), QString()),
              1001);
}

// Shown, a panel takes the size of its texts as the desktop's message boxes
// do: a short text on one line, a long one wrapped at about half the
// screen, and never more than the screen holds.
TEST_F(CustomizableAlertTest, APanelSizesToItsTextWithinTheScreen)
{
    MVCustomizableAlert::setTestResponder({});
    const QString longText = QStringLiteral(
        "Your maximum bid could not be placed because the listing ended while the bid was on its way. "
        "Check the listing's final price and the seller's other listings; a bid placed on an ended listing "
        "is never charged, and the amount stays available for your next bid on this or any other item.");
    struct Case
    {
        const char* name;
        QString message;
        QString informative;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Purchase Successful"), QStringLiteral("You bought the item.")},
        {"long", QStringLiteral("The bid was not placed"), longText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = MVCustomizableAlert::alertWithMessageText(c.message, {QStringLiteral("OK")}, c.informative,
                                                                MVInformationalAlertStyle, nullptr, QString(),
                                                                QString());
        // Non-modal and shown directly, so the test goes on and can measure the panel while it is
        // open.
        alert->setWindowModality(Qt::NonModal);
        alert->show();
        ASSERT_TRUE(qv::test::waitFor([&] { return alert->isVisible(); }));
        const QRect screen = alert->screen()->availableGeometry();
        // Both labels are found by object name, so renaming them in the panel makes the assertion
        // below fail.
        auto* message = alert->findChild<QLabel*>(QStringLiteral("messageText"));
        auto* informative = alert->findChild<QLabel*>(QStringLiteral("informativeText"));
        ASSERT_TRUE(message && informative);
        // The width limit is half the screen but at most 500: a screen 800 wide gives 400, one
        // 1920 wide gives 500.
        const int half = std::min(screen.width() / 2, 500);
        EXPECT_LE(alert->width(), half + 1);
        // The lower bound gives way on small screens: with half = 400 the width must lie between
        // 320 and 401, with half = 300 between 300 and 301.
        EXPECT_GE(alert->width(), std::min(half, 320));
        EXPECT_LE(alert->height(), screen.height());
        // Every line is shown whole: the label is as tall as its text needs.
        EXPECT_GE(informative->height(), informative->heightForWidth(informative->width()));
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        const QFontMetrics metrics = informative->fontMetrics();
        // Compares the characters; == on the two char pointers would compare addresses.
        if (QLatin1String(c.name) == QLatin1String("short")) {
            // One line each, not wrapped into a narrow column.
            EXPECT_GE(informative->width(), metrics.horizontalAdvance(c.informative));
            // Less than two line spacings in height leaves room for a single line only.
            EXPECT_LT(informative->height(), 2 * metrics.lineSpacing());
            EXPECT_LT(message->height(), 2 * message->fontMetrics().lineSpacing());
        } else {
            // Wrapped at the panel's width, far wider than a 140 px column.
            EXPECT_GT(informative->width(), half * 3 / 5);
            // Taller than two lines, so the long text really was wrapped. The width bound above is
            // 240 for half = 400.
            EXPECT_GT(informative->height(), 2 * metrics.lineSpacing());
        }
        // Taken while the panel is still open, as alert-short and alert-long.
        qv::test::saveScreenshot(alert.get(), QStringLiteral("alert-") + QLatin1String(c.name));
        alert->close();
    }
}
