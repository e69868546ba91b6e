// Keyword suggestions: the parser of the suggestion service's answers and the
// look-ahead operation against a local TLS server, on the test clock.
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCJSONParser.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>

#include <MVKit/MVNSOperation.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/TestCertificate.h>
#include <testing/TestClock.h>
#include <testing/core/OperationManagerDoubles.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using qv::test::FakeRequest;
using qv::test::FakeResponse;

// A missing error and a missing list are separate results: valid JSON without a list as its second
// element gives nullopt and no error, and only text that cannot be parsed sets the error. An empty
// list is still a list, so it must not come back as nullopt. In the last case 0xE9 before a quote
// is not valid UTF-8, so the café text can only come out right if those bytes are read as Latin 1.
TEST(RecommendationsParser, TakesTheTextsOfTheSecondElement)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        std::optional<QStringList> expected;
        bool parseError;
    } cases[] = {
        {"texts among other values", R"(["q",["a",1,"b",null,{"c":1}]])", QStringList{"a", "b"}, false},
        {"more elements after the list", R"(["lego",["lego star wars"],[],{"k":"v"}])",
         QStringList{"lego star wars"}, false},
        {"an empty list", R"(["q",[]])", QStringList{}, false},
        {"no list", R"(["q"])", std::nullopt, false},
        {"a second element that is no list", R"(["q","a"])", std::nullopt, false},
        {"an object", R"({"q":["a"]})", std::nullopt, false},
        {"malformed", R"(["q",["a")", std::nullopt, true},
        {"nothing", "", std::nullopt, true},
        {"UTF-8", "[\"caf\xc3\xa9\",[\"caf\xc3\xa9 cr\xc3\xa8me\"]]", QStringList{QString::fromUtf8("café crème")},
         false},
        {"ISO Latin 1", "[\"caf\xe9\",[\"caf\xe9 cr\xe8me\"]]", QStringList{QString::fromUtf8("café crème")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::Error error;
        EXPECT_EQ(RZCJSONParser::recommendationsFromJSONData(c.data, &error), c.expected);
        EXPECT_EQ(error.isValid(), c.parseError) << error.description().toStdString();
    }
    // The error pointer may be null, and the first element need not be a string: the 1 here does
    // not stop the list from being read.
    EXPECT_EQ(RZCJSONParser::recommendationsFromJSONData("[1,[\"x\"]]", nullptr), QStringList{"x"});
}

namespace {

// A well-formed suggestion answer of exactly that many bytes.
QByteArray answerOfSize(qsizetype size)
{
    // The frame takes 14 bytes, 11 in the head and 3 in the tail, and the x's fill the rest. A
    // size below 14 cannot be met.
    const QByteArray head = R"(["q",["a",")", tail = R"("]])";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// Two servers are in play: suggestions answers the look-ahead, while the inherited server stands
// for eBay and should see no traffic from it. The clock moves only when a test advances it, so a
// look-ahead stays outside the queue until passHandOver().
class KeywordSuggestionsTest : public qv::test::OperationManagerTest
{
protected:
    void SetUp() override
    {
        OperationManagerTest::SetUp();
        ASSERT_TRUE(qv::test::serveSuggestionsOverTls(suggestions, m_dir.path()));
    }
    void TearDown() override
    {
        qv::test::stopServingSuggestions();
        OperationManagerTest::TearDown();
    }

    // Lets the 0.01 s hand-over to the queue pass.
    void passHandOver() { clock.advance(0.02); }

    qv::test::TestClock clock;
    qv::test::FakeHttpServer suggestions;

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(KeywordSuggestionsTest, AsksTheServiceAndKeepsTheSuggestions)
{
    // With this default site the request checked below has to carry hl=de.
    RZCAppDelegate()->preferencesManager()->setDefaultSiteID(77);
    suggestions.on("GET", "/complete/search", FakeResponse::json(200, R"(["lego & more",["lego & more sets",7]])"));
    const auto op = manager().addLookAheadSearchOperationForKeyword(QStringLiteral("lego & more+"));
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->contextText(), kRZCLookAheadSearchContext);
    EXPECT_EQ(manager().searchOperationQueue().operationCount(), 0) << "handed over 0.01 s later";
    passHandOver();
    ASSERT_TRUE(waitForOperation(op));

    ASSERT_EQ(suggestions.requestCount(), 1);
    const FakeRequest request = suggestions.lastRequest();
    // The keyword's own & and + must be escaped: a bare & would end the q parameter after "lego ",
    // and a bare + could be read as a space. So "lego & more+" becomes lego%20%26%20more%2B.
    EXPECT_EQ(request.query, QByteArray("output=firefox&client=firefox&hl=de&q=lego%20%26%20more%2B"));
    EXPECT_EQ(op->userInfo().value(kRZCRecommendationsUserInfoKey).toStringList(),
              QStringList{"lego & more sets"});
    EXPECT_EQ(server.requestCount(), 0) << "nothing went to eBay";
}

TEST_F(KeywordSuggestionsTest, FailuresLeaveNoSuggestions)
{
    struct Case
    {
        const char* name;
        FakeResponse answer;
    } cases[] = {
        {"malformed JSON", FakeResponse::json(200, R"(["q",["a")")},
        {"an unexpected shape", FakeResponse::json(200, R"({"q":1})")},
        {"an empty answer", FakeResponse::text(200, "")},
        {"a dropped connection", FakeResponse::dropped()},
        // A list of a few phrases, never a megabyte: the look-ahead's own
        // limit, below the transport's default.
        {"an answer over 1 MB", FakeResponse::json(200, answerOfSize((1 << 20) + 1))},
    };
    // The oversized answer is well-formed JSON of 1,048,577 bytes, so nothing but its length can
    // make it fail. The next test sends one byte less and expects it to be read, which fixes the
    // limit from both sides.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        suggestions.on("GET", "/complete/search", c.answer);
        const auto op = manager().addLookAheadSearchOperationForKeyword(QStringLiteral("q"));
        passHandOver();
        ASSERT_TRUE(waitForOperation(op));
        // The operation still ends after a failure. The key is absent rather than set to an empty
        // list, so a reader can tell a failure by the missing key.
        EXPECT_FALSE(op->userInfo().contains(kRZCRecommendationsUserInfoKey));
    }
}

TEST_F(KeywordSuggestionsTest, AnAnswerOfOneMegabyteIsStillRead)
{
    const QByteArray answer = answerOfSize(1 << 20);
    suggestions.on("GET", "/complete/search", FakeResponse::json(200, answer));
    const auto op = manager().addLookAheadSearchOperationForKeyword(QStringLiteral("q"));
    passHandOver();
    ASSERT_TRUE(waitForOperation(op));
    const QStringList got = op->userInfo().value(kRZCRecommendationsUserInfoKey).toStringList();
    ASSERT_EQ(got.size(), 2);
    // The 14 is the length of the frame in answerOfSize(), which leaves 1,048,562 x's. It has to
    // change together with that frame.
    EXPECT_EQ(got[1], QString(answer.size() - 14, QLatin1Char('x')));
}

TEST_F(KeywordSuggestionsTest, EachKeystrokeCancelsTheWaitingLookAheads)
{
    // Echoes the keyword, which is the last value in the query, so the answer shows which
    // keystroke was sent: q=leg gives "leg more".
    suggestions.on("GET", "/complete/search", [](const FakeRequest& request) {
        return FakeResponse::json(200, "[\"q\",[\"" + request.query.split('=').last() + " more\"]]");
    });
    // A suspended queue keeps each look-ahead waiting, so the next keystroke finds it there to
    // cancel.
    manager().searchOperationQueue().setSuspended(true);
    QList<RZCFindingAPIBlockOperationPtr> typed;
    int ended = 0;
    const qv::Observation observation = qv::NotificationCenter::defaultCenter().observe(
        MVNSNotificationOperation_ended, nullptr, [&](const qv::Notification& n) {
            // The search without a look-ahead context also goes through this queue, so its end
            // must be kept out of the count.
            const auto op = std::dynamic_pointer_cast<RZCFindingAPIBlockOperation>(n.object);
            if (op && op->contextText() == kRZCLookAheadSearchContext)
                ++ended;
        });
    // Another search in the same queue is left alone.
    const auto other = RZCFindingAPIBlockOperation::operationWithEFConnector(nullptr);
    other->setContext(RZCMakeFindingAPIContext(QStringLiteral("sourceList")));
    manager().addSearchOperation(other);
    for (const char* keyword : {"l", "le", "leg"}) {
        typed << manager().addLookAheadSearchOperationForKeyword(QString::fromLatin1(keyword));
        // Each look-ahead must be in the queue before the next keystroke, since cancelling reaches
        // only those already handed over.
        passHandOver();
    }
    EXPECT_FALSE(other->isCancelled());
    ASSERT_EQ(typed.size(), 3);
    EXPECT_TRUE(typed[0]->isCancelled());
    EXPECT_TRUE(typed[1]->isCancelled());
    EXPECT_FALSE(typed[2]->isCancelled());

    manager().searchOperationQueue().setSuspended(false);
    ASSERT_TRUE(waitForOperation(typed[2]));
    // Waiting for every queue, and not just for "leg", gives a wrongly surviving "l" or "le" time
    // to show up in the request count.
    ASSERT_TRUE(waitForQueuesToEmpty());
    ASSERT_EQ(suggestions.requestCount(), 1);
    EXPECT_EQ(suggestions.lastRequest().query.split('=').last(), QByteArray("leg"));
    EXPECT_EQ(typed[2]->userInfo().value(kRZCRecommendationsUserInfoKey).toStringList(), QStringList{"leg more"});
    EXPECT_FALSE(typed[0]->userInfo().contains(kRZCRecommendationsUserInfoKey));
    EXPECT_EQ(ended, 1) << "cancelled look-aheads never ran and tell nobody";

    // Inside the hand-over a new keystroke cannot reach the earlier one yet.
    manager().searchOperationQueue().setSuspended(true);
    const auto first = manager().addLookAheadSearchOperationForKeyword(QStringLiteral("a"));
    const auto second = manager().addLookAheadSearchOperationForKeyword(QStringLiteral("ab"));
    // One step of the clock hands over both operations. Neither was in the queue when the other
    // was added, so both survive.
    passHandOver();
    EXPECT_FALSE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
}
