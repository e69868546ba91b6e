// The account manager's subscription reaches the cloud synchroniser.
#include <app/shell/RZNotificationSubscription.h>

#include <core/searches/RZCSynchronizer.h>
#include <testing/TempHome.h>

#include <gtest/gtest.h>

namespace {

// Takes the synchroniser's place and notes each call with its tokens, so the test can see what the
// subscriber passes on. Both overrides return null, so the subscriber has to manage without an
// operation. Each call replaces the noted tokens instead of adding to them, while the list of
// calls grows and keeps their order. Legacy tokens are noted for subscribing only.
class RecordingSynchronizer : public RZCSynchronizer
{
public:
    MVNSOperationPtr subscribeToEbayNotificationsWithAccessTokens(const QMap<QString, QString>& accessTokens,
                                                                  const QStringList& legacyTokens) override
    {
        calls << QStringLiteral("subscribe");
        tokens = accessTokens;
        legacy = legacyTokens;
        return nullptr;
    }
    MVNSOperationPtr unsubscribeFromEbayNotificationsWithAccessTokens(const QMap<QString, QString>& accessTokens,
                                                                      const QStringList&) override
    {
        calls << QStringLiteral("unsubscribe");
        tokens = accessTokens;
        return nullptr;
    }
    QStringList calls;
    QMap<QString, QString> tokens;
    QStringList legacy;
};

} // namespace

TEST(NotificationSubscriptionTest, BothWaysReachTheSynchronizerWhileItLives)
{
    qv::test::TempHome home;
    auto synchronizer = std::make_shared<RecordingSynchronizer>();
    RZSynchronizerNotificationSubscriber subscriber(synchronizer);
    subscriber.subscribeToEbayNotificationsWithAccessTokens({{QStringLiteral("id-1"), QStringLiteral("at-1")}},
                                                            {QStringLiteral("legacy")});
    EXPECT_EQ(synchronizer->tokens.value(QStringLiteral("id-1")), QStringLiteral("at-1"));
    EXPECT_EQ(synchronizer->legacy, QStringList{QStringLiteral("legacy")});
    subscriber.unsubscribeFromEbayNotificationsWithAccessTokens({{QStringLiteral("id-2"), QStringLiteral("at-2")}}, {});
    EXPECT_EQ(synchronizer->calls, (QStringList{QStringLiteral("subscribe"), QStringLiteral("unsubscribe")}));
    // Only "id-2" is left: the second call's map took the place of the one with "id-1".
    EXPECT_EQ(synchronizer->tokens.keys(), QStringList{QStringLiteral("id-2")});
    synchronizer.reset();
    // Made after the test has let go of its synchroniser. Nothing is compared here; the call just
    // has to return.
    subscriber.subscribeToEbayNotificationsWithAccessTokens({{QStringLiteral("id-1"), QStringLiteral("at-1")}}, {});
}
