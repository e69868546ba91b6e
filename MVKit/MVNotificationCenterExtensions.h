#pragma once

#include <platform/NotificationCenter.h>

#include <QString>
#include <QVariantMap>

// The main-thread relay: posts a notification on the main thread from any
// thread, waiting for the observers or not, or after a delay.

// Keys of the relay dictionary.
inline const QString kMVRelayNotificationKey = QStringLiteral("notification");
inline const QString kMVRelayObjectKey = QStringLiteral("object");
inline const QString kMVRelayUserInfoKey = QStringLiteral("userInfo");
inline const QString kMVRelayTimeIntervalKey = QStringLiteral("timeInterval");

// With wait and no delay the caller returns after every observer ran; with
// a delay it never waits.
void postNotificationNameToMainThread(const QString& name, const qv::ObjectPtr& object = {},
                                      const QVariantMap& userInfo = {}, bool waitUntilDone = true,
                                      double afterTimeInterval = 0);
void postNotificationNameToMainThread(qv::NotificationCenter& center, const QString& name,
                                      const qv::ObjectPtr& object, const QVariantMap& userInfo,
                                      bool waitUntilDone, double afterTimeInterval);

// Main thread: posts the dictionary's notification, or schedules it after
// its "timeInterval".
void relayNotification(const QVariantMap& relay);
void relayNotification(qv::NotificationCenter& center, const QVariantMap& relay);
