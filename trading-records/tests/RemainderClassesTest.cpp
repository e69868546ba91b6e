// The records of the calls the application never makes: every class is there
// by name, the calls have both records, and the definition markers are empty.
#include <trading-records/schema/EBayRemainderRecords.h>

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Reads one class name per line, skipping empty lines and those that begin with '#'. The '#' must
// be the first character, as trimming happens after that check.
QStringList remainderClasses()
{
    QFile f(QStringLiteral(QV_TEST_SOURCE_DIR "/data/RemainderClasses.txt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            out << QString::fromLatin1(line.trimmed());
    return out;
}

// Each entry is the stem of two class names and two element names: "AddItem" gives
// EBayAddItemRequestType and EBayAddItemResponseType. Spelling and case must match exactly, as in
// "GeteBayDetails". The expected count of 41 below has to change along with this list.
const char* const kCalls[] = {
    "AddFixedPriceItem",
    "AddItem",
    "AddMemberMessageAAQToPartner",
    "AddMemberMessageRTQ",
    "AddMemberMessagesAAQToBidder",
    "AddOrder",
    "CompleteSale",
    "DeleteMyMessages",
    "EndItem",
    "EndItems",
    "FetchToken",
    "GetAccount",
    "GetCategories",
    "GetCategoryFeatures",
    "GetCategorySpecifics",
    "GetCharities",
    "GetFeedback",
    "GetItemRecommendations",
    "GetMyMessages",
    "GetNotificationPreferences",
    "GetNotificationsUsage",
    "GetOrders",
    "GetProductSearchResults",
    "GetSellerList",
    "GetSellerTransactions",
    "GetSessionID",
    "GetShippingDiscountProfiles",
    "GetStore",
    "GetTaxTable",
    "GetUserPreferences",
    "GeteBayDetails",
    "GeteBayOfficialTime",
    "LeaveFeedback",
    "RelistFixedPriceItem",
    "RelistItem",
    "ReviseFixedPriceItem",
    "ReviseItem",
    "SetNotificationPreferences",
    "UploadSiteHostedPictures",
    "VerifyAddFixedPriceItem",
    "VerifyAddItem",
};

} // namespace

TEST(RemainderClasses, EveryClassConstructsByNameInTheTradingNamespace)
{
    // Linking one class of the family registers all of them.
    ASSERT_TRUE(EBayFeesType::feesType());
    const QStringList names = remainderClasses();
    // The count guards against a list that was cut short or not found, in which case the loop
    // would check too little and still pass. A class added to the list needs both numbers raised.
    ASSERT_EQ(names.size(), 415);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 415) << "a class is listed twice";
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Null for a name that is not registered. The assertion then ends the test at that class,
        // and the trace above tells which one it was.
        const MVClassInfo* info = MVGeneratedObject::classNamed(name);
        ASSERT_TRUE(info);
        auto record = MVGeneratedObject::createObject(name);
        ASSERT_TRUE(record);
        // Creating by name must give that very class, not a base of it.
        EXPECT_EQ(record->className(), name);
        EXPECT_EQ(record->xmlNamespace(), "urn:ebay:apis:eBLBaseComponents");
        // Only call records name their element; containers and components take the name of their field.
        if (!name.endsWith("RequestType") && !name.endsWith("ResponseType")) {
            EXPECT_TRUE(record->elementName().isEmpty());
        }
    }
}

