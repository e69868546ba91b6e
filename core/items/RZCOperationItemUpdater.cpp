/*
 * Forwards update calls made on the operation layer's item type to the static functions of
 * RZCItemUpdater. Each call first casts the item to RZCItem and goes on only if the cast succeeds;
 * the calls that carry a record or response also need that to be non-null. The class keeps no
 * state of its own here, so the order of calls does not matter to it. One shared instance is
 * handed out through a holder that can be told to forget it.
 */
#include "RZCOperationItemUpdater.h"

#include "RZCItemUpdater.h"

#include <platform/SharedInstance.h>
#include <xml-services/schema/Shopping.h>

namespace {

// Gives null both for a null item and for an item of another type, so callers need a single test.
// The result shares ownership, which keeps the item alive during the update.
RZCItemPtr itemOf(const RZCOperationItemPtr& item)
{
    return std::dynamic_pointer_cast<RZCItem>(item);
}

} // namespace

namespace {
// The one holder behind sharedUpdater and forgetSharedInstance; both must go through it, or
// forgetting would not affect what the next call returns. The function-local static is initialised
// once even when threads race for it.
qv::SharedInstance<RZCOperationItemUpdater>& sharedRZCOperationItemUpdaterInstance()
{
    // Never destroyed: other threads may still use it while the program exits.
    static auto* const shared = new qv::SharedInstance<RZCOperationItemUpdater>();
    return *shared;
}
} // namespace

std::shared_ptr<RZCOperationItemUpdater> RZCOperationItemUpdater::sharedUpdater()
{
    return sharedRZCOperationItemUpdaterInstance().get();
}

void RZCOperationItemUpdater::forgetSharedInstance()
{
    sharedRZCOperationItemUpdaterInstance().forget();
}

// False when the item is no RZCItem; otherwise the answer is the updater's own.
bool RZCOperationItemUpdater::updateGalleryImageForItem(const RZCOperationItemPtr& item, const QString& url)
{
    const RZCItemPtr target = itemOf(item);
    return target && RZCItemUpdater::updateGalleryImageForItem(*target, url);
}

// This call and moveAttributesFromEBayItemType pass the shared pointers on; the description and
// condition calls pass references, so there the null test must come before the dereference.
void RZCOperationItemUpdater::updateImagesInForItem(const RZCOperationItemPtr& item,
                                                    const std::shared_ptr<ESSimpleItemType>& record)
{
    if (const RZCItemPtr target = itemOf(item); target && record)
        RZCItemUpdater::updateImagesInForItem(target, record);
}

void RZCOperationItemUpdater::updateDescriptionForItem(const RZCOperationItemPtr& item,
                                                       const std::shared_ptr<ESSimpleItemType>& record)
{
    if (const RZCItemPtr target = itemOf(item); target && record)
        RZCItemUpdater::updateDescriptionForItem(*target, *record);
}

// The record comes before the item here, unlike in the neighbouring calls. The account values and
// fromWatchlist are passed on unchecked.
void RZCOperationItemUpdater::moveAttributesFromEBayItemType(const std::shared_ptr<ESSimpleItemType>& record,
                                                             const RZCOperationItemPtr& item,
                                                             const QString& accountID,
                                                             const QString& accountUsername, bool fromWatchlist)
{
    if (const RZCItemPtr target = itemOf(item); target && record)
        RZCItemUpdater::moveAttributesFromEBayItemType(record, target, accountID, accountUsername, fromWatchlist);
}

void RZCOperationItemUpdater::updateConditionForItem(const RZCOperationItemPtr& item,
                                                     const std::shared_ptr<ESSimpleItemType>& record)
{
    if (const RZCItemPtr target = itemOf(item); target && record)
        RZCItemUpdater::updateConditionForItem(*target, *record);
}

void RZCOperationItemUpdater::updateConditionDescriptionForItem(const RZCOperationItemPtr& item,
                                                                const std::shared_ptr<ESSimpleItemType>& record)
{
    if (const RZCItemPtr target = itemOf(item); target && record)
        RZCItemUpdater::updateConditionDescriptionForItem(*target, *record);
}

// The costs go into the item's shipping summary, not into the item directly, so only that part is
// handed to the updater.
void RZCOperationItemUpdater::updateShippingForItem(const RZCOperationItemPtr& item,
                                                    const std::shared_ptr<ESGetShippingCostsResponseType>& response)
{
    if (const RZCItemPtr target = itemOf(item); target && response)
        RZCItemUpdater::updateShippingForShippingSummary(target->shippingSummary(), *response);
}
