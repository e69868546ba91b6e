/*
 * Checks the Shopping records from both sides: requests are filled through setters and compared as
 * whole XML text, while answers are parsed from fixtures with requestWithXMLData and read back
 * through getters. The lookup helpers on errors, products and items run through tables of cases,
 * mostly on records built in code by the functions in the unnamed namespace. The tests share
 * fixture files but no objects, so they don't depend on their order. A changed fixture can break
 * more than one test, since GetMultipleItemsPartialFailure.xml, GetShippingCostsResponse.xml and
 * GetUserProfileFailure.xml are each read by two of them.
 */
#include <xml-services/schema/Shopping.h>

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

QByteArray fixture(const char* name)
{
    // QV_TEST_SOURCE_DIR has to reach the compiler as a string literal, because it is joined to
    // "/data/" inside QStringLiteral at compile time.
    QFile f(QStringLiteral(QV_TEST_SOURCE_DIR "/data/") + QLatin1String(name));
    // ADD_FAILURE marks the test as failed but doesn't return; the fatal ASSERT macros can't be
    // used in a function that returns a value. For a missing file the code goes on to readAll,
    // which gives an empty array, so the caller's own checks run on empty data.
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

// QDateTime compares instants, not clock faces, so a parsed time equals this one when both mean
// the same moment, whatever offset each is held in.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// A null longMessage leaves that field unset, which is how the tables get an error with no long
// message. The code also goes into the short message, so the default code "1" gives "short 1".
std::shared_ptr<ESErrorType> error(const char* severity, const char* longMessage, const char* code = "1")
{
    auto e = ESErrorType::errorType();
    e->setSeverityCode(QString::fromLatin1(severity));
    if (longMessage)
        e->setLongMessage(QString::fromLatin1(longMessage));
    e->setShortMessage(QStringLiteral("short ") + QString::fromLatin1(code));
    e->setErrorCode(QString::fromLatin1(code));
    return e;
}

// Adds one product ID for each pair, in the order given, and keeps repeated types. The lookup
// tests rely on that order to tell the first match from the preferred type.
std::shared_ptr<ESCatalogProductType> product(std::initializer_list<std::pair<const char*, const char*>> ids)
{
    auto p = ESCatalogProductType::catalogProductType();
    for (const auto& [type, text] : ids) {
        auto id = ESProductIDType::productIDType();
        id->setType(QString::fromLatin1(type));
        // With a null text the entry still exists and has a type, but its contents stay unset.
        // That differs from leaving the pair out.
        if (text)
            id->setContents(QString::fromLatin1(text));
        p->addProductID(id);
    }
    return p;
}

// Titles the item "Ford Mustang" and adds one name and value list for each pair. An empty
// QStringList gives a list that has a name but no values, a case the subtitle lookup has to cope
// with.
std::shared_ptr<ESSimpleItemType> itemWithSpecifics(std::initializer_list<std::pair<const char*, QStringList>> lists)
{
    auto item = ESSimpleItemType::simpleItemType();
    item->setTitle("Ford Mustang");
    auto specifics = ESNameValueListArrayType::nameValueListArrayType();
    for (const auto& [name, values] : lists) {
        auto l = ESNameValueListType::nameValueListType();
        l->setName(QString::fromLatin1(name));
        for (const QString& v : values)
            l->addValue(v);
        specifics->addNameValueList(l);
    }
    item->setItemSpecifics(specifics);
    return item;
}

} // namespace

