// Every record class is there, registered under its name, with its field table.
#include <trading-records/schema/EBayRecords.h>

#include <gtest/gtest.h>

namespace {

// The names stand in byte order, where capitals sort before small letters:
// EBayProStoresDetailsType comes ahead of EBayProductListingDetailsType, and
// EBayeBayPaymentMismatchDetailsType is last. The first test looks at these names and no others,
// so a class left out goes unnoticed there; EBayItemType and EBayAmountType, for instance, are
// only touched by the later tests. An entry must be spelled exactly as the class is registered,
// because the string is both the lookup key and the expected class name.
const char* const kClasses[] = {
    "EBayAddressAttributeType",
    "EBayAddressType",
    "EBayAffiliateTrackingDetailsType",
    "EBayAttributeArrayType",
    "EBayAttributeSetArrayType",
    "EBayAttributeSetType",
    "EBayAttributeType",
    "EBayBestOfferArrayType",
    "EBayBestOfferDetailsType",
    "EBayBestOfferType",
    "EBayBidAssistantListType",
    "EBayBidGroupArrayType",
    "EBayBidGroupItemType",
    "EBayBidGroupType",
    "EBayBiddingDetailsType",
    "EBayBiddingSummaryType",
    "EBayBotBlockRequestType",
    "EBayBotBlockResponseType",
    "EBayBrandMPNType",
    "EBayBusinessSellerDetailsType",
    "EBayBuyerPackageEnclosureType",
    "EBayBuyerPackageEnclosuresType",
    "EBayBuyerProtectionDetailsType",
    "EBayBuyerRequirementDetailsType",
    "EBayBuyerType",
    "EBayBuyingSummaryType",
    "EBayCalculatedShippingDiscountType",
    "EBayCalculatedShippingRateType",
    "EBayCancelDetailType",
    "EBayCategoryType",
    "EBayCharacteristicType",
    "EBayCharacteristicsSetType",
    "EBayCharityAffiliationDetailType",
    "EBayCharityAffiliationDetailsType",
    "EBayCharityAffiliationsType",
    "EBayCharityIDType",
    "EBayCharityType",
    "EBayCheckoutStatusType",
    "EBayContactHoursDetailsType",
    "EBayCrossPromotionsType",
    "EBayDeliveryDetailsType",
    "EBayDeliveryStatusType",
    "EBayDigitalDeliverySelectedType",
    "EBayDigitalDeliveryUserType",
    "EBayDigitalGoodInfoType",
    "EBayDiscountPriceInfoType",
    "EBayDiscountProfileType",
    "EBayDistanceType",
    "EBayDuplicateInvocationDetailsType",
    "EBayErrorParameterType",
    "EBayErrorType",
    "EBayExtendedContactDetailsType",
    "EBayExtendedPictureDetailsType",
    "EBayExtendedProductFinderIDType",
    "EBayExternalTransactionType",
    "EBayFeatureEligibilityType",
    "EBayFeedbackInfoType",
    "EBayFlatShippingDiscountType",
    "EBayGetBestOffersResponseType",
    "EBayGetItemResponseType",
    "EBayGetMyeBayBuyingResponseType",
    "EBayGiftSummaryType",
    "EBayIntegratedMerchantCreditCardInfoType",
    "EBayInternationalShippingServiceOptionsType",
    "EBayItemArrayType",
    "EBayItemBestOffersArrayType",
    "EBayItemBestOffersType",
    "EBayItemBidDetailsType",
    "EBayItemCompatibilityListType",
    "EBayItemCompatibilityType",
    "EBayItemListCustomizationType",
    "EBayItemPolicyViolationType",
    "EBayLabelType",
    "EBayLineItemType",
    "EBayListingCheckoutRedirectPreferenceType",
    "EBayListingDesignerType",
    "EBayListingDetailsType",
    "EBayLookupAttributeArrayType",
    "EBayLookupAttributeType",
    "EBayMaximumItemRequirementsType",
    "EBayMaximumUnpaidItemStrikesInfoType",
    "EBayMembershipDetailType",
    "EBayMembershipDetailsType",
    "EBayModifyNameArrayType",
    "EBayModifyNameType",
    "EBayMultiLegShipmentType",
    "EBayMultiLegShippingDetailsType",
    "EBayMultiLegShippingServiceType",
    "EBayMyeBayFavoriteSearchListType",
    "EBayMyeBayFavoriteSearchType",
    "EBayMyeBayFavoriteSellerListType",
    "EBayMyeBayFavoriteSellerType",
    "EBayMyeBaySelectionType",
    "EBayMyeBaySellingSummaryType",
    "EBayNameValueListArrayType",
    "EBayNameValueListType",
    "EBayOfferArrayType",
    "EBayOfferDiscountsType",
    "EBayOfferType",
    "EBayOrderTransactionArrayType",
    "EBayOrderTransactionType",
    "EBayOrderType",
    "EBayPaginatedItemArrayType",
    "EBayPaginatedOrderTransactionArrayType",
    "EBayPaginationResultType",
    "EBayPaginationType",
    "EBayPaymentDetailsType",
    "EBayPaymentHoldDetailType",
    "EBayPaymentInformationType",
    "EBayPaymentTransactionType",
    "EBayPaymentsInformationType",
    "EBayPickupDetailsType",
    "EBayPickupInStoreDetailsType",
    "EBayPickupMethodSelectedType",
    "EBayPickupOptionsType",
    "EBayPictureDetailsType",
    "EBayPictureURLsType",
    "EBayPicturesType",
    "EBayPlaceOfferRequestType",
    "EBayPlaceOfferResponseType",
    "EBayProStoresCheckoutPreferenceType",
    "EBayProStoresDetailsType",
    "EBayProductListingDetailsType",
    "EBayPromotedItemType",
    "EBayPromotionDetailsType",
    "EBayPromotionalSaleDetailsType",
    "EBayPromotionalShippingDiscountDetailsType",
    "EBayQuantityInfoType",
    "EBayQuantityRestrictionPerBuyerInfoType",
    "EBayRateTableDetailsType",
    "EBayRecoupmentPolicyConsentType",
    "EBayRefundArrayType",
    "EBayRefundFailureReasonType",
    "EBayRefundFundingSourceArrayType",
    "EBayRefundFundingSourceType",
    "EBayRefundInformationType",
    "EBayRefundLineArrayType",
    "EBayRefundLineType",
    "EBayRefundTransactionArrayType",
    "EBayRefundTransactionInfoType",
    "EBayRefundTransactionType",
    "EBayRefundType",
    "EBayRemoveFromWatchListRequestType",
    "EBayRemoveFromWatchListResponseType",
    "EBayRequiredSellerActionArrayType",
    "EBayReturnPolicyType",
    "EBayReviseStatusType",
    "EBaySalesTaxType",
    "EBaySchedulingInfoType",
    "EBaySearchDetailsType",
    "EBaySellerDiscountType",
    "EBaySellerDiscountsType",
    "EBaySellerPaymentProfileType",
    "EBaySellerProfilesType",
    "EBaySellerReturnProfileType",
    "EBaySellerShippingProfileType",
    "EBaySellerType",
    "EBaySellereBayPaymentProcessConsentCodeType",
    "EBaySellingManagerProductDetailsType",
    "EBaySellingManagerProductInventoryStatusType",
    "EBaySellingManagerVendorDetailsType",
    "EBaySellingStatusType",
    "EBaySellingSummaryType",
    "EBayShipPackageDetailsType",
    "EBayShipmentLineItemType",
    "EBayShipmentTrackingDetailsType",
    "EBayShippingDetailsType",
    "EBayShippingOverrideType",
    "EBayShippingPackageInfoType",
    "EBayShippingServiceCostOverrideListType",
    "EBayShippingServiceCostOverrideType",
    "EBayShippingServiceOptionsType",
    "EBayStorefrontType",
    "EBaySuggestedBidValueType",
    "EBayTaxDetailsType",
    "EBayTaxIdentifierAttributeType",
    "EBayTaxIdentifierType",
    "EBayTaxJurisdictionType",
    "EBayTaxTableType",
    "EBayTaxesType",
    "EBayTicketListingDetailsType",
    "EBayTopRatedSellerDetailsType",
    "EBayTransactionArrayType",
    "EBayTransactionReferenceType",
    "EBayTransactionStatusType",
    "EBayTransactionType",
    "EBayUnitInfoType",
    "EBayUnpaidItemType",
    "EBayUserAgreementInfoType",
    "EBayUserDefinedListType",
    "EBayUserIdentityType",
    "EBayUserType",
    "EBayVATDetailsType",
    "EBayValType",
    "EBayVariationKeyType",
    "EBayVariationProductListingDetailsType",
    "EBayVariationSpecificPictureSetType",
    "EBayVariationType",
    "EBayVariationsType",
    "EBayXMLRequesterCredentialsType",
    "EBayeBayPaymentMismatchDetailsType",
};

} // namespace

