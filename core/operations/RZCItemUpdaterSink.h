#pragma once

#include "RZCOperationItem.h"

#include <QString>
#include <memory>

class ESGetShippingCostsResponseType;
class ESSimpleItemType;

// The item updater's work that the operation manager hands to the main
// thread: the steps of the item update after a GetMultipleItems answer (the
// manager calls them in the order of that update, interleaved with its own
// steps) and the shipping update after a GetShippingCosts answer. The item
// updater implements it; the manager holds the one installed with
// RZCOperationManager::setItemUpdater().
//
// Main thread only. The records are whole and are not changed afterwards.
class RZCItemUpdaterSink
{
public:
    virtual ~RZCItemUpdaterSink();

    // A new gallery picture from the URL when the item has none; true when
    // one was made.
    virtual bool updateGalleryImageForItem(const RZCOperationItemPtr& item, const QString& url) = 0;
    virtual void updateImagesInForItem(const RZCOperationItemPtr& item,
                                       const std::shared_ptr<ESSimpleItemType>& record) = 0;
    virtual void updateDescriptionForItem(const RZCOperationItemPtr& item,
                                          const std::shared_ptr<ESSimpleItemType>& record) = 0;
    // The listing's fields; accountID and accountUsername may be empty.
    virtual void moveAttributesFromEBayItemType(const std::shared_ptr<ESSimpleItemType>& record,
                                                const RZCOperationItemPtr& item, const QString& accountID,
                                                const QString& accountUsername, bool fromWatchlist) = 0;
    virtual void updateConditionForItem(const RZCOperationItemPtr& item,
                                        const std::shared_ptr<ESSimpleItemType>& record) = 0;
    virtual void updateConditionDescriptionForItem(const RZCOperationItemPtr& item,
                                                   const std::shared_ptr<ESSimpleItemType>& record) = 0;

    // The answer's costs into the item's shipping summary.
    virtual void updateShippingForItem(const RZCOperationItemPtr& item,
                                       const std::shared_ptr<ESGetShippingCostsResponseType>& response) = 0;
};