// Pins the naming tables that both parser and writer depend on: namespace, element names,
// attribute keys, and the mapping between XML names and property keys. A changed entry here would
// move a value to another property or write it under another name.
TEST(ShoppingRecords, FamilySettings)
{
    const ESSimpleItemType item;
    EXPECT_EQ(item.xmlNamespace(), "urn:ebay:apis:eBLBaseComponents");
    EXPECT_TRUE(item.elementName().isEmpty());
    EXPECT_TRUE(item.uppercaseFirstCharacter());
    EXPECT_EQ(ESGetSingleItemResponseType().elementName(), "GetSingleItemResponse");
    EXPECT_EQ(ESGetUserProfileRequestType().elementName(), "GetUserProfileRequest");
    // The abstract request has no element name of its own; the concrete types above supply theirs.
    EXPECT_TRUE(ESAbstractRequestType().elementName().isEmpty());

    // These three hold text or a number directly in their element, with attributes beside it, such
    // as an amount with its currencyID. For them the first letter isn't raised, unlike for the
    // item above.
    const std::vector<MVGeneratedObjectPtr> simple = {ESAmountType::amountType(), ESDistanceType::distanceType(),
                                                      ESProductIDType::productIDType()};
    for (const auto& record : simple) {
        EXPECT_TRUE(record->hasSimpleContent()) << record->className().toStdString();
        EXPECT_FALSE(record->uppercaseFirstCharacter()) << record->className().toStdString();
    }
    EXPECT_FALSE(ESErrorParameterType().hasSimpleContent());
    // The map goes from the XML attribute name to the property key. The two can differ in case, as
    // with ParamID, which is kept under paramID.
    EXPECT_EQ(ESAmountType().attributeKeys().value("currencyID"), "currencyID");
    EXPECT_EQ(ESProductIDType().attributeKeys().value("type"), "type");
    EXPECT_EQ(ESErrorParameterType().attributeKeys().value("ParamID"), "paramID");

    // Names set apart, lower-case XML names and lists.
    EXPECT_EQ(item.keyForElement("Description"), "itemDescription");
    EXPECT_EQ(ESReturnPolicyType().keyForElement("Description"), "policyDescription");
    EXPECT_EQ(item.keyForElement("NewBestOffer"), "theNewBestOffer");
    EXPECT_EQ(ESSimpleUserType().keyForElement("NewUser"), "theNewUser");
    // The XML name itself starts with a lower-case letter here, and the lookup is case-sensitive,
    // so the spelling with a capital E on the next line finds no key.
    EXPECT_EQ(item.keyForElement("eBayNowEligible"), "eBayNowEligible");
    EXPECT_TRUE(item.keyForElement("EBayNowEligible").isNull());
    EXPECT_EQ(item.keyForElement("SKU"), QString());
    // Only the first letter is lowered to make a key, even in a run of capitals: SKU becomes sKU,
    // and CODCost becomes cODCost.
    EXPECT_EQ(ESVariationType().keyForElement("SKU"), "sKU");
    EXPECT_EQ(ESShippingDetailsType().keyForElement("CODCost"), "cODCost");
    EXPECT_EQ(ESBusinessSellerDetailsType().keyForElement("VATDetails"), "vATDetails");
    EXPECT_EQ(ESReturnPolicyType().keyForElement("EAN"), "eAN");
    // specialXMLNames runs the other way, from property key to XML name. The list key is the
    // element name with an added s, so PaymentMethods turns into paymentMethodss and can't be
    // turned back by changing the first letter alone.
    EXPECT_EQ(item.specialXMLNames().value("paymentMethodss"), "PaymentMethods");
    EXPECT_EQ(item.preparsedMultiElementTypes().value("PaymentMethods"), "ESBuyerPaymentMethodCodeType");
    EXPECT_EQ(item.preparsedMultiElementTypes().value("PaymentAllowedSite"), "ESSiteCodeType");
    EXPECT_EQ(ESFeedbackHistoryType().specialXMLNames().value("averageRatingDetailss"), "AverageRatingDetails");
    EXPECT_EQ(ESGetMultipleItemsResponseType().classnameForElement("Errors"), "ESErrorType");
    EXPECT_TRUE(item.isBooleanElement("ReserveMet"));
    // TimeLeft is kept as a number, not as text or a date; the answer test below reads it as a
    // count of seconds.
    EXPECT_EQ(item.classnameForElement("TimeLeft"), "NSNumber");
    EXPECT_EQ(ESShippingServiceOptionType().classnameForElement("ShippingServiceCutOffTime"), "NSDate");
}

