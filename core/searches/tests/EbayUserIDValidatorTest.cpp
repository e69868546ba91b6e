// The excluded-seller check against the fake Shopping server.
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCEbayUserIDValidator.h>
#include <core/searches/RZCSynchronizer.h>

#include <platform/NotificationCenter.h>
#include <testing/TestClock.h>
#include <testing/core/OperationManagerDoubles.h>

#include <gtest/gtest.h>

using qv::test::elementText;
using qv::test::FakeRequest;
using qv::test::FakeResponse;
using qv::test::shoppingAnswer;
using qv::test::shoppingError;

namespace {

// Checks that the excluded-seller list loses exactly the sellers the Shopping server refuses. The
// fake server picks its answer from the requested user ID, and an observer counts local preference
// changes in notices. Each test stores a list in the shared preferences, starts the check and then
// calls runCheck; the list and the count are to be read only after that, because the answers
// arrive through queues and the main thread.
class EbayUserIDValidatorTest : public qv::test::OperationManagerTest
{
protected:
    void SetUp() override
    {
        OperationManagerTest::SetUp();
        // "ghost" is refused; "outage" never gets an answer.
        onShopping("GetUserProfile", [](const FakeRequest& request) {
            // The user ID in the request body alone decides the outcome, so a row of a test table
            // chooses its answers by the names it lists.
            const QByteArray user = elementText(request.body, "UserID");
            if (user == "outage")
                return FakeResponse::dropped();
            const QByteArray body = user == "ghost"
                                        ? "<Ack>Failure</Ack>" + shoppingError("10.26", "Error", "Invalid user.")
                                        : "<Ack>Success</Ack><User><UserID>" + user + "</UserID></User>";
            return FakeResponse::text(200, shoppingAnswer("GetUserProfile", body), "text/xml");
        });
        m_watch = qv::NotificationCenter::defaultCenter().observe(
            kRZCCloudPreferencesChangedLocallyNotification, nullptr, [this](const qv::Notification&) { ++notices; });
    }
    static std::shared_ptr<RZCPreferencesManager> prefs() { return RZCPreferencesManager::sharedInstance(); }
    void runCheck()
    {
        // Clock first, then queues, then main thread: work that an answer hands to the main thread
        // must have run before a test reads the list.
        clock.advance(0.1);
        ASSERT_TRUE(waitForQueuesToEmpty());
        drainMainThread();
    }

    qv::test::TestClock clock;
    int notices = 0;

private:
    qv::Observation m_watch;
};

TEST_F(EbayUserIDValidatorTest, OnlyRefusedSellersLeaveTheList)
{
    struct Case
    {
        const char* name;
        QStringList list;
        QStringList after;
        int notices;
    };
    // In the last row "outage" gets a dropped connection and stays, while "ghost" gets a Failure
    // answer and goes: {"outage", "ghost"} becomes {"outage"}, with one notice.
    const std::vector<Case> cases = {
        {"all confirmed", {"alice", "bob", "carol"}, {"alice", "bob", "carol"}, 0},
        {"the second refused", {"alice", "ghost", "carol"}, {"alice", "carol"}, 1},
        {"no answer is no verdict", {"alice", "outage", "carol"}, {"alice", "outage", "carol"}, 0},
        {"refused and unanswered", {"outage", "ghost"}, {"outage"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the list is stored, so an expected 0 also covers the setter: storing a
        // list must not count as a local change.
        notices = 0;
        prefs()->setExcludedUserIDs(c.list);
        RZCEbayUserIDValidator::validateGloballyExcludedUserIDs();
        runCheck();
        EXPECT_EQ(prefs()->excludedUserIDs(), c.after);
        EXPECT_EQ(notices, c.notices);
    }
}

TEST_F(EbayUserIDValidatorTest, AnEmptyListStartsNoCall)
{
    prefs()->setExcludedUserIDs({});
    bool called = false;
    // For an empty list the callback is not called at all, not even with an empty result.
    RZCEbayUserIDValidator::validateUserIDs({}, [&](const QStringList&) { called = true; });
    RZCEbayUserIDValidator::validateGloballyExcludedUserIDs();
    runCheck();
    EXPECT_FALSE(called);
    EXPECT_TRUE(shoppingRequests("GetUserProfile").isEmpty());
    EXPECT_EQ(notices, 0);
}

TEST_F(EbayUserIDValidatorTest, AnIDAddedDuringTheCheckStays)
{
    prefs()->setExcludedUserIDs({"alice", "ghost"});
    RZCEbayUserIDValidator::validateGloballyExcludedUserIDs();
    // The list changes after the check has started with "alice" and "ghost". The verdict must be
    // applied to the list as it is now; writing back the checked list would lose "newcomer".
    prefs()->setExcludedUserIDs({"newcomer", "alice", "ghost"});
    runCheck();
    EXPECT_EQ(prefs()->excludedUserIDs(), (QStringList{"newcomer", "alice"}));
    EXPECT_EQ(notices, 1);
    // One request each for "alice" and "ghost"; "newcomer" came too late to be asked about.
    EXPECT_EQ(shoppingRequests("GetUserProfile").size(), 2);
}

} // namespace
