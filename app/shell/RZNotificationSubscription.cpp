/*
 * Passes the account manager's subscribe and unsubscribe calls on to the synchronizer, turning the
 * variant values of the token map into strings on the way.
 */
#include "RZNotificationSubscription.h"

#include <core/searches/RZCSynchronizer.h>

namespace {

// A value that has no text form becomes an empty string under its key; no key is dropped.
QMap<QString, QString> tokenMap(const QVariantMap& accessTokens)
{
    QMap<QString, QString> tokens;
    for (auto it = accessTokens.cbegin(); it != accessTokens.cend(); ++it)
        tokens.insert(it.key(), it.value().toString());
    return tokens;
}

} // namespace

RZSynchronizerNotificationSubscriber::RZSynchronizerNotificationSubscriber(
    const std::shared_ptr<RZCSynchronizer>& synchronizer)
    : m_synchronizer(synchronizer)
{
}

void RZSynchronizerNotificationSubscriber::subscribeToEbayNotificationsWithAccessTokens(
    const QVariantMap& accessTokens, const QStringList& legacyTokens)
{
    // The lock keeps the synchronizer alive for the length of the call; once it is gone, the call
    // quietly does nothing.
    if (const auto synchronizer = m_synchronizer.lock())
        synchronizer->subscribeToEbayNotificationsWithAccessTokens(tokenMap(accessTokens), legacyTokens);
}

void RZSynchronizerNotificationSubscriber::unsubscribeFromEbayNotificationsWithAccessTokens(
    const QVariantMap& accessTokens, const QStringList& legacyTokens)
{
    if (const auto synchronizer = m_synchronizer.lock())
        synchronizer->unsubscribeFromEbayNotificationsWithAccessTokens(tokenMap(accessTokens), legacyTokens);
}