// Compares each request with its fixture as whole text, so spacing, element order and line ends
// count too. The std::string form lets a failure print readable text.
TEST(ShoppingRecords, GoldenRequests)
{
    auto multiple = ESGetMultipleItemsRequestType::getMultipleItemsRequestType();
    for (const char* id : {"285012345601", "285012345602", "285012345603"})
        multiple->addItemID(QString::fromLatin1(id));
    // The selector is one string with commas inside it, whereas the item IDs above are added one
    // by one to a list.
    multiple->setIncludeSelector("Details,ItemSpecifics,ShippingCosts");
    EXPECT_EQ(multiple->xmlRequest().toStdString(), fixture("GetMultipleItemsRequest.xml").toStdString());

    auto products = ESFindProductsRequestType::findProductsRequestType();
    auto reference = ESProductIDType::productIDType();
    reference->setType("Reference");
    reference->setContents("99703062");
    products->setProductID(reference);
    products->setMaxEntries(1);
    EXPECT_EQ(products->xmlRequest().toStdString(), fixture("FindProductsRequest.xml").toStdString());

    auto shipping = ESGetShippingCostsRequestType::getShippingCostsRequestType();
    shipping->setItemID("285012345601");
    shipping->setDestinationPostalCode("95125");
    shipping->setDestinationCountryCode("US");
    shipping->setIncludeDetails(true);
    shipping->setQuantitySold(1);
    EXPECT_EQ(shipping->xmlRequest().toStdString(), fixture("GetShippingCostsRequest.xml").toStdString());
}

