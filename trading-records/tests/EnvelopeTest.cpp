/*
 * Exercises the behaviour that response and request records share: the first-error accessors,
 * failure responses built locally, Shopping answers converted into Trading ones, and the XML a
 * request writes. Records are filled through setters or parsed with requestWithXMLData, then read
 * back through getters, so both ways in must lead to the same fields. Two kinds of getter recur:
 * typed ones such as item() or currentPrice(), which stay null for a Shopping object, and the
 * Record ones beside them, which return whatever is held. The tests share no state, and XML is
 * compared character for character, line breaks included.
 */
#include <trading-records/EBayAmountValue.h>
#include <trading-records/schema/EBayRecords.h>
#include <trading-records/tests/FakeShoppingRecords.h>

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// ShortMessage stays unset on purpose of the accessors' rule: the message they return for such an
// error can come from LongMessage alone.
std::shared_ptr<EBayErrorType> error(const QString& severity, const QString& code, const QString& longMessage)
{
    auto e = EBayErrorType::errorType();
    e->setSeverityCode(severity);
    e->setErrorCode(code);
    e->setLongMessage(longMessage);
    return e;
}

} // namespace

TEST(Envelope, FirstErrorAccessors)
{
    auto none = EBayGetItemResponseType::getItemResponseType();
    EXPECT_FALSE(none->hasError());
    EXPECT_EQ(none->firstErrorMessage(), "");
    // A null QString also compares equal to "", so this check is what shows that a response
    // without errors answers an empty, non-null string.
    EXPECT_FALSE(none->firstErrorMessage().isNull());
    EXPECT_EQ(none->firstErrorCode(), "");
    EXPECT_EQ(none->firstErrorSeverityCode(), "");

    none->setErrorss(std::make_shared<MVArray>()); // an empty list is no error either
    EXPECT_FALSE(none->hasError());
    EXPECT_EQ(none->firstErrorCode(), "");

    // Ack Success with one warning still has an error by this test.
    auto warned = EBayGetItemResponseType::getItemResponseType();
    warned->setAck("Success");
    warned->addErrors(error("Warning", "21917", "Be careful"));
    // Differs from the first error in all three fields and is the more severe one, so the
    // expectations below show that list order decides and not severity.
    warned->addErrors(error("Error", "1", "second"));
    EXPECT_TRUE(warned->hasError());
    EXPECT_EQ(warned->firstErrorSeverityCode(), "Warning");
    EXPECT_EQ(warned->firstErrorCode(), "21917");
    EXPECT_EQ(warned->firstErrorMessage(), "Be careful");

    // Without LongMessage the message is absent, not "".
    auto terse = EBayAbstractResponseType::abstractResponseType();
    // With ShortMessage as its sole field, the error shows that the accessors do not fall back to
    // it. Null here means an error without that field, while "" above means no error at all.
    auto e = EBayErrorType::errorType();
    e->setShortMessage("short only");
    terse->addErrors(e);
    EXPECT_TRUE(terse->hasError());
    EXPECT_TRUE(terse->firstErrorMessage().isNull());
    EXPECT_TRUE(terse->firstErrorCode().isNull());
}

TEST(Envelope, AccessorsReadParsedErrors)
{
    // Same accessors, but the error now arrives through the parser instead of addErrors.
    auto r = EBayGetItemResponseType::requestWithXMLData(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<GetItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Failure</Ack>"
        "<Errors><ShortMessage>Invalid item</ShortMessage><LongMessage>Item 1 is invalid.</LongMessage>"
        "<ErrorCode>17</ErrorCode><SeverityCode>Error</SeverityCode><ErrorClassification>RequestError</ErrorClassification>"
        "<ErrorParameters ParamID=\"0\"><Value>1</Value></ErrorParameters></Errors></GetItemResponse>");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ack(), "Failure");
    EXPECT_EQ(r->firstErrorMessage(), "Item 1 is invalid.");
    EXPECT_EQ(r->firstErrorCode(), "17");
    EXPECT_EQ(r->firstErrorSeverityCode(), "Error");
    // Repeated elements become lists, and objectAt names the class expected at the index. ParamID
    // is an attribute and Value a child element, yet both are read through plain getters.
    auto p = r->errorss()->objectAt<EBayErrorType>(0)->errorParameterss()->objectAt<EBayErrorParameterType>(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->paramID(), "0");
    EXPECT_EQ(p->value(), "1");
}