TEST(RemainderClasses, TheCallsHaveBothRecordsOnTheirBases)
{
    // Both are references to the classes' static descriptions, so isSubclassOf compares against
    // the registered bases themselves.
    const MVClassInfo& request = EBayAbstractRequestType::staticClassInfo();
    const MVClassInfo& response = EBayAbstractResponseType::staticClassInfo();
    ASSERT_EQ(std::size(kCalls), 41u);
    for (const char* call : kCalls) {
        for (bool isRequest : {true, false}) {
            const QString kind = isRequest ? "Request" : "Response";
            // For "EndItem" this gives EBayEndItemRequestType and then EBayEndItemResponseType.
            const QString cls = "EBay" + QString::fromLatin1(call) + kind + "Type";
            SCOPED_TRACE(cls.toStdString());
            const MVClassInfo* info = MVGeneratedObject::classNamed(cls);
            ASSERT_TRUE(info);
            EXPECT_TRUE(info->isSubclassOf(isRequest ? request : response));
            // Created through the class description, without naming the C++ type, which is how one
            // loop covers all the calls.
            auto record = info->create();
            EXPECT_EQ(record->elementName(), QString::fromLatin1(call) + kind);
            // The base's fields come first, under the base's names.
            const auto& rows = record->parsedProperties().rows;
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front()->xmlName, isRequest ? "ErrorLanguage" : "Timestamp");
            // The key of a repeated element is its name with a small first letter and an added s.
            // "Errors" already ends in s and so becomes "errorss", the odd name the getters carry
            // too.
            EXPECT_EQ(record->keyForElement(isRequest ? "DetailLevel" : "Errors"),
                      isRequest ? "detailLevels" : "errorss");
            // A request is written under its call's element with the namespace.
            if (isRequest) {
                EXPECT_TRUE(record->xmlRequest().contains(
                    "<" + QString::fromLatin1(call) + "Request xmlns=\"urn:ebay:apis:eBLBaseComponents\">"));
            }
        }
    }
    // The typed constructors must give the same element names as creation by class name.
    EXPECT_EQ(EBayAddItemRequestType::addItemRequestType()->elementName(), "AddItemRequest");
    EXPECT_EQ(EBayGetUserPreferencesResponseType::getUserPreferencesResponseType()->elementName(),
              "GetUserPreferencesResponse");
}

TEST(RemainderClasses, CallRecordsWithoutFieldsOfTheirOwnHoldOnlyTheBase)
{
    // A class belongs here as long as it adds no field to its base; giving one of them a field
    // means taking it out of this list.
    const char* const bare[] = {
        "EBayAddMemberMessageAAQToPartnerResponseType",
        "EBayAddMemberMessageRTQResponseType",
        "EBayCompleteSaleResponseType",
        "EBayDeleteMyMessagesResponseType",
        "EBayGeteBayOfficialTimeRequestType",
        "EBayGeteBayOfficialTimeResponseType",
        "EBayGetShippingDiscountProfilesRequestType",
        "EBayGetTaxTableRequestType",
        "EBaySetNotificationPreferencesResponseType",
    };
    // Read from the base classes rather than fixed as numbers, so a field added to a base does not
    // disturb this test.
    const size_t requestFields = EBayAbstractRequestType::staticClassInfo().table().rows.size();
    const size_t responseFields = EBayAbstractResponseType::staticClassInfo().table().rows.size();
    for (const char* cls : bare) {
        SCOPED_TRACE(cls);
        const MVClassInfo* info = MVGeneratedObject::classNamed(cls);
        ASSERT_TRUE(info);
        const bool isRequest = QByteArray(cls).endsWith("RequestType");
        // A class's table includes the inherited rows, so a size equal to the base's means that
        // nothing was added.
        EXPECT_EQ(info->table().rows.size(), isRequest ? requestFields : responseFields);
    }
}

TEST(RemainderClasses, OfTheDefinitionClassesOnlyTheListingDurationHasFields)
{
    int definitions = 0;
    for (const QString& name : remainderClasses()) {
        // The ending has to match exactly. EBayFeatureDefinitionsType is passed over, and so is
        // the class spelled "DefintionType" checked below, so neither is part of the 139.
        if (!name.endsWith("DefinitionType"))
            continue;
        ++definitions;
        SCOPED_TRACE(name.toStdString());
        // Looks at the class's field table directly; no record has to be created.
        const auto& rows = MVGeneratedObject::classNamed(name)->table().rows;
        if (name == "EBayListingDurationDefinitionType")
            EXPECT_EQ(rows.size(), 2u);
        else
            EXPECT_TRUE(rows.empty());
    }
    EXPECT_EQ(definitions, 139);
    // The schema's own spelling, constructor included.
    EXPECT_TRUE(
        EBayClassifiedAdContactByEmailEnabledDefintionType::classifiedAdContactByEmailEnabledDefintionType());
    // The regular spelling must stay unknown, since a class name is looked up as text and the
    // field table below leads to the other spelling.
    EXPECT_FALSE(MVGeneratedObject::classNamed("EBayClassifiedAdContactByEmailEnabledDefinitionType"));
    EXPECT_EQ(EBayFeatureDefinitionsType::featureDefinitionsType()->classnameForElement(
                  "ClassifiedAdContactByEmailEnabled"),
              "EBayClassifiedAdContactByEmailEnabledDefintionType");
}