TEST(ShoppingRecords, GetMultipleItemsAnswer)
{
    auto r = ESGetMultipleItemsResponseType::requestWithXMLData(fixture("GetMultipleItemsPartialFailure.xml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ack(), "PartialFailure");
    EXPECT_EQ(r->version(), "1199");
    // Comparing whole seconds leaves out any milliseconds in the parsed timestamp. The later
    // comparisons with utc() use the full value, so those times must match to the millisecond.
    EXPECT_EQ(r->timestamp().toSecsSinceEpoch(), utc(2026, 12, 18, 21, 20, 11).toSecsSinceEpoch());
    ASSERT_TRUE(r->errorss());
    ASSERT_EQ(r->errorss()->count(), 1);
    auto gone = r->errorss()->objectAt<ESErrorType>(0);
    EXPECT_EQ(gone->errorCode(), "10.12");
    EXPECT_EQ(gone->severityCode(), "Error");
    EXPECT_EQ(gone->errorClassification(), "RequestError");
    // The parameter's value is the third ID asked for in GoldenRequests. The first item checked
    // below carries the first of those IDs, so an answer can hold errors and items side by side.
    auto param = gone->errorParameterss()->objectAt<ESErrorParameterType>(0);
    EXPECT_EQ(param->paramID(), "0");
    EXPECT_EQ(param->value(), "285012345603");

    ASSERT_TRUE(r->items());
    ASSERT_EQ(r->items()->count(), 2);
    auto item = r->items()->objectAt<ESSimpleItemType>(0);
    auto car = r->items()->objectAt<ESSimpleItemType>(1);
    // Both pointers are dereferenced from here to the end of the test, so a null has to stop it
    // now; an EXPECT would carry on and crash.
    ASSERT_TRUE(item && car);

    EXPECT_EQ(item->itemID(), "285012345601");
    EXPECT_EQ(item->title(), "LEGO Star Wars 75192 Millennium Falcon");
    // The text is held decoded, with its markup as plain characters. It sits under
    // itemDescription, the key that FamilySettings pins for the Description element, while the
    // return policy has policyDescription for the same XML name.
    EXPECT_EQ(item->itemDescription(), "<p>Sealed <b>UCS</b> set, never opened.</p>");
    EXPECT_EQ(item->returnPolicy()->policyDescription(), "Unopened boxes only.");
    EXPECT_EQ(item->returnPolicy()->returnsAccepted(), "Returns Accepted");
    // The braced list needs its outer parentheses: the preprocessor doesn't group by braces, so
    // the comma between the values would otherwise split the macro's arguments.
    EXPECT_EQ(item->paymentMethodss()->items(), (QList<QVariant>{"PayPal", "CreditCard"}));
    EXPECT_EQ(item->pictureURLs()->count(), 2);
    EXPECT_EQ(item->shipToLocationss()->items(), (QList<QVariant>{"US", "CA"}));
    EXPECT_EQ(item->site(), "US");
    EXPECT_EQ(item->primaryCategoryName(), "Toys & Hobbies:Building Toys:LEGO Complete Sets & Packs");
    EXPECT_EQ(item->endTime(), utc(2026, 12, 18, 22, 17, 33));
    EXPECT_EQ(item->currentPrice()->currencyID(), "USD");
    EXPECT_DOUBLE_EQ(item->currentPrice()->contents(), 649.99);
    EXPECT_DOUBLE_EQ(item->minimumToBid()->contents(), 659.99);
    // The duration is turned into seconds: 1 day, 2 hours, 3 minutes and 4 seconds make 86400 +
    // 7200 + 180 + 4 = 93784.
    EXPECT_DOUBLE_EQ(item->timeLeft(), 93784.0);
    EXPECT_EQ(item->bidCount(), 17);
    EXPECT_EQ(item->quantity(), 1);
    EXPECT_EQ(item->quantitySold(), 0);
    // The plain getter gives 0 here, and the valid Ref shows that the 0 came from the answer and
    // isn't a default for a missing element.
    EXPECT_TRUE(item->quantitySoldRef().isValid());
    EXPECT_EQ(item->productID()->type(), "Reference");
    EXPECT_EQ(item->productID()->contents(), "239082107");
    EXPECT_EQ(item->conditionID(), 1000);
    EXPECT_DOUBLE_EQ(item->shippingCostSummary()->shippingServiceCost()->contents(), 0.0);
    EXPECT_EQ(item->shippingCostSummary()->shippingType(), "Flat");
    EXPECT_TRUE(item->shippingCostSummary()->localPickup());

    // Booleans; a false ReserveMet is told from an absent one by its Ref.
    EXPECT_TRUE(item->autoPay());
    EXPECT_TRUE(item->theNewBestOffer());
    EXPECT_TRUE(item->eBayNowEligible());
    EXPECT_FALSE(item->eBayNowAvailableRef().isValid()); // spelt with a capital E in the answer
    EXPECT_FALSE(item->reserveMet());
    EXPECT_TRUE(item->reserveMetRef().isValid());
    EXPECT_FALSE(car->reserveMet());
    EXPECT_FALSE(car->reserveMetRef().isValid());
    EXPECT_TRUE(car->buyItNowAvailable());
    EXPECT_FALSE(item->bestOfferEnabled());

    auto seller = item->seller();
    EXPECT_EQ(seller->userID(), "brick_depot");
    EXPECT_EQ(seller->feedbackScore(), 15234);
    // 99.8 has no exact binary form, so the check works in float and allows for a few units in the
    // last place; a plain comparison with the double 99.8 would fail.
    EXPECT_FLOAT_EQ(seller->positiveFeedbackPercent(), 99.8f);
    EXPECT_EQ(seller->registrationDate(), utc(2004, 3, 15, 17, 2, 11));
    EXPECT_TRUE(seller->topRatedSeller());
    EXPECT_FALSE(seller->theNewUser());
    EXPECT_TRUE(car->seller()->theNewUser());

    auto theme = item->itemSpecifics()->nameValueLists()->objectAt<ESNameValueListType>(1);
    EXPECT_EQ(theme->name(), "Theme");
    // One name can carry several values, so they are kept as an ordered list under the name and
    // not joined into one string.
    EXPECT_EQ(theme->values()->items(), (QList<QVariant>{"Star Wars", "Ultimate Collector Series"}));

    EXPECT_EQ(car->hitCount(), 5123);
    // The sum spells out 14 days, 21 hours, 9 minutes and 49 seconds: 357 hours, then 21429
    // minutes, then 1285789 seconds.
    EXPECT_DOUBLE_EQ(car->timeLeft(), ((14 * 24 + 21) * 60 + 9) * 60 + 49.0);
    auto variations = car->variations();
    ASSERT_TRUE(variations);
    auto red = variations->variations()->objectAt<ESVariationType>(0);
    EXPECT_EQ(red->sKU(), "RED-V8");
    EXPECT_EQ(red->quantity(), 2);
    EXPECT_EQ(red->sellingStatus()->quantitySold(), 1);
    EXPECT_DOUBLE_EQ(red->startPrice()->contents(), 18500.0);
    // Pictures hang three levels below the item: a pictures record names the specific, such as
    // Color, each set inside it gives one value, such as Red, and the set holds the URLs.
    auto pictures = variations->picturess()->objectAt<ESPicturesType>(0);
    EXPECT_EQ(pictures->variationSpecificName(), "Color");
    auto set = pictures->variationSpecificPictureSets()->objectAt<ESVariationSpecificPictureSetType>(0);
    EXPECT_EQ(set->variationSpecificValue(), "Red");
    EXPECT_EQ(set->pictureURLs()->count(), 2);
}

// Covers the remaining answer types, then reads an answer with the wrong record type to show which
// fields still come through.
TEST(ShoppingRecords, OtherAnswers)
{
    auto costs = ESGetShippingCostsResponseType::requestWithXMLData(fixture("GetShippingCostsResponse.xml"));
    ASSERT_TRUE(costs);
    EXPECT_EQ(costs->ack(), "Warning");
    EXPECT_EQ(costs->shippingCostSummary()->shippingServiceName(), "USPS Priority Mail");
    EXPECT_DOUBLE_EQ(costs->shippingCostSummary()->shippingServiceCost()->contents(), 12.45);
    EXPECT_FALSE(costs->shippingCostSummary()->localPickup());
    // As with ReserveMet above, the valid Ref shows that the answer did say false.
    EXPECT_TRUE(costs->shippingCostSummary()->localPickupRef().isValid());
    auto details = costs->shippingDetails();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->salesTax()->salesTaxState(), "CA");
    EXPECT_FLOAT_EQ(details->salesTax()->salesTaxPercent(), 8.25f);
    EXPECT_DOUBLE_EQ(details->salesTax()->salesTaxAmount()->contents(), 53.62);
    EXPECT_EQ(details->excludeShipToLocations()->count(), 2);
    ASSERT_EQ(details->shippingServiceOptions()->count(), 2);
    auto priority = details->shippingServiceOptions()->objectAt<ESShippingServiceOptionType>(0);
    EXPECT_EQ(priority->shippingTimeMin(), 1);
    EXPECT_EQ(priority->shippingTimeMax(), 3);
    EXPECT_EQ(priority->estimatedDeliveryMaxTime(), utc(2026, 12, 23, 8, 0, 0));
    EXPECT_TRUE(details->shippingServiceOptions()->objectAt<ESShippingServiceOptionType>(1)->expeditedService());
    auto international =
        details->internationalShippingServiceOptions()->objectAt<ESInternationalShippingServiceOptionType>(0);
    // Repeated elements become a list at this depth too, two records below the answer.
    EXPECT_EQ(international->shipsTos()->items(), (QList<QVariant>{"CA", "MX"}));

    auto categories = ESGetCategoryInfoResponseType::requestWithXMLData(fixture("GetCategoryInfoResponse.xml"));
    ASSERT_TRUE(categories);
    EXPECT_EQ(categories->categoryCount(), 2);
    EXPECT_EQ(categories->updateTime(), utc(2026, 11, 30, 2, 11, 9));
    auto list = categories->categoryArray()->categorys();
    ASSERT_EQ(list->count(), 2);
    auto top = list->objectAt<ESCategoryType>(0);
    auto leaf = list->objectAt<ESCategoryType>(1);
    // Category IDs are held as text, so a parent of "-1" is compared as a string, while the level
    // is a number.
    EXPECT_EQ(top->categoryParentID(), "-1");
    EXPECT_FALSE(top->leafCategory());
    EXPECT_EQ(leaf->categoryID(), "19006");
    EXPECT_EQ(leaf->categoryLevel(), 3);
    EXPECT_EQ(leaf->categoryParentID(), "183446");
    EXPECT_TRUE(leaf->leafCategory());

    auto found = ESFindProductsResponseType::requestWithXMLData(fixture("FindProductsResponse.xml"));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->products()->count(), 1);
    auto p = found->products()->objectAt<ESCatalogProductType>(0);
    EXPECT_EQ(p->detailsURL(), "https://catalog.example.com/p/239082107");
    EXPECT_EQ(p->productIDs()->count(), 4);
    // One product holds four IDs, and each of these two lookups picks a single one by its type;
    // CatalogProductLookups below pins the order of preference.
    EXPECT_EQ(p->referenceProductID(), "239082107");
    EXPECT_EQ(p->barcode(), "5702015869935");
    EXPECT_FALSE(found->moreResults());
    EXPECT_EQ(found->totalProducts(), 1);

    // Another call's answer still fills the common fields.
    auto other = ESGetMultipleItemsResponseType::requestWithXMLData(fixture("GetUserProfileFailure.xml"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->ack(), "Failure");
    EXPECT_EQ(other->firstErrorCode(), "10.22");
    // With no items read, the getter gives a null pointer and not an empty list, so a caller has
    // to test it before asking for the count.
    EXPECT_FALSE(other->items());
}

// Runs the error lookups over lists of different make-up. The message lookups give an empty string
// when there is nothing to find, never a null one.
TEST(ShoppingRecords, ErrorLookups)
{
    struct Case
    {
        const char* what;
        std::vector<std::shared_ptr<ESErrorType>> errors;
        bool hasError;
        const char* first;
        const char* forError;
        const char* forWarning;
    };
    // For a warning followed by an error, the first message is "w" whatever its severity, while
    // asking for "Error" passes over the warning and gives "e". The row without a long message
    // still counts as an error, though its message is empty, so hasError and the message text
    // can't stand in for each other.
    const std::vector<Case> cases = {
        {"no errors", {}, false, "", "", ""},
        {"one warning", {error("Warning", "w")}, true, "w", "", "w"},
        {"warning then error", {error("Warning", "w"), error("Error", "e")}, true, "w", "e", "w"},
        {"error without long message", {error("Error", nullptr)}, true, "", "", ""},
        {"two errors", {error("Error", "e1"), error("Error", "e2")}, true, "e1", "e1", ""},
    };
    for (const Case& c : cases) {
        auto r = ESGetMultipleItemsResponseType::getMultipleItemsResponseType();
        // The row without errors never calls addErrors, so it covers an answer on which no error
        // list was set; the present but empty list is tried after the loop.
        for (const auto& e : c.errors)
            r->addErrors(e);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r->hasError(), c.hasError);
        // Never none: a caller can always take the length.
        EXPECT_FALSE(r->firstErrorMessage().isNull());
        EXPECT_EQ(r->firstErrorMessage(), c.first);
        EXPECT_EQ(r->firstErrorMessageForSeverityCode("Error"), c.forError);
        EXPECT_FALSE(r->firstErrorMessageForSeverityCode("Error").isNull());
        EXPECT_EQ(r->firstErrorMessageForSeverityCode("Warning"), c.forWarning);
        EXPECT_EQ(r->firstErrorMessageForSeverityCode("error"), ""); // exact comparison
        // The conditional's two branches meet as QString, so this compares text. For an empty list
        // the lookup has to give an empty string.
        EXPECT_EQ(r->firstShortErrorMessage(), c.errors.empty() ? "" : c.errors[0]->shortMessage());
        EXPECT_EQ(r->firstErrorCode(), c.errors.empty() ? "" : c.errors[0]->errorCode());
        EXPECT_FALSE(r->firstShortErrorMessage().isNull());
        EXPECT_FALSE(r->firstErrorCode().isNull());
    }
    // An empty, present list counts as no error.
    auto r = ESGetShippingCostsResponseType::getShippingCostsResponseType();
    r->setErrorss(std::make_shared<MVArray>());
    EXPECT_FALSE(r->hasError());
}

