// Keyword suggestions under the search field, against a local suggestion
// service on TLS and the operation manager's real look-ahead operation.
#include "ShellTestSupport.h"

#include <app/shell/RZRecommendationsViewController.h>

#include <core/operations/RZCOperationManager.h>
#include <testing/EventLoop.h>
#include <testing/core/OperationManagerDoubles.h>

#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace qv::test;

namespace {

// A key in the field makes the controller ask the manager for a look-ahead operation, which
// fetches its answer from the local service. The service's handler can block on a held keyword
// while the test goes on typing, so m_asked and m_held are shared between threads and used only
// under m_mutex. m_answers is read without the lock and must not change once keys are typed.
class SuggestionsTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(serveSuggestionsOverTls(suggestions, m_dir.path()));
        suggestions.on("GET", "/complete/search", [this](const FakeRequest& request) {
            const QString q = QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(QStringLiteral("q"));
            {
                std::unique_lock lock(m_mutex);
                // The keyword is recorded before the handler waits, so waitUntilAsked() returns
                // for a held keyword too. Waiting gives up the mutex, which lets the test call
                // hold() and releaseAll() meanwhile.
                m_asked.append(q);
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !m_held.contains(q); });
            }
            // A keyword without an entry gets an empty list. For "lam" the whole body is
            // ["lam",["lamb"]].
            const QByteArray list = m_answers.value(q, QByteArray("[]"));
            return FakeResponse::json(200, "[\"" + q.toUtf8() + "\"," + list + "]");
        });

        window.resize(600, 300);
        field = new QLineEdit(&window);
        field->setGeometry(10, 10, 300, 28);
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
        window.activateWindow();
        // The field has the keyboard before the controller starts to watch it; the list closes
        // when the field loses it.
        field->setFocus();
        controller = std::make_unique<RZRecommendationsViewController>(field);
        controller->setSuggestionSource(
            [this](const QString& keyword) { return manager.addLookAheadSearchOperationForKeyword(keyword); });
        controller->awakeFromNib();
    }
    void TearDown() override
    {
        // Must come first: a handler that still holds an answer would keep its operation from
        // finishing in the wait below.
        releaseAll();
        manager.searchOperationQueue().cancelAllOperations();
        manager.searchOperationQueue().waitUntilAllOperationsAreFinished();
        // Results already handed to the main thread are delivered while the controller is still
        // alive.
        drainMainThread();
        controller.reset();
        suggestions.stop();
        stopServingSuggestions();
        ShellTest::TearDown();
    }

    // Types and lets the look-ahead hand-over (0.01 s) pass.
    void type(const QString& text)
    {
        // The clock moves only after the last letter. Typing "lam" therefore replaces the
        // operations for "l" and "la" before their hand-over is due, and only "lam" reaches the
        // service.
        QTest::keyClicks(field, text);
        clock.advance(0.02);
    }
    void hold(const QString& q)
    {
        std::lock_guard lock(m_mutex);
        // Call this before typing the keyword; an answer that has already gone out cannot be held
        // back.
        m_held.append(q);
    }
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        m_changed.notify_all();
    }
    bool waitUntilAsked(const QString& q)
    {
        std::unique_lock lock(m_mutex);
        // Nothing is ever removed from m_asked, so an earlier request for the same keyword counts
        // and returns at once. The 5 seconds are real time, not the test clock's.
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_asked.contains(q); });
    }
    bool waitForEnd(const RZCFindingAPIBlockOperationPtr& op)
    {
        const bool ended = waitFor([&] { return op && op->isFinished(); });
        // The operation may finish before its result has reached the controller. Draining the main
        // thread lets tests check the list right after this call.
        drainMainThread();
        return ended;
    }
    bool shown() const { return controller->popoverShown(); }

    QMap<QString, QByteArray> m_answers{{QStringLiteral("l"), R"(["lamp","lego"])"},
                                        {QStringLiteral("la"), R"(["lamp","lava lamp","label"])"},
                                        {QStringLiteral("lam"), R"(["lamb"])"},
                                        {QStringLiteral("lamp"), R"(["lamp shade"])"}};
    FakeHttpServer suggestions;
    RZCOperationManager manager;
    QMainWindow window;
    // The window owns the field as its parent, so a test that deletes the field has to clear this
    // pointer as well.
    QLineEdit* field = nullptr;
    std::unique_ptr<RZRecommendationsViewController> controller;

