/*
 * Synchronises a key-value store, asks whether it can be used, and turns the answer into one of
 * two notifications posted from the main thread.
 */
#include "MViCloudManager.h"

#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>

std::shared_ptr<MViCloudManager> MViCloudManager::create(std::optional<QString> containerIdentifier,
                                                         std::shared_ptr<qv::KeyValueStore> store)
{
    // The constructor is private, so std::make_shared could not reach it and the object is made
    // with new.
    return std::shared_ptr<MViCloudManager>(new MViCloudManager(std::move(containerIdentifier), std::move(store)));
}

MViCloudManager::MViCloudManager(std::optional<QString> containerIdentifier, std::shared_ptr<qv::KeyValueStore> store)
    : m_containerIdentifier(std::move(containerIdentifier)), m_store(std::move(store))
{
}

void MViCloudManager::checkForiCloudAvailability()
{
    const std::shared_ptr<qv::KeyValueStore> store = m_store ? m_store : qv::KeyValueStore::defaultStore();
    store->synchronize();
    const bool available = store->isAvailable();
    if (available)
        m_iCloudAvaible = true;
    const QString name =
        available ? kMViCloudManagerDidReceiveUbiquityURLNotification : kMViCloudManagerDidNotReceiveUbiquityURLNotification;
    const std::shared_ptr<MViCloudManager> self = std::static_pointer_cast<MViCloudManager>(shared_from_this());
    // The lambda holds self, so the manager stays alive until the notification is posted, even if
    // the caller has dropped its last pointer by then.
    qv::runOnMainThread([self, name] { qv::NotificationCenter::defaultCenter().postNotificationName(name, self); },
                        false);
}
