// The XML names of the remainder records where they depart from the plain
// rule: each field is written under its name and read back from it, and the
// look-alike names bind nothing.
#include <trading-records/schema/EBayRemainderRecords.h>

#include <gtest/gtest.h>

namespace {

// Tells where a field is written: as a child element of the record, or as an attribute in the
// record's own start tag. The two are separate name spaces, so the same word can be a field in one
// and mean nothing in the other.
enum class Place
{
    Element,
    Attribute
};

// One expectation of the table: the class, the key used to set and get the field, and the name it
// has in the XML. The strings are matched exactly, including case, so a row must copy the spelling
// of the schema.
struct NameRow
{
    // Passed to classNamed() at run time, so a misspelt class is not caught by the compiler but by
    // the first assertion of the loop.
    const char* cls;
    // Serves both as the key into the class's field table and as the key for setValueForKey() and
    // valueForKey().
    const char* key;
    const char* xml;
    Place place;
};

// Under the plain rule the first letter of the XML name is lowered, so VATPercent becomes
// vATPercent, and a list gains an "s", so URLDetails becomes uRLDetailss. Rows are needed per
// class because one field name can differ between classes: listingDurations is written as
// ListingDuration in EBayCategoryFeatureType but as ListingDurations in
// EBayFeatureDefinitionsType, and title is an attribute in EBayProductType but the element Title
// in EBayProductInfoType.
const NameRow kNames[] = {
    // Motors Pro features keep their lower-case first letter; their sisters follow the rule.
    {"EBayCategoryFeatureType", "eBayMotorsProAdFormatEnabled", "eBayMotorsProAdFormatEnabled",
     Place::Element},
    {"EBayCategoryFeatureType", "eBayMotorsProPhoneCount", "eBayMotorsProPhoneCount", Place::Element},
    {"EBayCategoryFeatureType", "eBayMotorsProSellerContactDetailsEnabled",
     "eBayMotorsProSellerContactDetailsEnabled", Place::Element},
    {"EBayCategoryFeatureType", "eANEnabled", "EANEnabled", Place::Element},
    {"EBayCategoryFeatureType", "iNEscrowWorkflowTimeline", "INEscrowWorkflowTimeline", Place::Element},
    {"EBayCategoryFeatureType", "kTypeSupported", "KTypeSupported", Place::Element},
    {"EBayCategoryFeatureType", "epidSupported", "EpidSupported", Place::Element},
    {"EBayCategoryFeatureType", "listingDurations", "ListingDuration", Place::Element},
    {"EBayCategoryFeatureType", "paymentMethods", "PaymentMethod", Place::Element},
    {"EBayFeatureDefinitionsType", "eBayMotorsProAdFormatEnabled", "eBayMotorsProAdFormatEnabled",
     Place::Element},
    {"EBayFeatureDefinitionsType", "eBayMotorsProStreetCount", "eBayMotorsProStreetCount", Place::Element},
    {"EBayFeatureDefinitionsType", "classifiedAdContactByEmailEnabled", "ClassifiedAdContactByEmailEnabled",
     Place::Element},
    {"EBayFeatureDefinitionsType", "listingDurations", "ListingDurations", Place::Element},
    {"EBaySiteDefaultsType", "eBayMotorsProCounterOfferEnabled", "eBayMotorsProCounterOfferEnabled",
     Place::Element},
    {"EBaySiteDefaultsType", "eBayMotorsProPhoneCount", "eBayMotorsProPhoneCount", Place::Element},
    {"EBaySiteDefaultsType", "localMarketAdFormatEnabled", "LocalMarketAdFormatEnabled", Place::Element},
    {"EBaySiteDefaultsType", "classifiedAdPhoneCount", "ClassifiedAdPhoneCount", Place::Element},
    {"EBaySiteDefaultsType", "maxFlatShippingCostCBTExempt", "MaxFlatShippingCostCBTExempt", Place::Element},
    // Acronyms: only the first letter is lowered in the field name.
    {"EBayAccountEntryType", "vATPercent", "VATPercent", Place::Element},
    {"EBayAccountEntryType", "orderId", "OrderId", Place::Element},
    {"EBayAccountEntryType", "orderLineItemID", "OrderLineItemID", Place::Element},
    {"EBayAddFixedPriceItemResponseType", "sKU", "SKU", Place::Element},
    {"EBayItemTransactionIDType", "sKU", "SKU", Place::Element},
    {"EBayCharityInfoType", "eIN", "EIN", Place::Element},
    {"EBayCharacteristicSetIDsType", "iDs", "ID", Place::Element},
    {"EBayConditionType", "iD", "ID", Place::Element},
    {"EBayProductSuggestionType", "ePID", "EPID", Place::Element},
    {"EBayReturnPolicyDetailsType", "eAN", "EAN", Place::Element},
    {"EBayNotificationUserDataType", "sMSSubscription", "SMSSubscription", Place::Element},
    {"EBaySMSSubscriptionType", "sMSPhone", "SMSPhone", Place::Element},
    {"EBayStoreType", "uRLPath", "URLPath", Place::Element},
    {"EBayStoreType", "uRL", "URL", Place::Element},
    {"EBayURLDetailsType", "uRLType", "URLType", Place::Element},
    {"EBaySKUArrayType", "sKUs", "SKU", Place::Element},
    {"EBayShippingServiceDetailsType", "cODService", "CODService", Place::Element},
    {"EBaySellerPaymentPreferencesType", "uSPSRateOption", "USPSRateOption", Place::Element},
    {"EBayAddItemResponseType", "category2ID", "Category2ID", Place::Element},
    {"EBayGetRecommendationsResponseContainerType", "sIFFTASRecommendations", "SIFFTASRecommendations",
     Place::Element},
    {"EBayFetchTokenResponseType", "rESTToken", "RESTToken", Place::Element},
    // Lists: one "s" more than their element, also after an "s".
    {"EBayGeteBayDetailsResponseType", "uRLDetailss", "URLDetails", Place::Element},
    {"EBayGeteBayDetailsResponseType", "countryDetailss", "CountryDetails", Place::Element},
    {"EBayGeteBayDetailsResponseType", "buyerRequirementDetailss", "BuyerRequirementDetails", Place::Element},
    {"EBayGeteBayDetailsResponseType", "taxJurisdictions", "TaxJurisdiction", Place::Element},
    {"EBayResponseAttributeSetType", "productFamiliess", "ProductFamilies", Place::Element},
    {"EBayResponseAttributeSetType", "productFinderConstraintss", "ProductFinderConstraints", Place::Element},
    {"EBayProductFamilyType", "familyMemberss", "FamilyMembers", Place::Element},
    {"EBayProductSearchType", "searchAttributess", "SearchAttributes", Place::Element},
    {"EBayRecommendationsType", "productIdentifierss", "ProductIdentifiers", Place::Element},
    {"EBayGetCategorySpecificsResponseType", "recommendationss", "Recommendations", Place::Element},
    {"EBayGetProductSearchResultsResponseType", "dataElementSetss", "DataElementSets", Place::Element},
    {"EBayNotificationDetailsArrayType", "notificationDetailss", "NotificationDetails", Place::Element},
    {"EBayItemRatingDetailArrayType", "itemRatingDetailss", "ItemRatingDetails", Place::Element},
    {"EBayApplicationDeliveryPreferencesType", "deliveryURLDetailss", "DeliveryURLDetails", Place::Element},
    {"EBayAverageRatingSummaryType", "averageRatingDetailss", "AverageRatingDetails", Place::Element},
    {"EBayCharityInfoType", "nonProfitAddresss", "NonProfitAddress", Place::Element},
    {"EBayShipmentType", "shipmentTrackingDetailss", "ShipmentTrackingDetails", Place::Element},
    {"EBayShipmentType", "itemTransactionIDs", "ItemTransactionID", Place::Element},
    {"EBayShippingServiceDetailsType", "deprecationDetailss", "DeprecationDetails", Place::Element},
    {"EBayShippingServiceDetailsType", "shippingServicePackageDetailss", "ShippingServicePackageDetails",
     Place::Element},
    {"EBayAccountEntriesType", "accountEntrys", "AccountEntry", Place::Element},
    {"EBayCategoryArrayType", "categorys", "Category", Place::Element},
    {"EBayGetCategoryFeaturesResponseType", "categorys", "Category", Place::Element},
    {"EBayGetCharitiesResponseType", "charitys", "Charity", Place::Element},
    {"EBayMyMessagesSummaryType", "folderSummarys", "FolderSummary", Place::Element},
    {"EBaySellerRatingSummaryArrayType", "averageRatingSummarys", "AverageRatingSummary", Place::Element},
    {"EBayGetNotificationPreferencesResponseType", "eventPropertys", "EventProperty", Place::Element},
    {"EBayStoreCustomCategoryArrayType", "customCategorys", "CustomCategory", Place::Element},
    {"EBayStoreCustomCategoryType", "childCategorys", "ChildCategory", Place::Element},
    {"EBayEndItemResponseContainerType", "errorss", "Errors", Place::Element},
    {"EBayEndItemsRequestType", "endItemRequestContainers", "EndItemRequestContainer", Place::Element},
    {"EBayDomesticRefundMethodCodeType", "domesticRefundMethods", "DomesticRefundMethod", Place::Element},
    {"EBayInternationalReturnsAcceptedCodeType", "internationalReturnsAccepteds",
     "InternationalReturnsAccepted", Place::Element},
    {"EBayUploadSiteHostedPicturesRequestType", "pictureWatermarks", "PictureWatermark", Place::Element},
    {"EBayListingDurationDefinitionType", "durations", "Duration", Place::Element},
    // "New..." and "Copy..." fields carry "the".
    {"EBayEndOfAuctionEmailPreferencesType", "theCopyEmail", "CopyEmail", Place::Element},
    {"EBayMyMessagesFolderSummaryType", "theNewAlertCount", "NewAlertCount", Place::Element},
    {"EBayMyMessagesFolderSummaryType", "theNewHighPriorityCount", "NewHighPriorityCount", Place::Element},
    {"EBayMyMessagesSummaryType", "theNewMessageCount", "NewMessageCount", Place::Element},
    // Lower-case schema names map to themselves.
    {"EBayFetchTokenResponseType", "eBayAuthToken", "eBayAuthToken", Place::Element},
    {"EBayGetUserPreferencesResponseType", "eBayPLUSPreferences", "eBayPLUSPreference", Place::Element},
    {"EBayGetUserPreferencesRequestType", "showeBayPLUSPreference", "ShoweBayPLUSPreference", Place::Element},
    // "Description": named after the record in some, plain in others, once a Boolean.
    {"EBayCharityInfoType", "charityDescription", "Description", Place::Element},
    {"EBayAccountEntryType", "accountDescription", "Description", Place::Element},
    {"EBayStoreType", "storeDescription", "Description", Place::Element},
    {"EBayCountryDetailsType", "description", "Description", Place::Element},
    {"EBayListingStartPriceDetailsType", "description", "Description", Place::Element},
    {"EBayRefundDetailsType", "description", "Description", Place::Element},
    {"EBayShippingServiceDetailsType", "description", "Description", Place::Element},
    {"EBayWarrantyTypeDetailsType", "description", "Description", Place::Element},
    {"EBayReturnPolicyDetailsType", "description", "Description", Place::Element},
    // Attributes on the record's own element.
    {"EBayCharityInfoType", "id", "id", Place::Attribute},
    {"EBayDataElementSetType", "attributeSetID", "attributeSetID", Place::Attribute},
    {"EBayListingDurationDefinitionsType", "version", "version", Place::Attribute},
    {"EBayListingDurationDefinitionType", "durationSetID", "durationSetID", Place::Attribute},
    {"EBayListingDurationReferenceType", "type", "type", Place::Attribute},
    {"EBayBase64BinaryType", "contentType", "contentType", Place::Attribute},
    {"EBayProductType", "productID", "productID", Place::Attribute},
    {"EBayProductType", "stockPhotoURL", "stockPhotoURL", Place::Attribute},
    {"EBayProductType", "title", "title", Place::Attribute},
    {"EBayProductInfoType", "productInfoID", "productInfoID", Place::Attribute},
    {"EBayProductInfoType", "title", "Title", Place::Element},
    {"EBayProductFamilyType", "hasMoreChildren", "hasMoreChildren", Place::Attribute},
    {"EBayDataElementSetType", "dataElementID", "DataElementID", Place::Element},
    // Answers that declare the fields the response base derives.
    {"EBayVerifyAddItemResponseType", "itemID", "ItemID", Place::Element},
    {"EBayVerifyAddItemResponseType", "fees", "Fees", Place::Element},
    {"EBayGetNotificationsUsageResponseType", "startTime", "StartTime", Place::Element},
};

// A value for the field of a row: a record of its class, a list of one item,
// a true Boolean, a number, a date or a text.
QVariant sampleValue(const MVFieldRow& row)
{
    // The value is chosen from the field description alone, so a new row in the table needs no
    // value of its own as long as its field is of a kind handled here.
    const MVDeclaredField& f = *row.field;
    // Lists are handled before the kind is looked at, because the value to set is then the list
    // itself and the item type comes from the row. The check after reading back tests in the same
    // order.
    if (row.multi) {
        // One item is enough to show the element name, and it lets the reader side insist on a
        // count of exactly 1.
        auto list = std::make_shared<MVArray>();
        if (row.recordClass)
            list->append(row.recordClass->create());
        else if (row.numberItems)
            list->append(QVariant(qlonglong(7)));
        else
            list->append(QVariant(QStringLiteral("v-") + row.name));
        // The variant holds the shared pointer itself, which is what value<MVArrayPtr>() later
        // takes out again for the comparison.
        return QVariant::fromValue(list);
    }
    switch (f.kind) {
    case MVFieldKind::Record:
        // The new record is empty, so after the round trip only its presence and its class can be
        // compared, not its contents.
        return qv::objectVariant(row.recordClass->create());
    case MVFieldKind::Number:
        // Booleans share the number kind and are told apart by isBool. Both are later compared as
        // integers, where true counts as 1.
        return row.isBool ? QVariant(true) : QVariant(qlonglong(42));
    case MVFieldKind::Date:
        // A fixed moment in UTC keeps the result independent of the clock and time zone of the
        // machine that runs the test.
        return QDateTime(QDate(2026, 3, 1), QTime(10, 30), Qt::UTC);
    default:
        // The text carries the field's own name, for example v-sKU, so a value that ended up in
        // another field would be noticed.
        return QStringLiteral("v-") + row.name;
    }
}

// An unset field: no number, a null text, no record, no list.
bool isUnset(const QVariant& v)
{
    // The order of the checks follows how a missing value can look: first a variant without any
    // value, then valid variants that wrap a null string or a null pointer.
    if (!v.isValid())
        return true;
    // Only a null string counts as unset. An empty one means that something was read, so it must
    // not pass as a field left alone.
    if (v.typeId() == QMetaType::QString)
        return v.toString().isNull();
    // A variant holding a null shared pointer is itself valid, so the pointer has to be taken out
    // and tested; the same goes for records below.
    if (v.metaType() == QMetaType::fromType<MVArrayPtr>())
        return !v.value<MVArrayPtr>();
    if (v.metaType() == QMetaType::fromType<qv::ObjectPtr>())
        return !v.value<qv::ObjectPtr>();
    // Every other valid value counts as set, including 0 and false. A number field must therefore
    // be asked for through a key that gives no value at all when the field is unset.
    return false;
}

} // namespace

