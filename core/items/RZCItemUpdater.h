#pragma once

#include "RZCGenericItemUpdater.h"
#include "RZCItem.h"

#include <QString>
#include <QStringList>
#include <memory>

class EBayItemType;
class EBayPlaceOfferResponseType;
class EBaySellingStatusType;
class EBayTransactionType;
class EBayVariationsType;
class ESGetShippingCostsResponseType;
class ESSimpleItemType;
class RZCItemTransaction;

// Copies what a Trading item record (GetMyeBayBuying lists, GetItem) or a
// Shopping item record (GetMultipleItems) says about a listing into an item,
// and applies the answers of PlaceOffer and GetShippingCosts. The Shopping
// record is read through ESSimpleItemTypeRZCAdditions, so one writer serves
// both.
//
// The writer merges: most fields are written only when the record carries a
// value, some only while the item has none, some only off the watch list.
// fromWatchlist is set for records of My eBay lists and of transactions:
// then quantities, variations and the buy-it-now and best-offer flags stay
// as they are, and start time, start price and (for the user's own listing)
// watch count are taken instead.
//
// Class operations only. Main thread unless a comment says otherwise
// (asserted: "Must be on main thread"); they hold no state and no lock.
class RZCItemUpdater : public RZCGenericItemUpdater
{
public:
    // --- Transactions ---

    // eBay's paid-status code -> the transaction's code; null and
    // "CustomCode" give 0, an unknown text 0 with the log line "Unknown paid
    // status: %@". Any thread.
    static qint32 paidStatusEnumForPaidStatusCode(const QString& code);
    // "Positive" 1 ... "IndependentlyWithdrawn" 5, else 0. Any thread.
    static qint32 commentTypeForCommentTypeCode(const QString& code);
    // The transaction's own fields from the record, then the item writer on
    // the record's item (watch list) and its pictures. Null arguments do
    // nothing.
    static void updateItemTransaction(const std::shared_ptr<RZCItemTransaction>& transaction,
                                      const std::shared_ptr<EBayTransactionType>& record,
                                      const QString& accountID, const QString& accountUsername);

    // --- The item writer ---

    // The twelve steps in their order (selling status, shipping, specifics,
    // bidding, payment, return policy, seller, description, best offer, site,
    // the listing's own fields, categories). Pictures are the caller's.
    // accountID and accountUsername may be empty. Assertions "nil !=
    // inItemType" and "nil != newItem".
    static void moveAttributesFromEBayItemType(const std::shared_ptr<EBayItemType>& record,
                                               const RZCItemPtr& item, const QString& accountID,
                                               const QString& accountUsername, bool fromWatchlist);
    static void moveAttributesFromEBayItemType(const std::shared_ptr<ESSimpleItemType>& record,
                                               const RZCItemPtr& item, const QString& accountID,
                                               const QString& accountUsername, bool fromWatchlist);

    // The steps, each for both record families.
    static void updateSellerInfoForItem(RZCItem& item, const EBayItemType& record);
    static void updateSellerInfoForItem(RZCItem& item, const ESSimpleItemType& record);
    // Any thread.
    static void updatePaymentMethodsForItem(RZCItem& item, const EBayItemType& record);
    static void updatePaymentMethodsForItem(RZCItem& item, const ESSimpleItemType& record);
    static void parseCategoryIDsFromEBayItemType(const EBayItemType& record, RZCItem& item);
    static void parseCategoryIDsFromEBayItemType(const ESSimpleItemType& record, RZCItem& item);
    static void updateDescriptionForItem(RZCItem& item, const EBayItemType& record);
    static void updateDescriptionForItem(RZCItem& item, const ESSimpleItemType& record);
    static void updateBestOfferStatusForItem(RZCItem& item, const EBayItemType& record, bool fromWatchlist);
    static void updateBestOfferStatusForItem(RZCItem& item, const ESSimpleItemType& record, bool fromWatchlist);
    static void updateSellingStatusForItem(RZCItem& item, const EBayItemType& record, bool fromWatchlist);
    static void updateSellingStatusForItem(RZCItem& item, const ESSimpleItemType& record, bool fromWatchlist);
    static void updateSiteIDForItem(RZCItem& item, const EBayItemType& record);
    static void updateSiteIDForItem(RZCItem& item, const ESSimpleItemType& record);
    // Shopping records only; a Trading record leaves the specifics alone.
    static void updateItemSpecificsForItem(RZCItem& item, const EBayItemType& record);
    static void updateItemSpecificsForItem(RZCItem& item, const ESSimpleItemType& record);
    static void updateVariationsForItem(RZCItem& item, const EBayItemType& record);
    static void updateVariationsForItem(RZCItem& item, const ESSimpleItemType& record);
    // Trading records only (the maximum bid of the account).
    static void updateBiddingDetailsForItem(RZCItem& item, const EBayItemType& record, const QString& accountID);
    static void updateShippingForItem(RZCItem& item, const EBayItemType& record);
    static void updateShippingForItem(RZCItem& item, const ESSimpleItemType& record);
    // Assertion "Need return policy" for an item without one.
    static void updateReturnPolicyForItem(RZCItem& item, const EBayItemType& record);
    static void updateReturnPolicyForItem(RZCItem& item, const ESSimpleItemType& record);
    static void updateConditionForItem(RZCItem& item, const EBayItemType& record);
    static void updateConditionForItem(RZCItem& item, const ESSimpleItemType& record);
    static void updateConditionDescriptionForItem(RZCItem& item, const EBayItemType& record);
    static void updateConditionDescriptionForItem(RZCItem& item, const ESSimpleItemType& record);

