#pragma once

#include <core/operations/RZCItemUpdaterSink.h>

#include <memory>

// The item updater as the operation manager reaches it: each call goes to
// RZCItemUpdater with the item record behind the manager's item. An item
// that is not an item record is left alone. Main thread.
class RZCOperationItemUpdater : public RZCItemUpdaterSink
{
public:
    // The one the shared operation manager is given when it is made.
    static std::shared_ptr<RZCOperationItemUpdater> sharedUpdater();
    // Tests: drops the shared one; the next call makes a new one.
    static void forgetSharedInstance();

    bool updateGalleryImageForItem(const RZCOperationItemPtr& item, const QString& url) override;
    void updateImagesInForItem(const RZCOperationItemPtr& item,
                               const std::shared_ptr<ESSimpleItemType>& record) override;
    void updateDescriptionForItem(const RZCOperationItemPtr& item,
                                  const std::shared_ptr<ESSimpleItemType>& record) override;
    void moveAttributesFromEBayItemType(const std::shared_ptr<ESSimpleItemType>& record,
                                        const RZCOperationItemPtr& item, const QString& accountID,
                                        const QString& accountUsername, bool fromWatchlist) override;
    void updateConditionForItem(const RZCOperationItemPtr& item,
                                const std::shared_ptr<ESSimpleItemType>& record) override;
    void updateConditionDescriptionForItem(const RZCOperationItemPtr& item,
                                           const std::shared_ptr<ESSimpleItemType>& record) override;
    void updateShippingForItem(const RZCOperationItemPtr& item,
                               const std::shared_ptr<ESGetShippingCostsResponseType>& response) override;
};
