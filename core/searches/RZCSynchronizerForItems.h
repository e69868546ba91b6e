#pragma once
// The cloud client as the favourites' and read marks' synchroniser.

#include <core/items/RZCFavoritesServices.h>
#include <core/searches/RZCSynchronizer.h>

#include <memory>

// Holds the client weakly: the application owns it, and once it is gone the
// favourites and read marks see sync as off.
class RZCSynchronizerForItems : public RZCItemsSynchronizerProtocol
{
public:
    explicit RZCSynchronizerForItems(const std::shared_ptr<RZCSynchronizer>& synchronizer)
        : m_synchronizer(synchronizer)
    {
    }

    bool enabled() const override
    {
        const auto s = m_synchronizer.lock();
        return s && s->enabled();
    }
    bool bulkTransferFavoritesToCloud(const QList<RZCSynchablePtr>& favorites) override
    {
        const auto s = m_synchronizer.lock();
        return s && s->bulkTransferFavoritesToCloud(favorites);
    }
    void retrieveFavoritesFromCloud() override
    {
        if (const auto s = m_synchronizer.lock())
            s->retrieveFavoritesFromCloud();
    }
    double readItemPushDelayTimeInterval() const override
    {
        const auto s = m_synchronizer.lock();
        return s ? s->readItemPushDelayTimeInterval() : 60.0;
    }
    bool transferReadItemsSynchableToCloud(const RZCSynchablePtr& readItems) override
    {
        const auto s = m_synchronizer.lock();
        return s && bool(s->transferReadItemsSynchableToCloud(readItems));
    }
    void retrieveReadItemsFromCloudOnlyInfos(bool onlyInfos, const QString& storageKey) override
    {
        if (const auto s = m_synchronizer.lock())
            s->retrieveReadItemsFromCloudOnlyInfos(onlyInfos, storageKey);
    }

private:
    std::weak_ptr<RZCSynchronizer> m_synchronizer;
};
