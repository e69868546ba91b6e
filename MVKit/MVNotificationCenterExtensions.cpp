/*
 * Packs a notification into a dictionary and carries it to the main thread, where it is unpacked
 * and posted. postNotificationNameToMainThread builds the dictionary; relayNotification posts it
 * at once or, when it holds a delay, schedules a later call of itself. The centre travels as a
 * plain pointer, so it has to outlive the relay, including the delay.
 */
#include "MVNotificationCenterExtensions.h"

#include <platform/Assert.h>
#include <platform/MainThread.h>

#include <cmath>

void postNotificationNameToMainThread(qv::NotificationCenter& center, const QString& name,
                                      const qv::ObjectPtr& object, const QVariantMap& userInfo,
                                      bool waitUntilDone, double afterTimeInterval)
{
    QV_ASSERT_PARAM(!name.isEmpty(), "name");
    QVariantMap relay;
    relay.insert(kMVRelayNotificationKey, name);
    if (object)
        relay.insert(kMVRelayObjectKey, qv::objectVariant(object));
    if (!userInfo.isEmpty())
        relay.insert(kMVRelayUserInfoKey, userInfo);
    if (afterTimeInterval > 0)
        relay.insert(kMVRelayTimeIntervalKey, afterTimeInterval);
    // A delayed post is not waited for: true with an interval of 0.5 gives false here. The test
    // matches the one that stores the interval, so the two cannot disagree.
    const bool wait = waitUntilDone && !(afterTimeInterval > 0);
    qv::NotificationCenter* c = &center;
    qv::runOnMainThread([c, relay] { relayNotification(*c, relay); }, wait);
}

void postNotificationNameToMainThread(const QString& name, const qv::ObjectPtr& object, const QVariantMap& userInfo,
                                      bool waitUntilDone, double afterTimeInterval)
{
    postNotificationNameToMainThread(qv::NotificationCenter::defaultCenter(), name, object, userInfo, waitUntilDone,
                                     afterTimeInterval);
}

void relayNotification(qv::NotificationCenter& center, const QVariantMap& relay)
{
    if (relay.contains(kMVRelayTimeIntervalKey)) {
        QVariantMap later = relay;
        // Without this removal the delayed call would find the interval again and reschedule
        // itself instead of posting.
        later.remove(kMVRelayTimeIntervalKey);
        // Seconds become whole milliseconds, so 0.25 gives 250.
        const int ms = int(std::lround(relay.value(kMVRelayTimeIntervalKey).toDouble() * 1000.0));
        qv::NotificationCenter* c = &center;
        qv::runOnMainThreadAfter(ms, [c, later] { relayNotification(*c, later); });
        return;
    }
    center.postNotificationName(relay.value(kMVRelayNotificationKey).toString(),
                                qv::objectFromVariant(relay.value(kMVRelayObjectKey)),
                                relay.value(kMVRelayUserInfoKey).toMap());
}

void relayNotification(const QVariantMap& relay)
{
    relayNotification(qv::NotificationCenter::defaultCenter(), relay);
}