// Goes from a bare string to a live object: classNamed() finds the class description, create()
// makes an instance from it, and the instance is asked for its name, namespace and fields. No
// class is mentioned as a C++ type here, so one that compiles but is not registered fails at the
// lookup.
TEST(Classes, EveryClassIsRegisteredWithTheTradingNamespace)
{
    for (const char* name : kClasses) {
        const MVClassInfo* info = MVGeneratedObject::classNamed(name);
        // The pointer is used on the next line, so a null has to end the test here instead of
        // crashing it. ASSERT leaves the whole test body, which means the names further down the
        // list stay unchecked in that run.
        ASSERT_TRUE(info) << name;
        auto record = info->create();
        ASSERT_TRUE(record) << name;
        // Compared by content, not by pointer. This catches a class that is found under one name
        // while its instance reports another.
        EXPECT_EQ(record->className(), name);
        // Nested types and call roots in the list share this one namespace.
        EXPECT_EQ(record->xmlNamespace(), "urn:ebay:apis:eBLBaseComponents") << name;
        // Inherited rows count as well. A request or response class starts its table with the rows
        // of its abstract base, so for those classes this check can pass on the base's rows alone;
        // for a plain record it shows that the class brought a table.
        EXPECT_FALSE(record->parsedProperties().rows.empty()) << name << " has fields";
    }
}