TEST(RemainderClasses, SimpleSchemaTypesAreNoClassesAndListTheirValuesAsText)
{
    // Each row names a record class, an element that repeats in it and the type declared for that
    // element's entries.
    struct Row
    {
        const char* cls;
        const char* element;
        const char* itemType;
    } rows[] = {
        {"EBayDomesticRefundMethodCodeType", "DomesticRefundMethod", "EBayReturnsRefundMethodCodeType"},
        {"EBayInternationalReturnsAcceptedCodeType", "InternationalReturnsAccepted",
         "EBayReturnsAcceptedCodeType"},
        {"EBayDomesticReturnsDurationCodeType", "DomesticReturnsDuration", "EBayReturnsDurationCodeType"},
        {"EBayInternationalReturnsShipmentPayeeCodeType", "InternationalReturnsShipmentPayee",
         "EBayReturnsShipmentPayeeCodeType"},
        {"EBayMyMessagesAlertIDArrayType", "AlertID", "EBayMyMessagesAlertIDType"},
        {"EBayMyMessagesExternalMessageIDArrayType", "ExternalMessageID",
         "EBayMyMessagesExternalMessageIDType"},
        {"EBayMyMessagesMessageIDArrayType", "MessageID", "EBayMyMessagesMessageIDType"},
        {"EBayOrderIDArrayType", "OrderID", "EBayOrderIDType"},
        {"EBaySKUArrayType", "SKU", "EBaySKUType"},
        {"EBayUserIDArrayType", "UserID", "EBayUserIDType"},
        {"EBaySellerFavoriteItemPreferencesType", "FavoriteItemID", "EBayItemIDType"},
        {"EBayAddItemResponseType", "DiscountReason", "EBayDiscountReasonCodeType"},
        {"EBayShippingServiceDetailsType", "ShippingCarrier", "EBayShippingCarrierCodeType"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cls);
        auto record = MVGeneratedObject::createObject(r.cls);
        ASSERT_TRUE(record);
        // The declared type is kept in the record's table although no class of that name exists,
        // as the next line shows. The entries therefore have to be read as text and not as
        // records.
        EXPECT_EQ(record->preparsedMultiElementTypes().value(r.element), r.itemType);
        EXPECT_FALSE(MVGeneratedObject::classNamed(r.itemType));
        // For the SKU row this is <R><SKU>A-1</SKU><SKU>B-2</SKU></R>. The root can have any name,
        // because the class to read into is passed explicitly.
        const QByteArray xml = QByteArray("<R><") + r.element + ">A-1</" + r.element + "><" + r.element +
                               ">B-2</" + r.element + "></R>";
        auto read = MVGeneratedObject::requestWithXMLData(*MVGeneratedObject::classNamed(r.cls), xml);
        ASSERT_TRUE(read);
        // Goes from element name to key to list, so one loop serves all rows without their typed
        // getters.
        const auto list = read->valueForKey(read->keyForElement(r.element)).value<MVArrayPtr>();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count(), 2);
        // Checks the stored type itself, as stringAt alone would not show whether the entry was
        // held as a string.
        EXPECT_EQ(list->at(0).typeId(), QMetaType::QString);
        EXPECT_EQ(list->stringAt(0), "A-1");
        EXPECT_EQ(list->stringAt(1), "B-2");
    }
}