// Each row makes a full round trip: look up the class and field by name, check the stored
// description, set a sample value, write XML, look for the name in the text, then read that text
// into a new record and compare. The text check is needed besides the round trip, since a wrong
// name used in both directions would still bring the value back.
TEST(RemainderNames, EachFieldIsWrittenUnderItsNameAndReadBackFromIt)
{
    // The table names its classes only as strings, so without this call the test body would hold
    // no direct reference to any of these record classes.
    EBayFeesType::feesType(); // links the family
    for (const NameRow& n : kNames) {
        // Puts class and key, such as EBayStoreType.uRL, into each failure message, since all rows
        // share the same assertion lines.
        SCOPED_TRACE(std::string(n.cls) + "." + n.key);
        const MVClassInfo* info = MVGeneratedObject::classNamed(n.cls);
        // An ASSERT leaves the whole test, not just this turn of the loop, so the rows after a
        // failing one are not checked in that run. It is needed here because info is dereferenced
        // next.
        ASSERT_TRUE(info);
        // The default of nullptr turns an unknown key into a failed assertion instead of a null
        // dereference.
        const MVFieldRow* row = info->table().byName.value(n.key, nullptr);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name, n.key);
        EXPECT_EQ(row->xmlName, n.xml);
        // One comparison covers both directions: an element row fails if the field is marked as an
        // attribute, and the reverse.
        EXPECT_EQ(row->attribute, n.place == Place::Attribute);

        // A fresh record per row leaves all other fields unset, so the XML holds little besides
        // the field under test and a match cannot stem from an earlier row.
        auto record = info->create();
        const QVariant value = sampleValue(*row);
        // A number field's key addresses its scalar view.
        record->setValueForKey(n.key, value);
        // The root name R is no class name. The class is handed over separately when reading, so
        // the round trip does not depend on what the root is called.
        const QString xml = record->xmlStringWithElementName("R", false);
        const QString xmlName = QString::fromLatin1(n.xml);
        // For an attribute the text must begin with, say, <R contentType=" so that it is found on
        // the record's own tag and not on some child. An element may stand anywhere inside, hence
        // the looser search in the other branch.
        if (n.place == Place::Attribute)
            EXPECT_TRUE(xml.startsWith("<R " + xmlName + "=\"")) << xml.toStdString();
        else
            // A record with attribute fields leaves a blank after its name.
            EXPECT_TRUE(xml.contains("<" + xmlName + ">") || xml.contains("<" + xmlName + " >"))
                << xml.toStdString();

        qv::Error error;
        // The class description decides which record is built from the text; on failure the
        // reader's error text is added to the message.
        auto read = MVGeneratedObject::requestWithXMLData(*info, xml.toUtf8(), &error);
        ASSERT_TRUE(read) << error.description().toStdString();
        const QVariant back = read->valueForKey(n.key);
        if (row->multi) {
            const auto list = back.value<MVArrayPtr>();
            ASSERT_TRUE(list);
            // The count is asserted before the first item is touched, so an empty list ends the
            // test instead of being indexed.
            ASSERT_EQ(list->count(), 1);
            // Record items were written empty, so their class is compared; plain items are
            // compared as text, so that a number 7 and a text 7 read from XML count as the same.
            if (row->recordClass)
                EXPECT_EQ(list->objectAt(0)->classInfo().name(), row->multiType);
            else
                EXPECT_EQ(list->at(0).toString(), value.value<MVArrayPtr>()->at(0).toString());
        } else if (row->field->kind == MVFieldKind::Record) {
            // The cast goes from the general object in the variant to the record base; a null
            // result means that no record came back.
            const auto o = qv::objectCast<MVGeneratedObject>(back);
            ASSERT_TRUE(o);
            EXPECT_EQ(o->className(), row->type);
        } else if (row->field->kind == MVFieldKind::Number) {
            // Comparing as integers ignores the numeric type inside the variant: a Boolean true
            // matches 1, and 42 matches 42 whatever width it is stored in.
            EXPECT_EQ(back.toLongLong(), value.toLongLong());
        } else {
            // Texts and dates remain here and are compared as whole variants, so their type has to
            // survive the round trip as well.
            EXPECT_EQ(back, value);
        }
    }
}