private:
    QTemporaryDir m_dir;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_asked;
    QStringList m_held;
};

} // namespace

TEST_F(SuggestionsTest, TwoQuickLettersShowOnlyTheSecondsAnswer)
{
    // Plain key clicks leave the clock where it is, so the first operation is still waiting for
    // its hand-over when the second letter arrives.
    QTest::keyClicks(field, QStringLiteral("l"));
    const auto first = controller->lastStartedOperation();
    type(QStringLiteral("a"));
    const auto second = controller->lastStartedOperation();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isCancelled());
    ASSERT_TRUE(waitForEnd(second));
    ASSERT_TRUE(shown());
    EXPECT_EQ(controller->suggestions(), (QStringList{"lamp", "lava lamp", "label"}));
    // The list never takes the keyboard.
    EXPECT_TRUE(controller->keywordsPopover()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(controller->keywordsTableView()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_FALSE(field->hasSelectedText());
}

TEST_F(SuggestionsTest, TypingGoesOnWhileAnAnswerIsHeldAndTheHeldAnswerIsIgnored)
{
    hold(QStringLiteral("lam"));
    type(QStringLiteral("lam"));
    const auto held = controller->lastStartedOperation();
    // Makes sure the request is already at the service, so the next letter comes too late to
    // prevent it.
    ASSERT_TRUE(waitUntilAsked(QStringLiteral("lam")));
    // The service sits on its answer; the field still takes keys.
    type(QStringLiteral("p"));
    EXPECT_EQ(field->text(), QStringLiteral("lamp"));
    const auto last = controller->lastStartedOperation();
    ASSERT_TRUE(waitForEnd(last));
    EXPECT_EQ(controller->suggestions(), QStringList{"lamp shade"});
    releaseAll();
    // Waits for the held operation to end before looking again; otherwise the check could pass
    // simply because the old answer had not arrived yet.
    ASSERT_TRUE(waitForEnd(held));
    EXPECT_EQ(controller->suggestions(), QStringList{"lamp shade"}) << "the held answer came too late";
}

TEST_F(SuggestionsTest, ClearingTheTextClosesTheListAndALateAnswerDoesNotReopenIt)
{
    type(QStringLiteral("la"));
    ASSERT_TRUE(waitForEnd(controller->lastStartedOperation()));
    ASSERT_TRUE(shown());
    hold(QStringLiteral("lam"));
    type(QStringLiteral("m"));
    const auto late = controller->lastStartedOperation();
    ASSERT_TRUE(waitUntilAsked(QStringLiteral("lam")));
    // The whole text at once (a key for each letter would ask again).
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(shown());
    releaseAll();
    ASSERT_TRUE(waitForEnd(late));
    EXPECT_FALSE(shown());
    // No newer answer has taken the place of this one, unlike in the test before, so "lamb" still
    // fills the list. With the field empty, it must not open.
    EXPECT_EQ(controller->suggestions(), QStringList{"lamb"}) << "the list is filled, not shown";
}

TEST_F(SuggestionsTest, ArrowsWrapAroundAndEscapeOnlyCloses)
{
    type(QStringLiteral("la"));
    ASSERT_TRUE(waitForEnd(controller->lastStartedOperation()));
    ASSERT_TRUE(shown());
    EXPECT_EQ(controller->selectedIndex(), -1);
    // "la" has three suggestions, rows 0 to 2, and -1 means no selection. Down from 2 goes to 0
    // and Up from 0 to 2.
    struct Step
    {
        Qt::Key key;
        int from;
        int expected;
    } steps[] = {{Qt::Key_Down, 1, 2}, {Qt::Key_Down, 2, 0}, {Qt::Key_Up, 0, 2}, {Qt::Key_Up, 2, 1},
                 {Qt::Key_Down, -1, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(QStringLiteral("%1 from %2").arg(s.key == Qt::Key_Down ? "Down" : "Up").arg(s.from).toStdString());
        // The starting row is set directly, so no step depends on the result of the one before.
        controller->setSelectedIndex(s.from);
        QTest::keyClick(field, s.key);
        EXPECT_EQ(controller->selectedIndex(), s.expected);
    }
    // Moving through the list leaves the typed text alone; only taking a suggestion changes it.
    EXPECT_EQ(field->text(), QStringLiteral("la"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(shown());
    EXPECT_EQ(field->text(), QStringLiteral("la"));
    EXPECT_EQ(controller->suggestions().size(), 3);
}

TEST_F(SuggestionsTest, TheListClosesWhenTheFieldLosesTheKeyboard)
{
    auto* other = new QLineEdit(&window);
    other->setGeometry(10, 50, 300, 28);
    other->show();
    QWidget otherWindow;
    otherWindow.resize(200, 100);
    struct Case
    {
        const char* name;
        std::function<void()> takeTheKeyboard;
    } cases[] = {
        {"another field of the window", [&] { other->setFocus(); }},
        {"another window", [&] {
             otherWindow.show();
             otherWindow.activateWindow();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        otherWindow.hide();
        window.activateWindow();
        field->setFocus();
        ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
        // Each case starts from an empty field; otherwise the second would type "la" after the
        // first one's text.
        field->clear();
        type(QStringLiteral("la"));
        ASSERT_TRUE(waitForEnd(controller->lastStartedOperation()));
        ASSERT_TRUE(shown());
        c.takeTheKeyboard();
        // A change of the active window can arrive later through the event loop, so this waits
        // instead of checking at once.
        EXPECT_TRUE(waitFor([&] { return !shown(); })) << "the list stays over the other windows";
        EXPECT_EQ(field->text(), QStringLiteral("la"));
    }
}

TEST_F(SuggestionsTest, ReturnOrADoubleClickTakesTheSuggestionAndSendsTheFieldsAction)
{
    QStringList sent;
    // Records the text at the moment the signal is sent, which shows that the suggestion is in the
    // field before the action runs.
    QObject::connect(field, &QLineEdit::returnPressed, field, [&] { sent.append(field->text()); });
    type(QStringLiteral("la"));
    ASSERT_TRUE(waitForEnd(controller->lastStartedOperation()));
    // From no selection, two steps down reach row 1, "lava lamp".
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    // Exactly one entry: the Return that takes the suggestion must not send the action a second
    // time.
    EXPECT_EQ(sent, QStringList{"lava lamp"});
    EXPECT_FALSE(shown());
    EXPECT_TRUE(controller->suggestions().isEmpty());
    // Putting the suggestion into the field must not count as typing and ask for suggestions to
    // "lava lamp".
    EXPECT_EQ(controller->lastStartedOperation(), nullptr);

    field->clear();
    type(QStringLiteral("l"));
    ASSERT_TRUE(waitForEnd(controller->lastStartedOperation()));
    ASSERT_TRUE(shown());
    controller->setSelectedIndex(1);
    // Calls the list's action directly in place of a double click. Row 1 of the answer for "l" is
    // "lego".
    controller->tableViewAction();
    EXPECT_EQ(sent, (QStringList{"lava lamp", "lego"}));
    EXPECT_FALSE(shown());
}

TEST_F(SuggestionsTest, TheFieldGoingFirstAsAtQuitLeavesTheControllerQuiet)
{
    // At quit the window takes the field with it while the controller still
    // watches it: its last events must not be read as the field's keys.
    type(QStringLiteral("la"));
    // The controller stays alive until TearDown, so it has to cope with the field's last events
    // here and with its own end later.
    delete field;
    field = nullptr;
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_FALSE(shown());
}
