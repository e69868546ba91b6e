#pragma once

#include "RZCGenericItemUpdater.h"
#include "RZCItem.h"

#include <memory>

class EFCondition;
class EFListingInfo;
class EFSearchItem;
class EFSellerInfo;
class EFSellingStatus;
class EFShippingInfo;

// The selling-state number of a Finding selling status: "Active" 1,
// "Canceled" 2, "Ended" 3, "EndedWithSales" 4, "EndedWithoutSales" 5;
// anything else (no text included) 0, logged "WARNING: unknown selling
// state: %@". Any thread.
namespace EFSellingStatusRZCAdditions {
qint64 sellingStateEnum(const EFSellingStatus& status);
}

// Copies one search item of a Finding answer into an item. Unlike the
// Trading writer it has no watch-list mode: end time, buy-it-now price,
// best-offer flag and condition are overwritten whenever the record has
// them. Class operations only; main thread (asserted: "Must be on main
// thread").
class RZCItemUpdaterFindingAPI : public RZCGenericItemUpdater
{
public:
    // The given item, or a new one (not stored anywhere), with the search
    // item copied in and `resultPage` set.
    static RZCItemPtr updateItem(const RZCItemPtr& item, const std::shared_ptr<EFSearchItem>& searchItem,
                                 qint64 resultPage);
    // The seventeen fields in their order. Assertions "no inSearchItem" and
    // "no newItem".
    static void copyAttributesFromEFSearchItem(const std::shared_ptr<EFSearchItem>& searchItem,
                                               const RZCItemPtr& item);
    static void updateSellingStatusForItem(RZCItem& item, const EFSellingStatus* status);
    static void updateSellerInfoForItem(RZCItem& item, const EFSellerInfo* sellerInfo);
    // Assertion "Need shippingSummary" when the info names a type and the
    // item has no summary.
    static void updateShippingForItem(RZCItem& item, const EFShippingInfo* shippingInfo);
    // The sites table's site of the global ID while the item has no site. A
    // global ID the table does not know leaves the site unknown (logged).
    static void updateSiteIDForItem(RZCItem& item, const EFSearchItem& searchItem);
    static void updateConditionForItem(RZCItem& item, const EFCondition* condition);
    static void updatePaymentMethodsForItem(RZCItem& item, const EFSearchItem& searchItem);
    static void updateListingInfoForItem(RZCItem& item, const EFListingInfo* listingInfo);
    // The record's categories; the view-item URL only when it names no
    // primary category.
    static void parseCategoryIDsFromEFSearchItem(const EFSearchItem& searchItem, RZCItem& item);
};