// The counterpart of the round trip: a name that differs only in case or prefix, or that stands in
// the wrong place, must be skipped without filling the field and without making the read fail.
TEST(RemainderNames, LookAlikeNamesBindNothing)
{
    struct Miss
    {
        const char* cls;
        const char* xml; // an element (or with "@" an attribute) that names no field
        // Several keys end in "Ref" where the plain key would address the scalar view of a number.
        // isUnset() takes a valid 0 as a set value, so the plain key would not serve to show that
        // such a field is missing.
        const char* key; // the field it must leave unset
    } misses[] = {
        {"EBayCategoryFeatureType", "EBayMotorsProAdFormatEnabled", "eBayMotorsProAdFormatEnabled"},
        {"EBayCategoryFeatureType", "EBayMotorsProPhoneCount", "eBayMotorsProPhoneCountRef"},
        {"EBayFeatureDefinitionsType", "EBayMotorsProAdFormatEnabled", "eBayMotorsProAdFormatEnabled"},
        {"EBaySiteDefaultsType", "EBayMotorsProContactByPhoneEnabled",
         "eBayMotorsProContactByPhoneEnabledRef"},
        {"EBaySiteDefaultsType", "eANEnabled", "eANEnabled"},
        {"EBayEndOfAuctionEmailPreferencesType", "TheCopyEmail", "theCopyEmailRef"},
        {"EBayMyMessagesSummaryType", "TheNewAlertCount", "theNewAlertCountRef"},
        {"EBayMyMessagesFolderSummaryType", "TheNewMessageCount", "theNewMessageCountRef"},
        {"EBayFetchTokenResponseType", "EBayAuthToken", "eBayAuthToken"},
        {"EBayGetUserPreferencesResponseType", "EBayPLUSPreference", "eBayPLUSPreferences"},
        {"EBayCharityInfoType", "CharityDescription", "charityDescription"},
        {"EBayStoreType", "StoreDescription", "storeDescription"},
        {"EBayAccountEntryType", "OrderID", "orderId"},
        {"EBayAccountEntryType", "VatPercent", "vATPercent"},
        {"EBayGeteBayDetailsResponseType", "UrlDetails", "uRLDetailss"},
        {"EBayCharityInfoType", "id", "id"}, // a child element is not the attribute
        {"EBayCharityInfoType", "@Id", "id"},
        {"EBayListingDurationDefinitionsType", "@Version", "versionRef"},
        {"EBayProductFamilyType", "HasMoreChildren", "hasMoreChildrenRef"},
        {"EBayProductInfoType", "@title", "title"},
    };
    for (const Miss& m : misses) {
        SCOPED_TRACE(std::string(m.cls) + " " + m.xml);
        const MVClassInfo* info = MVGeneratedObject::classNamed(m.cls);
        ASSERT_TRUE(info);
        const QByteArray name(m.xml);
        // An "@" is cut off and the rest becomes an attribute, so @Id gives <R
        // Id="1"><Ignored/></R>. Any other name is written twice, once with the text 1 and once as
        // an empty element, so that neither form may bind.
        const QByteArray xml = name.startsWith('@') ? "<R " + name.mid(1) + "=\"1\"><Ignored/></R>"
                                                    : "<R><" + name + ">1</" + name + "><" + name + "/></R>";
        auto read = MVGeneratedObject::requestWithXMLData(*info, xml);
        // An unknown name is no error: the read has to succeed, otherwise the check for an unset
        // field would have no record to ask.
        ASSERT_TRUE(read);
        // The value is added to the message as text, which shows what was bound by mistake.
        EXPECT_TRUE(isUnset(read->valueForKey(m.key))) << read->valueForKey(m.key).toString().toStdString();
        // The record itself is still read.
        EXPECT_EQ(read->className(), m.cls);
    }
}