// Covers the top-level records of nine calls, one request and one response each. It checks three
// things that depend on each other: the class derives from the right abstract base, it knows the
// name of its XML root element, and it sees the base's fields through its own table.
TEST(Classes, FieldTablesOfTheCallRoots)
{
    // The element name is the class name without the leading EBay and the trailing Type, so
    // EBayGetItemRequestType gives GetItemRequest. It is written out in each row instead of being
    // computed, so that a wrong name in a class cannot be hidden by the same rule being applied on
    // both sides. A new call needs two rows, one with request true and one with false.
    struct Root {
        const char* cls;
        const char* element;
        // Selects the expected base class and, further down, which of the base's elements are
        // looked up.
        bool request;
    } roots[] = {
        {"EBayGetMyeBayBuyingRequestType", "GetMyeBayBuyingRequest", true},
        {"EBayGetMyeBayBuyingResponseType", "GetMyeBayBuyingResponse", false},
        {"EBayGetMyeBaySellingRequestType", "GetMyeBaySellingRequest", true},
        {"EBayGetMyeBaySellingResponseType", "GetMyeBaySellingResponse", false},
        {"EBayGetBestOffersRequestType", "GetBestOffersRequest", true},
        {"EBayGetBestOffersResponseType", "GetBestOffersResponse", false},
        {"EBayGetUserRequestType", "GetUserRequest", true},
        {"EBayGetUserResponseType", "GetUserResponse", false},
        {"EBayGetAllBiddersRequestType", "GetAllBiddersRequest", true},
        {"EBayGetAllBiddersResponseType", "GetAllBiddersResponse", false},
        {"EBayGetItemRequestType", "GetItemRequest", true},
        {"EBayGetItemResponseType", "GetItemResponse", false},
        {"EBayAddToWatchListRequestType", "AddToWatchListRequest", true},
        {"EBayAddToWatchListResponseType", "AddToWatchListResponse", false},
        {"EBayRemoveFromWatchListRequestType", "RemoveFromWatchListRequest", true},
        {"EBayRemoveFromWatchListResponseType", "RemoveFromWatchListResponse", false},
        {"EBayPlaceOfferRequestType", "PlaceOfferRequest", true},
        {"EBayPlaceOfferResponseType", "PlaceOfferResponse", false},
    };
    // Taken from the C++ types and not looked up by name, so the subclass check compares against
    // the real base descriptions even if the registration of the bases were broken.
    const MVClassInfo& request = EBayAbstractRequestType::staticClassInfo();
    const MVClassInfo& response = EBayAbstractResponseType::staticClassInfo();
    for (const Root& r : roots) {
        const MVClassInfo* info = MVGeneratedObject::classNamed(r.cls);
        ASSERT_TRUE(info) << r.cls;
        // A request derived from the response base, or the other way round, fails here, as each
        // row is tested against one base only.
        EXPECT_TRUE(info->isSubclassOf(r.request ? request : response)) << r.cls;
        auto record = info->create();
        EXPECT_EQ(record->elementName(), r.element);
        // The base's fields come first, with the base's names.
        const auto& rows = record->parsedProperties().rows;
        // The order of rows matters, not just their presence: a subclass that put its own fields
        // ahead of the inherited ones would show another name in front.
        EXPECT_EQ(rows.front()->xmlName, r.request ? "ErrorLanguage" : "Timestamp") << r.cls;
        // Looks up an inherited element through the subclass instance. Both elements are lists,
        // and a list key is the element name with a small first letter and an s added, even where
        // the name ends in s already: DetailLevel gives detailLevels, Errors gives errorss.
        EXPECT_EQ(record->keyForElement(r.request ? "DetailLevel" : "Errors"), r.request ? "detailLevels" : "errorss");
    }
    // Other records have no element name of their own.
    EXPECT_TRUE(EBayItemType::itemType()->elementName().isEmpty());
}

