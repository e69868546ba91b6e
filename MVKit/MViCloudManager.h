#pragma once

#include <platform/KeyValueStore.h>
#include <platform/Object.h>

#include <QString>
#include <memory>
#include <optional>

// Posted on the main thread with the manager as object, once the key-value
// store was found usable.
inline const QString kMViCloudManagerDidReceiveUbiquityURLNotification =
    QStringLiteral("MViCloudManagerDidReceiveUbiquityURL");
// Posted with the manager as object when the store cannot be used (the local
// store always can, so today it never is).
inline const QString kMViCloudManagerDidNotReceiveUbiquityURLNotification =
    QStringLiteral("MViCloudManagerDidNotReceiveUbiquityURLNotification");

// Checks once whether the key-value store the accounts and the cloud identity
// travel through can be used, and announces the answer.
class MViCloudManager : public qv::Object
{
public:
    // The store is the default one unless given.
    static std::shared_ptr<MViCloudManager> create(std::optional<QString> containerIdentifier = std::nullopt,
                                                   std::shared_ptr<qv::KeyValueStore> store = {});

    std::optional<QString> containerIdentifier() const { return m_containerIdentifier; }
    bool iCloudAvaible() const { return m_iCloudAvaible; }

    // Synchronises the store; the notification follows on the main thread
    // after this returns.
    void checkForiCloudAvailability();

private:
    MViCloudManager(std::optional<QString> containerIdentifier, std::shared_ptr<qv::KeyValueStore> store);

    const std::optional<QString> m_containerIdentifier;
    std::shared_ptr<qv::KeyValueStore> m_store;
    bool m_iCloudAvaible = false;
};