TEST(ShoppingRecords, FailedAnswerIsAFailureWhateverItsMessage)
{
    // The Ack decides; a failure without a long message is still one.
    auto failed = ESGetMultipleItemsResponseType::requestWithXMLData(fixture("GetUserProfileFailure.xml"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->firstErrorMessageForSeverityCode("Error"), "");
    // Accepting partial answers doesn't rescue this one: true only makes a difference for
    // PartialFailure, as the table below shows.
    EXPECT_TRUE(failed->isFailedAnswer(true));

    struct Case
    {
        const char* ack;
        bool partialAccepted;
        bool failed;
    };
    // Success and Warning pass even when partial answers aren't accepted, and PartialFailure
    // follows the flag. Whatever else the rows try fails even with the flag set, including a
    // missing Ack and "success" in lower case, so an unexpected Ack is taken as a failure.
    for (const Case& c : std::vector<Case>{{"Success", false, false},
                                           {"Warning", false, false},
                                           {"PartialFailure", true, false},
                                           {"PartialFailure", false, true},
                                           {"Failure", true, true},
                                           {"", true, true},
                                           {"success", true, true}}) {
        auto r = ESGetMultipleItemsResponseType::getMultipleItemsResponseType();
        // The row with an empty string leaves the Ack unset, so it stands for an answer that has
        // none.
        if (*c.ack)
            r->setAck(QString::fromLatin1(c.ack));
        EXPECT_EQ(r->isFailedAnswer(c.partialAccepted), c.failed) << c.ack << " " << c.partialAccepted;
    }
}

TEST(ShoppingRecords, CatalogProductLookups)
{
    struct Case
    {
        std::shared_ptr<ESCatalogProductType> product;
        const char* barcode; // nullptr: none
        const char* reference;
    };
    // The type decides, not the position: EAN wins over a UPC listed before it, and UPC over an
    // earlier MPN, while ISBN comes ahead of both EAN and UPC. A Reference ID isn't taken as a
    // barcode, and "mpn" in lower case matches nothing.
    const std::vector<Case> cases = {
        {product({{"UPC", "u"}, {"EAN", "e"}}), "e", nullptr},
        {product({{"MPN", "m"}, {"UPC", "u"}}), "u", nullptr},
        {product({{"Reference", "r"}}), nullptr, "r"},
        {product({{"ISBN", "i"}, {"EAN", "e"}, {"UPC", "u"}}), "i", nullptr},
        {product({{"EAN", nullptr}, {"MPN", "m"}}), "m", nullptr}, // an entry without text does not end it
        {product({{"mpn", "m"}}), nullptr, nullptr},
        {ESCatalogProductType::catalogProductType(), nullptr, nullptr},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        if (c.barcode)
            EXPECT_EQ(c.product->barcode(), c.barcode);
        else
            EXPECT_TRUE(c.product->barcode().isEmpty());
        if (c.reference)
            EXPECT_EQ(c.product->referenceProductID(), c.reference);
        else
            EXPECT_TRUE(c.product->referenceProductID().isNull());
    }

    // With two IDs of the same type the first one wins. The comparison is between pointers, so the
    // lookup has to return the stored record itself and not a copy.
    auto p = product({{"UPC", "u1"}, {"UPC", "u2"}});
    EXPECT_EQ(p->productIDTypeForCode("UPC"), p->productIDs()->objectAt<ESProductIDType>(0));
    EXPECT_EQ(p->productIDForCode("UPC"), "u1");
    EXPECT_FALSE(p->productIDTypeForCode("EAN"));

    // The factory files the given text under the type Reference, which is why referenceProductID
    // finds it again.
    auto made = ESCatalogProductType::catalogProductTypeWithProductID("99703062");
    ASSERT_EQ(made->productIDs()->count(), 1);
    EXPECT_EQ(made->productIDs()->objectAt<ESProductIDType>(0)->type(), "Reference");
    EXPECT_EQ(made->referenceProductID(), "99703062");
}

// A match needs two things at once: an accepted error code and a parameter that names the item.
// The lines below take away one at a time.
TEST(ShoppingRecords, ShippingErrorForItem)
{
    auto costs = ESGetShippingCostsResponseType::requestWithXMLData(fixture("GetShippingCostsResponse.xml"));
    ASSERT_TRUE(costs);
    auto e = costs->errorss()->objectAt<ESErrorType>(0);
    EXPECT_TRUE(e->hasShippingErrorForItemID("285012345602"));
    EXPECT_FALSE(e->hasShippingErrorForItemID("285012345601"));
    EXPECT_FALSE(e->hasShippingErrorForItemID(""));

    struct Case
    {
        const char* code;
        bool hit;
    };
    // The same error record is reused with only its code replaced, so the parameter keeps matching
    // and the code alone decides. "10.9" is the start of both accepted codes and still fails, so
    // the whole code is compared.
    for (const Case& c : std::vector<Case>{{"10.93", true}, {"10.94", true}, {"10.12", false}, {"10.9", false}}) {
        e->setErrorCode(QString::fromLatin1(c.code));
        EXPECT_EQ(e->hasShippingErrorForItemID("285012345602"), c.hit) << c.code;
    }
    // This error has an accepted code but no parameters at all; the lookup has to give false and
    // not trip over the missing list.
    auto bare = ESErrorType::errorType();
    bare->setErrorCode("10.93");
    EXPECT_FALSE(bare->hasShippingErrorForItemID("285012345602"));
}

TEST(ShoppingRecords, MotorsListings)
{
    struct Case
    {
        const char* path; // nullptr: absent
        bool motors;
    };
    // The path is matched from its start: "16000:6001:6038" contains an accepted path after its
    // first character and still fails. "6000:6001" fails as well, so stopping at the second level
    // isn't enough.
    for (const Case& c : std::vector<Case>{{"6000:6001:6038", true},
                                           {"6000:6024:6025", true},
                                           {"6000:6001", false},
                                           {"6000:6028:6030", false},
                                           {"16000:6001:6038", false},
                                           {"", false},
                                           {nullptr, false}}) {
        auto item = ESSimpleItemType::simpleItemType();
        // A null path leaves the field unset, while the empty row sets it to an empty string; both
        // have to give false.
        if (c.path)
            item->setPrimaryCategoryIDPath(QString::fromLatin1(c.path));
        EXPECT_EQ(item->isMotorsCarsAndTrucksListing(), c.motors) << (c.path ? c.path : "(absent)");
    }

    // The first SubTitle value is added to the title after a space, so "Ford Mustang" and "GT
    // Fastback" are joined; the second value and the Make list play no part.
    EXPECT_EQ(itemWithSpecifics({{"Make", {"Ford"}}, {"SubTitle", {"GT Fastback", "second"}}})
                  ->displayTitleFromMotorsListing(),
              "Ford Mustang GT Fastback");
    // Without a usable subtitle the result is null, not the bare title, so a caller can tell that
    // there is nothing to add. That holds for a list without values, for a name in another case
    // and for an item with no specifics.
    EXPECT_TRUE(itemWithSpecifics({{"SubTitle", {}}})->displayTitleFromMotorsListing().isNull());
    EXPECT_TRUE(itemWithSpecifics({{"Subtitle", {"x"}}})->displayTitleFromMotorsListing().isNull());
    EXPECT_TRUE(ESSimpleItemType::simpleItemType()->displayTitleFromMotorsListing().isNull());

    // Read from an answer.
    auto r = ESGetMultipleItemsResponseType::requestWithXMLData(fixture("GetMultipleItemsPartialFailure.xml"));
    ASSERT_TRUE(r);
    auto car = r->items()->objectAt<ESSimpleItemType>(1);
    EXPECT_TRUE(car->isMotorsCarsAndTrucksListing());
    EXPECT_EQ(car->displayTitleFromMotorsListing(), "Ford Mustang GT Fastback 1967");
    EXPECT_FALSE(r->items()->objectAt<ESSimpleItemType>(0)->isMotorsCarsAndTrucksListing());
}