TEST(Envelope, ResponseWithErrorMessageKeepsTheClass)
{
    // The template argument picks the class that is created, so a caller expecting a GetItem
    // answer can be handed a local failure of the same type. Its item() is null, so callers must
    // look at the error before using the item.
    auto r = EBayAbstractResponseType::responseWithErrorMessage<EBayGetItemResponseType>("No network", "internal");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->className(), "EBayGetItemResponseType");
    EXPECT_EQ(r->ack(), "Failure");
    EXPECT_FALSE(r->item());
    ASSERT_EQ(r->errorss()->count(), 1);
    auto e = r->errorss()->objectAt<EBayErrorType>(0);
    // The one message fills both ShortMessage and LongMessage; the long one is what
    // firstErrorMessage() finds below.
    EXPECT_EQ(e->shortMessage(), "No network");
    EXPECT_EQ(e->longMessage(), "No network");
    EXPECT_EQ(e->errorCode(), "internal");
    EXPECT_EQ(e->errorClassification(), "RequestError");
    EXPECT_EQ(e->severityCode(), "Error");
    EXPECT_EQ(r->firstErrorMessage(), "No network");

    // Without a template argument the base response class is created.
    auto base = EBayAbstractResponseType::responseWithErrorMessage("m", "c");
    EXPECT_EQ(base->className(), "EBayAbstractResponseType");
}

