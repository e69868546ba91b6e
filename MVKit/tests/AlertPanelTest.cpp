/*
 * Checks the alert-panel functions without opening a window. The fixture installs a runner that
 * stores the content it is handed and returns a preset code, so a test can compare both what a
 * function built and what it passed back. Suppression is checked through the user defaults, where
 * a ticked box leaves a key that makes the next call skip the runner. The last test works without
 * the fixture and takes the runner away altogether.
 */
#include <MVKit/MVAlertPanel.h>
#include <platform/Assert.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Records the panels it is asked to run and answers with a fixed code.
class AlertPanelTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        // The setter returns the runner it replaces, which TearDown() puts back. That must happen
        // before the fixture goes, because the lambda holds this.
        previous = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool* checked) {
            shown.push_back(content);
            if (checked)
                *checked = tick;
            return answer;
        });
    }
    void TearDown() override { MVSetAlertPanelRunner(previous); }

    MVAlertPanelRunner previous;
    std::vector<MVAlertPanelContent> shown;
    // This is code 1001. It differs from the 1000 given for a suppressed panel or a missing
    // runner, so the result shows whether the runner was asked.
    qint64 answer = MVAlertSecondButtonReturn;
    bool tick = false;
};

} // namespace

TEST_F(AlertPanelTest, FunctionsPassTitlesTextsAndStyles)
{
    // The format takes bob for %@ and 931 for %ld. The result 1001 is the runner's own answer,
    // handed through unchanged.
    EXPECT_EQ(MVRunAlertPanel(QStringLiteral("Account not Authorized"), QStringLiteral("The token of %@ expired (%ld)."),
                              QStringLiteral("OK"), QString(), QStringLiteral("Cancel"), QStringLiteral("bob"), 931),
              1001);
    MVRunInformationalAlertPanel(QStringLiteral("Up to date"), QString(), QString(), QStringLiteral("Later"),
                                 QString());
    MVRunCriticalAlertPanel(QString(), QStringLiteral("100% sure %@"), QString(), QString(), QString());
    // An ASSERT, not an EXPECT, because the lines below index into the vector.
    ASSERT_EQ(shown.size(), 3u);

    EXPECT_EQ(shown[0].messageText, QStringLiteral("Account not Authorized"));
    EXPECT_EQ(shown[0].informativeText, QStringLiteral("The token of bob expired (931)."));
    // The empty middle title is dropped and leaves no gap, so Cancel becomes the second button.
    EXPECT_EQ(shown[0].buttonTitles, QStringList({QStringLiteral("OK"), QStringLiteral("Cancel")}));
    EXPECT_EQ(shown[0].alertStyle, MVWarningAlertStyle);

    EXPECT_TRUE(shown[1].informativeText.isEmpty());
    EXPECT_EQ(shown[1].buttonTitles, QStringList({QStringLiteral("Later")}));
    EXPECT_EQ(shown[1].alertStyle, MVInformationalAlertStyle);

    // A message without arguments is shown as it is, never read as a format.
    EXPECT_EQ(shown[2].informativeText, QStringLiteral("100% sure %@"));
    // With all three titles empty the list stays empty; no default title is filled in before the
    // runner is called.
    EXPECT_TRUE(shown[2].buttonTitles.isEmpty());
    EXPECT_EQ(shown[2].alertStyle, MVCriticalAlertStyle);
    EXPECT_FALSE(shown[2].showsSuppressionButton);
}

