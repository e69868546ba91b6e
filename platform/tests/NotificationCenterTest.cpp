/*
 * Checks which observers a post reaches, how a registration ends, and on which thread a callback
 * runs. A post compares its name and object with each registration's filters, where an empty name
 * or a null object matches anything. Registrations made with observe last as long as the returned
 * handle, while those made with addObserver are tied to an owner pointer.
 */
#include <platform/NotificationCenter.h>

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

using namespace qv;

namespace {
struct Thing : Object
{
};
} // namespace

TEST(NotificationCenter, MatchesByNameAndObject)
{
    NotificationCenter center;
    auto a = std::make_shared<Thing>();
    auto b = std::make_shared<Thing>();
    QStringList seen;
    // The handle is kept in a variable because dropping it would end the registration at once.
    auto byName = center.observe(QStringLiteral("N"), nullptr, [&](const Notification& n) {
        seen << QStringLiteral("name:") + (n.object == a ? QStringLiteral("a") : QStringLiteral("b"));
    });
    auto byObject = center.observe(QStringLiteral("N"), a.get(), [&](const Notification&) { seen << QStringLiteral("object-a"); });
    auto any = center.observe(QString(), nullptr, [&](const Notification& n) { seen << QStringLiteral("any:") + n.name; });

    center.postNotificationName(QStringLiteral("N"), a, {{QStringLiteral("k"), 1}});
    center.postNotificationName(QStringLiteral("N"), b);
    center.postNotificationName(QStringLiteral("Other"));

    // Each post calls its matching observers in the order they registered. The second post carries
    // b, so the observer filtered on a is skipped.
    EXPECT_EQ(seen, QStringList({"name:a", "object-a", "any:N", "name:b", "any:N", "any:Other"}));
}

TEST(NotificationCenter, RemovalByHandleOwnerAndDestroyedQObject)
{
    NotificationCenter center;
    int calls = 0;
    {
        auto handle = center.observe(QStringLiteral("N"), nullptr, [&](const Notification&) { ++calls; });
        center.postNotificationName(QStringLiteral("N"));
    }
    center.postNotificationName(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);

    // The owner serves as an identity only, so the address of a plain int is enough.
    int owner = 0;
    center.addObserver(&owner, QStringLiteral("N"), nullptr, [&](const Notification&) { ++calls; });
    center.addObserver(&owner, QStringLiteral("M"), nullptr, [&](const Notification&) { calls += 10; });
    center.removeObserver(&owner, QStringLiteral("N"));
    center.postNotificationName(QStringLiteral("N"));
    center.postNotificationName(QStringLiteral("M"));
    // One call from the handle part plus 10 from M makes 11; the N registration was removed by
    // name and adds nothing.
    EXPECT_EQ(calls, 11);
    center.removeObserver(&owner);
    EXPECT_EQ(center.observerCount(), 0);

    auto* qobject = new QObject;
    center.addObserver(qobject, QStringLiteral("N"), nullptr, [&](const Notification&) { ++calls; });
    // Deleting a QObject owner drops its registrations without a removeObserver call.
    delete qobject;
    center.postNotificationName(QStringLiteral("N"));
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenter, PostsOnThePostersThreadAndObserverMayRemoveItself)
{
    NotificationCenter center;
    QThread* seenOn = nullptr;
    // Declared before observe is called so that the callback can capture it by reference and reset
    // it while the notification is being delivered.
    Observation self;
    self = center.observe(QStringLiteral("N"), nullptr, [&](const Notification&) {
        seenOn = QThread::currentThread();
        self.reset();
    });
    std::unique_ptr<QThread> t(QThread::create([&] { center.postNotificationName(QStringLiteral("N")); }));
    t->start();
    // The thread has ended once wait returns, so the plain seenOn pointer can be read without a
    // lock.
    t->wait();
    EXPECT_EQ(seenOn, t.get());
    EXPECT_EQ(center.observerCount(), 0);
}