TEST(Envelope, ShoppingAnswerConversion)
{
    const QDateTime stamp(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    // Four acknowledgement values carry over under the same name. "Partial" is not among them and
    // ends up as "", just like an empty value.
    struct Case {
        const char* shoppingAck;
        const char* tradingAck;
    } cases[] = {{"Success", "Success"}, {"Warning", "Warning"}, {"Failure", "Failure"},
                 {"PartialFailure", "PartialFailure"}, {"Partial", ""}, {"", ""}};
    for (const Case& c : cases) {
        auto shopping = FSGetSingleItemResponseType::getSingleItemResponseType();
        shopping->setAck(c.shoppingAck);
        shopping->setTimestamp(stamp);
        // The entry is a Shopping error, not an EBayErrorType, so the accessors checked below must
        // work on either class.
        auto e = FSErrorType::errorType();
        e->setSeverityCode("Warning");
        e->setErrorCode("10.90");
        e->setLongMessage("Shopping says");
        shopping->addErrors(e);

        auto trading = EBayAbstractResponseType::abstractResponseType();
        ASSERT_TRUE(trading->initWithShoppingAPIResponse(*shopping));
        EXPECT_EQ(trading->ack(), c.tradingAck) << c.shoppingAck;
        // Comparing the two pointers shows that the list is shared, not copied: an error added to
        // it through one response is seen through the other.
        EXPECT_EQ(trading->errorss(), shopping->errorss()) << "the same list object";
        EXPECT_EQ(trading->timestamp(), stamp);
        // The Shopping errors serve the accessors.
        EXPECT_EQ(trading->firstErrorSeverityCode(), "Warning");
        EXPECT_EQ(trading->firstErrorCode(), "10.90");
        EXPECT_EQ(trading->firstErrorMessage(), "Shopping says");
        EXPECT_TRUE(trading->message().isNull());
    }
}

TEST(Envelope, GetSingleItemConversionHoldsTheShoppingItem)
{
    auto shopping = FSGetSingleItemResponseType::getSingleItemResponseType();
    shopping->setAck("Success");
    auto item = FSSimpleItemType::simpleItemType();
    item->setItemID("110");
    shopping->setItem(item);
    auto trading = EBayGetItemResponseType::getItemResponseType();
    ASSERT_TRUE(trading->initWithGetSingleItemResponse(*shopping));
    EXPECT_EQ(trading->ack(), "Success");
    // Pointer equality again: the Trading response holds the Shopping item itself. Code that
    // serves both kinds goes through itemRecord() and valueForKey(), since the typed item()
    // answers null here.
    EXPECT_EQ(trading->itemRecord(), item);
    EXPECT_EQ(trading->itemRecord()->valueForKey("itemID").toString(), "110");
    EXPECT_FALSE(trading->item()) << "not a Trading item";
    EXPECT_FALSE(trading->hasError());
}

TEST(Envelope, RequestRootCarriesTheNamespaceAndFalseBooleansStayOut)
{
    auto request = EBayGetUserRequestType::getUserRequestType();
    // Set explicitly to false, and still left out of the XML below.
    request->setIncludeExpressRequirements(false);
    EXPECT_EQ(request->xmlRequest().toStdString(),
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<GetUserRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
              "</GetUserRequest>\n");
    request->setIncludeFeatureEligibility(true);
    request->addDetailLevel("ReturnAll");
    auto credentials = EBayXMLRequesterCredentialsType::xMLRequesterCredentialsType();
    credentials->setEBayAuthToken("t0k");
    request->setRequesterCredentials(credentials);
    // True is written as 1. The credentials come first although they were set last, so the element
    // order does not follow the order of the setter calls.
    EXPECT_EQ(request->xmlRequest().toStdString(),
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<GetUserRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
              "<RequesterCredentials>\n"
              "<eBayAuthToken>t0k</eBayAuthToken>\n"
              "</RequesterCredentials>\n"
              "<IncludeFeatureEligibility>1</IncludeFeatureEligibility>\n"
              "<DetailLevel>ReturnAll</DetailLevel>\n"
              "</GetUserRequest>\n");
}

TEST(Envelope, DeclaredOnlyGettersAnswerWhereTheAnswerHasThem)
{
    auto bestOffers = EBayGetBestOffersResponseType::requestWithXMLData(
        "<GetBestOffersResponse><Item><ItemID>5</ItemID></Item></GetBestOffersResponse>");
    ASSERT_TRUE(bestOffers);
    // Calls go through the base class, which declares these getters. ItemID 5 sits inside the
    // nested Item, so the null answer shows that the getter does not look into children.
    const EBayAbstractResponseType& base = *bestOffers;
    EXPECT_TRUE(base.itemID().isNull()) << "the response itself has no ItemID";
    EXPECT_FALSE(base.startTime().isValid());
    EXPECT_FALSE(base.fees());
    // Not part of the field table, so never written.
    EXPECT_FALSE(base.parsedProperties().byName.contains("fees"));
}

TEST(Envelope, AmountFieldsHoldShoppingAmounts)
{
    auto shopping = FSAmountType::amountType();
    shopping->setCurrencyID("GBP");
    shopping->setContents(7.25);
    auto status = EBaySellingStatusType::sellingStatusType();
    // A Shopping amount goes in through the Record setter, and EBayAmountValue::of turns it into a
    // plain value of 7.25 GBP.
    status->setCurrentPriceRecord(shopping);
    EXPECT_FALSE(status->currentPrice()) << "the typed getter answers Trading amounts only";
    const auto price = EBayAmountValue::of(status->currentPriceRecord());
    EXPECT_TRUE(price.present);
    EXPECT_DOUBLE_EQ(price.contents, 7.25);
    EXPECT_EQ(price.currencyID, "GBP");
    // A field never set gives a value with present false, which keeps a missing price apart from a
    // price of zero.
    EXPECT_FALSE(EBayAmountValue::of(status->minimumToBidRecord()).present);

    // The reverse path: a Trading amount set through the typed setter is visible through the
    // Record getter, with the text "3" read as the number 3.
    status->setMinimumToBid(EBayAmountType::amountTypeWithStringContents("3"));
    EXPECT_DOUBLE_EQ(EBayAmountValue::of(status->minimumToBidRecord()).contents, 3);
    auto shipping = EBayShippingDetailsType::shippingDetailsType();
    shipping->setDefaultShippingCostRecord(shopping);
    EXPECT_EQ(EBayAmountValue::of(shipping->defaultShippingCostRecord()).currencyID, "GBP");
}

TEST(Envelope, EmptyDetailLevelListWritesNothing)
{
    auto request = EBayGetItemRequestType::getItemRequestType();
    // The list exists but has no entries, which must give no DetailLevel element at all, not an
    // empty one.
    request->setDetailLevels(std::make_shared<MVArray>());
    request->setItemID("1");
    EXPECT_EQ(request->xmlRequest().toStdString(),
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<GetItemRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
              "<ItemID>1</ItemID>\n"
              "</GetItemRequest>\n");
}