    // --- Selling status and bids ---

    // Empty or null changes nothing; "Invalid Request" shows the localized
    // "Hidden"; any other text is stored as it is.
    static void updateHighBidder(const QString& userID, RZCItem& item);
    // Without a minimum to bid and a bid increment nothing changes; else the
    // bid count, and reserve met (YES without the element).
    static void updateBidCountAndReserveMetForItem(RZCItem& item, const EBaySellingStatusType& status);
    // The high bidder, bid count and reserve of a PlaceOffer answer.
    static void updateBidStatusForItem(RZCItem& item, const EBayPlaceOfferResponseType& response);

    // --- Codes and tables ---

    // The current locale's name of the country; the code itself when it has
    // none; null for null. Any thread.
    static QString countryFromCountryCode(const QString& countryCode);
    // "Flat" 1 ... "CalculatedDomesticFlatInternational" 6, else 0 (the cost
    // is not used). Any thread.
    static qint32 shippingTypeForShippingTypeCode(const QString& code, double cost = 0);
    // A Trading site code -> its site ID; -1 for a code not in the table.
    // Any thread.
    static qint64 siteIDForSiteCode(const QString& code);

    // --- Variations ---

    // One variation per record, in order; empty for none. Any thread.
    static RZCVariationList variationsArrayFromEBayVariationsType(const EBayVariationsType* variations);

    // --- Shipping costs ---

    // A GetShippingCosts answer into a shipping summary. Assertion "Need
    // inShippingSummary" for a null summary.
    static void updateShippingForShippingSummary(const RZCShippingSummaryPtr& summary,
                                                 const ESGetShippingCostsResponseType& response);

    // --- Pictures ---

    // The record's picture URLs (a query cut off on the marketplace's
    // picture domain), as listing pictures; NO without picture details.
    static bool updateImagesInForItem(const RZCItemPtr& item, const std::shared_ptr<EBayItemType>& record);
    static bool updateImagesInForItem(const RZCItemPtr& item, const std::shared_ptr<ESSimpleItemType>& record);
    static bool updateImagesForItem(const RZCItemPtr& item, const QStringList& urls);
    // Adds each URL the item does not have yet and that is no thumbnail;
    // YES when one was added. Assertion "no inItem" for a null item.
    static bool updateImagesForItem(const RZCItemPtr& item, const QStringList& urls, bool fromEbayPictureDetails);
    // On the gallery-plus picture host, or a "thumbs..." host with the
    // static-content domain. Any thread.
    static bool URLisThumbURL(const QString& url);
    // A new gallery picture from the URL when the item has none; YES when
    // one was made.
    static bool updateGalleryImageForItem(RZCItem& item, const QString& url);

    // The three hosts of the picture rules: settings ("RZCPictureDomain",
    // "RZCGalleryPlusPictureHost", "RZCStaticContentDomain") with built-in
    // values. Any thread.
    static QString pictureDomain();
    static QString galleryPlusPictureHost();
    static QString staticContentDomain();
};