// An adder takes its name from the single element, while the getter has the list name with its
// extra "s". None of the records gets a list beforehand, so each count of 1 also shows that the
// adder creates the list on first use.
TEST(RemainderNames, AddersAreNamedAfterTheElement)
{
    auto details = EBayGeteBayDetailsResponseType::geteBayDetailsResponseType();
    details->addCountryDetails(EBayCountryDetailsType::countryDetailsType());
    // The element name already ends in "s", so the adder is addURLDetails while the list is read
    // through uRLDetailss().
    details->addURLDetails(EBayURLDetailsType::uRLDetailsType());
    EXPECT_EQ(details->countryDetailss()->count(), 1);
    EXPECT_EQ(details->uRLDetailss()->count(), 1);

    auto set = EBayResponseAttributeSetType::responseAttributeSetType();
    set->addProductFamilies(EBayProductFamilyType::productFamilyType());
    set->addProductFinderConstraints(EBayProductFinderConstraintType::productFinderConstraintType());
    auto family = EBayProductFamilyType::productFamilyType();
    family->addFamilyMembers(EBayProductType::productType());
    auto preferences = EBayGetUserPreferencesResponseType::getUserPreferencesResponseType();
    // The element starts with a lower-case "e", but the adder raises that letter after "add"; the
    // XML check at the end shows that the element itself keeps it.
    preferences->addEBayPLUSPreference(EBayeBayPLUSPreferenceType::eBayPLUSPreferenceType());
    auto ratings = EBayItemRatingDetailArrayType::itemRatingDetailArrayType();
    ratings->addItemRatingDetails(EBayItemRatingDetailsType::itemRatingDetailsType());
    auto container = EBayEndItemResponseContainerType::endItemResponseContainerType();
    container->addErrors(EBayErrorType::errorType());
    auto summary = EBayMyMessagesSummaryType::myMessagesSummaryType();
    summary->addFolderSummary(EBayMyMessagesFolderSummaryType::myMessagesFolderSummaryType());
    auto request = EBayReviseItemRequestType::reviseItemRequestType();
    // This list holds plain texts instead of records, so the item is read back with stringAt()
    // below.
    request->addDeletedField("Item.SubTitle");
    auto header = EBayStoreCustomListingHeaderType::storeCustomListingHeaderType();
    // Here "add" belongs to the field's name: addToFavoriteStores() takes no argument and returns
    // the flag, and the setter puts "set" in front of the full name.
    header->setAddToFavoriteStores(true); // a Boolean field, no adder
    EXPECT_TRUE(header->addToFavoriteStores());

    // The remaining counts are checked after all adders have run; the records are separate
    // objects, so the order among them has no effect.
    EXPECT_EQ(set->productFamiliess()->count(), 1);
    EXPECT_EQ(set->productFinderConstraintss()->count(), 1);
    EXPECT_EQ(family->familyMemberss()->count(), 1);
    EXPECT_EQ(preferences->eBayPLUSPreferences()->count(), 1);
    EXPECT_EQ(ratings->itemRatingDetailss()->count(), 1);
    EXPECT_EQ(container->errorss()->count(), 1);
    EXPECT_EQ(summary->folderSummarys()->count(), 1);
    EXPECT_EQ(request->deletedFields()->stringAt(0), "Item.SubTitle");
    // Written under the element names, one element per item.
    const QString written = preferences->xmlStringWithElementName("R", false);
    EXPECT_TRUE(written.contains("<eBayPLUSPreference>")) << written.toStdString();
    // The blank before the closing bracket is expected because a product family has an attribute
    // field, hasMoreChildren, which is unset here. The preference element above is written without
    // one.
    EXPECT_TRUE(set->xmlStringWithElementName("R", false).contains("<ProductFamilies >"));
}
