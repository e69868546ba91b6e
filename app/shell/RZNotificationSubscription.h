#pragma once

#include <core/operations/RZCPurchasingServices.h>

#include <memory>

class RZCSynchronizer;

// The account manager's marketplace-notification subscription goes to the
// cloud synchroniser (held weakly: the delegate owns it). Installed at
// launch unless a subscriber is there already.
class RZSynchronizerNotificationSubscriber : public RZCEbayNotificationSubscriber
{
public:
    explicit RZSynchronizerNotificationSubscriber(const std::shared_ptr<RZCSynchronizer>& synchronizer);
    void subscribeToEbayNotificationsWithAccessTokens(const QVariantMap& accessTokens,
                                                      const QStringList& legacyTokens) override;
    void unsubscribeFromEbayNotificationsWithAccessTokens(const QVariantMap& accessTokens,
                                                          const QStringList& legacyTokens) override;

private:
    std::weak_ptr<RZCSynchronizer> m_synchronizer;
};