TEST_F(AlertPanelTest, ButtonListVariantKeepsStyleAndView)
{
    auto* fakeView = reinterpret_cast<QWidget*>(&answer); // only carried, never touched
    MVRunAlertPanelWithButtonsAndStyleAndAccessoryView(QStringLiteral("T"), QStringLiteral("%@"),
                                                       {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                                                       MVCriticalAlertStyle, fakeView, QStringLiteral("m"));
    // The short variant takes neither style nor view, so it shows the defaults: warning style and
    // a null view.
    MVRunAlertPanelWithButtons(QStringLiteral("T"), QString(), {QStringLiteral("A")});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].buttonTitles.size(), 3);
    EXPECT_EQ(shown[0].alertStyle, MVCriticalAlertStyle);
    EXPECT_EQ(shown[0].accessoryView, fakeView);
    // The message was the format %@ and m its argument, so this variant fills in arguments too.
    EXPECT_EQ(shown[0].informativeText, QStringLiteral("m"));
    EXPECT_EQ(shown[1].alertStyle, MVWarningAlertStyle);
    EXPECT_EQ(shown[1].accessoryView, nullptr);
}

TEST_F(AlertPanelTest, SuppressedPanelAnswersFirstButtonUntilReenabled)
{
    const QString key = QStringLiteral("MVCustomizableAlertPreferencesKey-deleteSearch");
    tick = true;
    // Starts as true so that the first call is seen to write false.
    bool suppressed = true;
    MVAlertPanelContent content;
    content.buttonTitles = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
    // The panel is shown, so the runner's 1001 comes back. The ticked box is then stored as true
    // under the prefixed key.
    EXPECT_EQ(MVRunSuppressibleAlertPanel(content, QStringLiteral("deleteSearch"), &suppressed), 1001);
    EXPECT_FALSE(suppressed);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].showsSuppressionButton);
    EXPECT_TRUE(qv::UserDefaults::standard().boolForKey(key));

    // The stored key now answers in place of the runner: the result is 1000 instead of 1001, and
    // the count of shown panels stays at one.
    EXPECT_EQ(MVRunSuppressibleAlertPanel(content, QStringLiteral("deleteSearch"), &suppressed), 1000);
    EXPECT_TRUE(suppressed);
    EXPECT_EQ(shown.size(), 1u);

    // Not ticked: nothing remembered.
    tick = false;
    // A different key, so the suppression stored for deleteSearch does not apply and a second
    // panel is shown.
    MVRunAlertPanelWithSuppressionPreferencesKey(QStringLiteral("T"), QString(), QStringLiteral("OK"), QString(),
                                                 QString(), QStringLiteral("other"));
    EXPECT_EQ(shown.size(), 2u);
    // Asks for the key itself, since boolForKey() could not tell a stored false from nothing
    // stored.
    EXPECT_FALSE(qv::UserDefaults::standard().hasKey(QStringLiteral("MVCustomizableAlertPreferencesKey-other")));
}

TEST_F(AlertPanelTest, MisuseRaises)
{
    try {
        MVCustomizableAlertPreferencesKeyForKey(QString());
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Invalid parameter not satisfying: 0 < [inKey length]"));
    }
    try {
        MVRunSuppressibleAlertPanel({}, QString());
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Invalid parameter not satisfying: 0 < [inPreferencesKey length]"));
    }
    MVAlertPanelContent both;
    both.accessoryView = reinterpret_cast<QWidget*>(&answer);
    try {
        // The key is valid here, so the accessory view is what the assertion objects to: a panel
        // can have a view or a suppression key, not both.
        MVRunSuppressibleAlertPanel(both, QStringLiteral("k"));
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Invalid parameter not satisfying: (nil == inView) || (nil == inPreferencesKey)"));
    }
    // The assertions are raised before the runner is called, so none of the misused calls showed a
    // panel.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(MVCustomizableAlertPreferencesKeyForKey(QStringLiteral("x")),
              QStringLiteral("MVCustomizableAlertPreferencesKey-x"));
}

TEST(AlertPanelWithoutRunner, AnswersFirstButton)
{
    // An empty function removes the runner. The one that was set is kept and put back at the end,
    // so other tests are not affected.
    const MVAlertPanelRunner none = MVSetAlertPanelRunner({});
    EXPECT_EQ(MVRunAlertPanel(QStringLiteral("T"), QString(), QStringLiteral("A"), QStringLiteral("B"), QString()),
              1000);
    MVSetAlertPanelRunner(none);
}