TEST(Classes, NamesTypesAndListsOfTheTables)
{
    struct Field {
        const char* cls;
        // Looked up exactly as written. Names such as CancelIntiator and FavoriteSearcheCount are
        // spelled this way in the element and in the key, so tidying one of them makes its row
        // fail.
        const char* xml;
        // A key is plain text and need not be usable as a C++ identifier; Delete maps to delete,
        // which is a reserved word. Keys are unique per class only: variations is a single record
        // in EBayItemType and a list in EBayVariationsType.
        const char* key;
        const char* type; // record class, "NSString", "NSNumber", "NSDate" or list item type
        // Also decides where the type is read from in the loop below.
        bool multi;
    } fields[] = {
        {"EBayAbstractRequestType", "DetailLevel", "detailLevels", "EBayDetailLevelCodeType", true},
        {"EBayAbstractRequestType", "RequesterCredentials", "requesterCredentials", "EBayXMLRequesterCredentialsType", false},
        {"EBayAbstractResponseType", "Errors", "errorss", "EBayErrorType", true},
        {"EBayErrorType", "ErrorParameters", "errorParameterss", "EBayErrorParameterType", true},
        {"EBayItemType", "Description", "itemDescription", "NSString", false},
        {"EBayItemType", "NewLeadCount", "theNewLeadCount", "NSNumber", false},
        {"EBayItemType", "PaymentMethods", "paymentMethodss", "EBayBuyerPaymentMethodCodeType", true},
        {"EBayItemType", "ShipToLocations", "shipToLocationss", "NSString", true},
        {"EBayItemType", "ListingEnhancement", "listingEnhancements", "EBayListingEnhancementsCodeType", true},
        {"EBayItemType", "PaymentAllowedSite", "paymentAllowedSites", "EBaySiteCodeType", true},
        {"EBayItemType", "ScheduleTime", "scheduleTime", "NSDate", false},
        {"EBayItemType", "Variations", "variations", "EBayVariationsType", false},
        {"EBayItemType", "ShippingPackageDetails", "shippingPackageDetails", "EBayShipPackageDetailsType", false},
        {"EBayItemBestOffersArrayType", "ItemBestOffers", "itemBestOfferss", "EBayItemBestOffersType", true},
        {"EBayMyeBayFavoriteSearchType", "SearchFlag", "searchFlags", "EBaySearchFlagCodeType", true},
        {"EBayMyeBayFavoriteSearchListType", "FavoriteSearch", "favoriteSearchs", "EBayMyeBayFavoriteSearchType", true},
        {"EBayBestOfferType", "NewBestOffer", "theNewBestOffer", "NSNumber", false},
        {"EBayGetMyeBayBuyingResponseType", "SecondChanceOffer", "secondChanceOffers", "EBayItemType", true},
        {"EBayAddToWatchListRequestType", "ItemID", "itemIDs", "EBayItemIDType", true},
        {"EBayProductListingDetailsType", "Copyright", "theCopyrights", "NSString", true},
        {"EBayShippingDetailsType", "ShippingServiceOptions", "shippingServiceOptionss", "EBayShippingServiceOptionsType", true},
        {"EBayShippingDetailsType", "InternationalShippingServiceOption", "internationalShippingServiceOptions",
         "EBayInternationalShippingServiceOptionsType", true},
        {"EBayShippingDetailsType", "ShipmentTrackingDetails", "shipmentTrackingDetailss", "EBayShipmentTrackingDetailsType", true},
        {"EBayTaxesType", "TaxDetails", "taxDetailss", "EBayTaxDetailsType", true},
        {"EBayPromotedItemType", "PromotionDetails", "promotionDetailss", "EBayPromotionDetailsType", true},
        {"EBayRequiredSellerActionArrayType", "RequiredSellerAction", "requiredSellerActions",
         "EBayRequiredSellerActionCodeType", true},
        {"EBayTopRatedSellerDetailsType", "TopRatedProgram", "topRatedPrograms", "EBayTopRatedProgramCodeType", true},
        {"EBayUserType", "SkypeID", "skypeIDs", "NSString", true},
        {"EBayUserType", "NewUser", "theNewUser", "NSNumber", false},
        {"EBayTransactionType", "eBayPaymentID", "eBayPaymentID", "NSString", false},
        {"EBayTransactionType", "eBayCollectAndRemitTaxes", "eBayCollectAndRemitTaxes", "EBayTaxesType", false},
        {"EBayUserDefinedListType", "FavoriteSearcheCount", "favoriteSearcheCount", "NSNumber", false},
        {"EBayVariationsType", "Pictures", "picturess", "EBayPicturesType", true},
        {"EBayVariationsType", "Variation", "variations", "EBayVariationType", true},
        {"EBayVariationSpecificPictureSetType", "PictureURL", "pictureURLs", "NSString", true},
        {"EBayItemCompatibilityType", "Delete", "delete", "NSNumber", false},
        {"EBayCancelDetailType", "CancelIntiator", "cancelIntiator", "NSString", false},
        {"EBayBrandMPNType", "MPN", "mPN", "NSString", false},
        {"EBayOrderType", "ContainseBayPlusTransaction", "containseBayPlusTransaction", "NSNumber", false},
        {"EBayCategoryType", "ProductFinderIDs", "productFinderIDss", "EBayExtendedProductFinderIDType", true},
        {"EBayCategoryType", "CharacteristicsSets", "characteristicsSetss", "EBayCharacteristicsSetType", true},
        {"EBayExtendedPictureDetailsType", "PictureURLs", "pictureURLss", "EBayPictureURLsType", true},
        {"EBayBiddingSummaryType", "ItemBidDetails", "itemBidDetailss", "EBayItemBidDetailsType", true},
        {"EBayDiscountProfileType", "WeightOff", "weightOff", "EBayMeasureType", false},
    };
    for (const Field& f : fields) {
        const MVClassInfo* info = MVGeneratedObject::classNamed(f.cls);
        // Stops before the null would be used. The class name in the message is needed because
        // several rows share one class.
        ASSERT_TRUE(info) << f.cls;
        auto record = info->create();
        EXPECT_EQ(record->keyForElement(f.xml), f.key) << f.cls << " " << f.xml;
        EXPECT_EQ(record->elementIsMulti(f.xml), f.multi) << f.cls << " " << f.xml;
        // A list has its item type recorded in a second table, multiElementsTypes(), and both
        // sources have to agree. For PictureURL in EBayVariationSpecificPictureSetType both must
        // say NSString. For a single element there is no second source, so the same answer is used
        // again and the last comparison repeats the one before it.
        const QString type = f.multi ? record->multiElementsTypes().value(f.xml) : record->classnameForElement(f.xml);
        EXPECT_EQ(record->classnameForElement(f.xml), f.type) << f.cls << " " << f.xml;
        EXPECT_EQ(type, f.type) << f.cls << " " << f.xml;
    }
    // Simple-content records keep their names.
    EXPECT_TRUE(EBayAmountType::amountType()->hasSimpleContent());
    // Goes together with the attribute names checked next, which start with a small letter, as in
    // currencyID and unit.
    EXPECT_FALSE(EBayAmountType::amountType()->uppercaseFirstCharacter());
    EXPECT_EQ(EBayAmountType::amountType()->attributeNames(), QStringList{"currencyID"});
    // Lists compare element by element, so the order of the attributes is part of the expectation:
    // unit comes before measurementSystem although the alphabet has it the other way. The extra
    // parentheses are needed because the preprocessor would otherwise split the macro argument at
    // the comma inside the braces.
    EXPECT_EQ(EBayMeasureType::measureType()->attributeNames(), (QStringList{"unit", "measurementSystem"}));
    // This record has a value as well as two attributes; the value itself is not among the
    // attribute names.
    EXPECT_EQ(EBayRefundLineType::refundLineType()->attributeNames(), (QStringList{"type", "currencyID"}));
    EXPECT_TRUE(EBayRefundLineType::refundLineType()->hasSimpleContent());
    // Each record has its own pointer type, and a braced list in a range-for needs one common
    // type, hence the conversion to the base pointer. Only the two content flags are checked for
    // these four, not their attribute names.
    for (auto r : {MVGeneratedObjectPtr(EBayTaxIdentifierAttributeType::taxIdentifierAttributeType()),
                   MVGeneratedObjectPtr(EBayTransactionReferenceType::transactionReferenceType()),
                   MVGeneratedObjectPtr(EBayUserIdentityType::userIdentityType()),
                   MVGeneratedObjectPtr(EBayCharityIDType::charityIDType())}) {
        EXPECT_TRUE(r->hasSimpleContent()) << r->className().toStdString();
        EXPECT_FALSE(r->uppercaseFirstCharacter()) << r->className().toStdString();
    }
}
