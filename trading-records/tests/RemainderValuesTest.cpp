// Values of the remainder records: simple content, lists of numbers, markers,
// unknown elements, the second setter name, nesting and the fields the
// response base answers.
#include <trading-records/schema/EBayRemainderRecords.h>

#include <MVKit/MVLog.h>

#include <gtest/gtest.h>

namespace {

// Lists of numbers have no adder: they are set whole or filled by the reader.
template <typename T>
concept AddsCharityDomain = requires(T& t)
{
    // The requires-expression only asks whether this call would compile and never runs it. For a T
    // without a matching member the concept is false, not a compile error, which is what lets the
    // assertions below demand that an adder is absent.
    t.addCharityDomain(QVariant());
};
template <typename T>
concept AddsMaximumItemCount = requires(T& t)
{
    t.addMaximumItemCount(QVariant());
};
template <typename T>
concept AddsMinimumFeedbackScore = requires(T& t)
{
    t.addMinimumFeedbackScore(QVariant());
};
template <typename T>
concept AddsCount = requires(T& t)
{
    t.addCount(QVariant());
};
template <typename T>
concept AddsFeedbackScore = requires(T& t)
{
    t.addFeedbackScore(QVariant());
};
template <typename T>
concept AddsNonProfitAddress = requires(T& t)
{
    // This adder takes a record and not a number, so the probe passes nullptr, which converts to a
    // shared pointer. A QVariant here could make the concept false for the wrong reason.
    t.addNonProfitAddress(nullptr);
};
static_assert(!AddsCharityDomain<EBayCharityInfoType>);
// The one positive check. It shows that a probe of this shape can come out true for the same
// record, so the false results around it mean more than a concept that nothing satisfies.
static_assert(AddsNonProfitAddress<EBayCharityInfoType>, "the record's other lists keep their adders");
// This record holds two lists of numbers, so it is probed once for each of them.
static_assert(!AddsMaximumItemCount<EBayMaximumItemRequirementsDetailsType>);
static_assert(!AddsMinimumFeedbackScore<EBayMaximumItemRequirementsDetailsType>);
static_assert(!AddsCount<EBayMaximumUnpaidItemStrikesCountDetailsType>);
static_assert(!AddsCount<EBayNumberOfPolicyViolationsDetailsType>);
static_assert(!AddsFeedbackScore<EBayMinimumFeedbackScoreDetailsType>);
static_assert(!AddsFeedbackScore<EBayVerifiedUserRequirementsDetailsType>);

} // namespace

TEST(RemainderValues, ListingDurationReferenceIsANumberWithAnAttribute)
{
    // The same record is written three times as it fills up. With no contents it still writes 0
    // and not an empty element, and the blank before the closing bracket of the start tag stays
    // even without an attribute.
    auto unset = EBayListingDurationReferenceType::listingDurationReferenceType();
    EXPECT_EQ(unset->xmlStringWithElementName("ListingDuration", false).toStdString(),
              "<ListingDuration >0</ListingDuration>\n");
    unset->setType("Days");
    EXPECT_EQ(unset->xmlStringWithElementName("ListingDuration", false).toStdString(),
              "<ListingDuration type=\"Days\" >0</ListingDuration>\n");
    unset->setContents(7);
    EXPECT_EQ(unset->xmlStringWithElementName("ListingDuration", false).toStdString(),
              "<ListingDuration type=\"Days\" >7</ListingDuration>\n");

    // Blanks around the digits are dropped, so " 30 " gives 30. Text that is no number, and an
    // empty element, both give 0 without making the read fail.
    struct Row
    {
        const char* text;
        qint64 contents;
    } rows[] = {{"7", 7}, {" 30 ", 30}, {"GTC", 0}, {"", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // The child element stands right after the text to show that its own text is not
        // collected: if it were, the first row would read 79 and not 7.
        auto read = EBayListingDurationReferenceType::requestWithXMLData(
            QByteArray("<ListingDuration type=\"Chinese\">") + r.text +
            "<Ignored>9</Ignored></ListingDuration>");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->type(), "Chinese");
        EXPECT_EQ(read->contents(), r.contents);
    }

    // As list items of a category feature, in document order.
    auto feature = EBayCategoryFeatureType::requestWithXMLData(
        "<Category><CategoryID>1</CategoryID><ListingDuration type=\"Chinese\">3</ListingDuration>"
        "<ListingDuration type=\"FixedPriceItem\">4</ListingDuration></Category>");
    ASSERT_TRUE(feature && feature->listingDurations());
    ASSERT_EQ(feature->listingDurations()->count(), 2);
    // Type and contents are both checked on the second item, so an attribute or a text taken from
    // the neighbouring element would show.
    const auto second = feature->listingDurations()->objectAt<EBayListingDurationReferenceType>(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->type(), "FixedPriceItem");
    EXPECT_EQ(second->contents(), 4);
}

TEST(RemainderValues, Base64DataBothWays)
{
    auto data = EBayBase64BinaryType::base64BinaryType();
    data->setContentType("image/jpeg");
    // The length has to be given because the first byte is zero; taken as a C string the data
    // would end there and be empty. The bits 00000000 11111111 regroup as 000000 001111 1111(00),
    // which are the Base64 letters A, P and 8, with one padding sign.
    data->setContents(QByteArray("\x00\xFF", 2));
    const QString xml = data->xmlStringWithElementName("PictureData", false);
    EXPECT_EQ(xml.toStdString(), "<PictureData contentType=\"image/jpeg\" >AP8=</PictureData>\n");
    auto back = EBayBase64BinaryType::requestWithXMLData(xml.toUtf8());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->contents(), QByteArray("\x00\xFF", 2));
    EXPECT_EQ(back->contentType(), "image/jpeg");

    // Null means the value could not be read, while empty means it was read and held nothing.
    // QByteArray compares the two as equal, so isSet is needed beside bytes: the rows "" and
    // "A*8=" differ only there.
    struct Row
    {
        const char* text;
        bool isSet;
        QByteArray bytes;
    } rows[] = {
        {"AP8=", true, QByteArray("\x00\xFF", 2)},
        {"SGVs\n bG8=", true, "Hello"}, // wrapped lines
        {"", true, ""},
        {"A*8=", false, {}},
        {"AP8", true, QByteArray("\x00\xFF", 2)}, // padding left out, as some encoders do
        {"AP8=AP8=", false, {}},                  // data after the padding
        {"\xC3\xA9t\xC3\xA9", false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        auto read = EBayBase64BinaryType::requestWithXMLData(
            QByteArray("<PictureData contentType=\"image/png\">") + r.text + "</PictureData>");
        ASSERT_TRUE(read);
        EXPECT_EQ(!read->contents().isNull(), r.isSet);
        EXPECT_EQ(read->contents(), r.bytes);
        EXPECT_EQ(read->contentType(), "image/png") << "the rest of the record is still read";
    }

    // A bad value leaves a log line naming the element.
    MVSetLogLevel(1);
    // Only the one read runs while stderr is captured, so the text tested below comes from that
    // read. GetCapturedStderr ends the capture and must follow before any other output is wanted
    // on the console.
    testing::internal::CaptureStderr();
    // The root is called R: the class on which requestWithXMLData is called decides the record
    // type, not the name of the root element.
    auto bad = EBayUploadSiteHostedPicturesRequestType::requestWithXMLData(
        "<R><PictureName>mug</PictureName><PictureData>not base64!</PictureData></R>");
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    // The level is set back before the first assertion, because a failing ASSERT_TRUE returns from
    // the test at once and would leave the changed level to the tests after it.
    MVSetLogLevel(-1);
    ASSERT_TRUE(bad && bad->pictureData());
    // The bad text costs only the contents. The picture record itself is still made, and the
    // sibling PictureName is kept.
    EXPECT_TRUE(bad->pictureData()->contents().isNull());
    EXPECT_EQ(bad->pictureName(), "mug");
    EXPECT_TRUE(log.contains("Could not read the Base64 data of contents in EBayBase64BinaryType"))
        << log.toStdString();

    // Inside the upload request, and by key.
    auto request = EBayUploadSiteHostedPicturesRequestType::uploadSiteHostedPicturesRequestType();
    request->setPictureName("mug");
    request->setPictureData(data);
    const QString text = request->xmlRequest();
    EXPECT_TRUE(text.contains("<PictureData contentType=\"image/jpeg\" >AP8=</PictureData>\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("No rule"));
    auto readRequest = EBayUploadSiteHostedPicturesRequestType::requestWithXMLData(text.toUtf8());
    ASSERT_TRUE(readRequest && readRequest->pictureData());
    // Access by key deals in the decoded bytes, not in Base64 text. Reading gives the two raw
    // bytes, and the value set next, "ok", is stored as it stands without being decoded.
    EXPECT_EQ(readRequest->pictureData()->valueForKey("contents").toByteArray(), QByteArray("\x00\xFF", 2));
    readRequest->pictureData()->setValueForKey("contents", QByteArray("ok"));
    EXPECT_EQ(readRequest->pictureData()->contents(), "ok");
    // The class name given for the element is the Foundation one, although the value is held in a
    // QByteArray.
    EXPECT_EQ(readRequest->pictureData()->classnameForElement("contents"), "NSData");
}

TEST(RemainderValues, ListsOfNumbersKeepDocumentOrderAndReadDurationsAsSeconds)
{
    // PT5M is an ISO 8601 duration of five minutes, so it enters the list as 5 * 60 = 300 seconds.
    // The list keeps the number and not the original text, which is why it is written back as 300.
    auto read = EBayNumberOfPolicyViolationsDetailsType::requestWithXMLData(
        "<NumberOfPolicyViolations><Count>4</Count><Count>PT5M</Count><Count>2</Count></"
        "NumberOfPolicyViolations>");
    ASSERT_TRUE(read && read->counts());
    const MVArrayPtr& counts = read->counts();
    ASSERT_EQ(counts->count(), 3);
    EXPECT_EQ(MVGeneratedObject::int64Value(counts->at(0)), 4);
    EXPECT_EQ(counts->at(1).toDouble(), 300.0);
    EXPECT_EQ(MVGeneratedObject::int64Value(counts->at(2)), 2);
    // Written back one element per item, in order.
    EXPECT_EQ(read->xmlStringWithElementName("R", false).toStdString(),
              "<R>\n<Count>4</Count>\n<Count>300</Count>\n<Count>2</Count>\n</R>\n");

    // Set whole through the setter.
    auto charity = EBayCharityInfoType::charityInfoType();
    // The list is built by hand from qlonglong variants, then sent through XML and read again, so
    // the second value must survive being turned into text and back.
    auto domains = std::make_shared<MVArray>();
    domains->append(QVariant(qlonglong(1)));
    domains->append(QVariant(qlonglong(3)));
    charity->setCharityDomains(domains);
    auto back =
        EBayCharityInfoType::requestWithXMLData(charity->xmlStringWithElementName("Charity", false).toUtf8());
    ASSERT_TRUE(back && back->charityDomains());
    ASSERT_EQ(back->charityDomains()->count(), 2);
    EXPECT_EQ(MVGeneratedObject::int64Value(back->charityDomains()->at(1)), 3);

    // The score stands between the two counts on purpose. Items are sorted into lists by element
    // name, so 25 and 50 end up next to each other at positions 0 and 1 although they are not
    // neighbours in the document.
    auto scores = EBayMaximumItemRequirementsDetailsType::requestWithXMLData(
        "<MaximumItemRequirements><MaximumItemCount>25</MaximumItemCount><MinimumFeedbackScore>5</"
        "MinimumFeedbackScore>"
        "<MaximumItemCount>50</MaximumItemCount></MaximumItemRequirements>");
    ASSERT_TRUE(scores && scores->maximumItemCounts() && scores->minimumFeedbackScores());
    EXPECT_EQ(scores->maximumItemCounts()->count(), 2);
    EXPECT_EQ(MVGeneratedObject::int64Value(scores->maximumItemCounts()->at(1)), 50);
    EXPECT_EQ(scores->minimumFeedbackScores()->count(), 1);
}

TEST(RemainderValues, MarkersAreWrittenEmptyAndSkipWhatTheyHold)
{
    auto definitions = EBayFeatureDefinitionsType::featureDefinitionsType();
    // A marker says something just by being there: setting a record without any values is enough
    // to have its start and end tags written.
    definitions->setBestOfferEnabled(EBayBestOfferEnabledDefinitionType::bestOfferEnabledDefinitionType());
    definitions->setEBayMotorsProAdFormatEnabled(
        EBayeBayMotorsProAdFormatEnabledDefinitionType::eBayMotorsProAdFormatEnabledDefinitionType());
    EXPECT_EQ(definitions->xmlStringWithElementName("FeatureDefinitions", false).toStdString(),
              "<FeatureDefinitions>\n<BestOfferEnabled>\n</BestOfferEnabled>\n"
              "<eBayMotorsProAdFormatEnabled>\n</eBayMotorsProAdFormatEnabled>\n</FeatureDefinitions>\n");

    // The first marker holds nested elements it has no fields for. The reader has to pass over
    // them down to the matching end tag, or the ListingDurations and PaymentMethod that follow
    // would be lost. The self-closing PaymentMethod still has to produce a record.
    auto read = EBayFeatureDefinitionsType::requestWithXMLData(
        "<FeatureDefinitions><BestOfferEnabled><Version>3</Version><Deep><X>1</X></Deep></BestOfferEnabled>"
        "<ListingDurations version=\"2\"><ListingDuration durationSetID=\"8\"><Duration>Days_7</Duration>"
        "<Duration>GTC</Duration></ListingDuration></ListingDurations>"
        "<PaymentMethod/></FeatureDefinitions>");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->bestOfferEnabled());
    EXPECT_TRUE(read->bestOfferEnabled()->parsedProperties().rows.empty());
    ASSERT_TRUE(read->paymentMethod());
    ASSERT_TRUE(read->listingDurations());
    EXPECT_EQ(read->listingDurations()->version(), 2);
    ASSERT_TRUE(read->listingDurations()->listingDurations());
    // The outer listingDurations() is the single record and the inner one is its list of sets, so
    // the same name is called twice to reach the first set.
    const auto set =
        read->listingDurations()->listingDurations()->objectAt<EBayListingDurationDefinitionType>(0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->durationSetID(), 8);
    ASSERT_TRUE(set->durations());
    EXPECT_EQ(set->durations()->stringAt(1), "GTC");
    // Features the answer did not carry stay unset; no empty record is made.
    EXPECT_FALSE(read->dutchBINEnabled());
    // The record just read is written again, so both number attributes must return to their own
    // start tags and the durations must keep their order.
    EXPECT_EQ(read->listingDurations()->xmlStringWithElementName("ListingDurations", false).toStdString(),
              "<ListingDurations version=\"2\" >\n<ListingDuration durationSetID=\"8\" "
              ">\n<Duration>Days_7</Duration>\n"
              "<Duration>GTC</Duration>\n</ListingDuration>\n</ListingDurations>\n");
}

TEST(RemainderValues, UnknownElementsAreSkippedWithTheirContent)
{
    // The unknown element wraps names that this response does know, CategoryCount and
    // CategoryArray. Skipping only its tags would let these inner elements be taken for fields of
    // the response.
    auto read = EBayGetCategoriesResponseType::requestWithXMLData(
        "<GetCategoriesResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack>"
        "<Unknown><CategoryCount>9</CategoryCount><CategoryArray><Category><CategoryID>x</CategoryID></"
        "Category>"
        "</CategoryArray></Unknown><CategoryCount>3</CategoryCount><CategoryVersion>112</CategoryVersion>"
        "<MinimumReservePrice>1.5</MinimumReservePrice></GetCategoriesResponse>");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ack(), "Success");
    EXPECT_EQ(read->categoryCount(), 3);
    EXPECT_EQ(read->categoryVersion(), "112");
    EXPECT_DOUBLE_EQ(read->minimumReservePrice(), 1.5);
    // This is the check that catches a leak from the unknown element. The later CategoryCount of 3
    // could hide a 9 read before it, but no CategoryArray stands outside the unknown element.
    EXPECT_FALSE(read->categoryArray());
}

TEST(RemainderValues, CopyEmailHasTwoSetterNamesAndOneElement)
{
    // Both setters fill the one field that theCopyEmail() reads. The two records are set through
    // different names and must then write the same element, named CopyEmail.
    auto viaSecondName = EBayEndOfAuctionEmailPreferencesType::endOfAuctionEmailPreferencesType();
    viaSecondName->setCopyEmail(true);
    EXPECT_TRUE(viaSecondName->theCopyEmail());
    auto viaField = EBayEndOfAuctionEmailPreferencesType::endOfAuctionEmailPreferencesType();
    viaField->setTheCopyEmail(true);
    for (const auto& prefs : {viaSecondName, viaField}) {
        const QString xml = prefs->xmlStringWithElementName("EndOfAuctionEmailPreferences", false);
        // True is written as 1, while the read further down takes the word true, so a written flag
        // need not match the text it was read from.
        EXPECT_TRUE(xml.contains("<CopyEmail>1</CopyEmail>")) << xml.toStdString();
        EXPECT_FALSE(xml.contains("TheCopyEmail"));
    }
    // False is left out of requests, as every false is.
    viaField->setCopyEmail(false);
    // This record was set to true through the other setter, so the check also shows that
    // setCopyEmail overwrites that value and does not keep one of its own.
    EXPECT_FALSE(viaField->xmlStringWithElementName("P", false).contains("CopyEmail"));

    auto read = EBayEndOfAuctionEmailPreferencesType::requestWithXMLData(
        "<EndOfAuctionEmailPreferences><TemplateText>Thanks</TemplateText><CopyEmail>true</CopyEmail>"
        "</EndOfAuctionEmailPreferences>");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->theCopyEmail());
    EXPECT_EQ(read->templateText(), "Thanks");
}

TEST(RemainderValues, StoreCategoriesNestToAnyDepth)
{
    // CustomCategory and ChildCategory elements are read into the same record type, which holds a
    // list of itself. The branch 1, 11, 111 gives three levels, and Garden is a second top entry
    // without children.
    const QByteArray xml =
        "<Store><Name>Mugs</Name><Description>Hand-made</Description><CustomCategories>"
        "<CustomCategory><CategoryID>1</CategoryID><Name>Kitchen</Name>"
        "<ChildCategory><CategoryID>11</CategoryID><Name>Cups</Name>"
        "<ChildCategory><CategoryID>111</CategoryID><Name>Espresso</Name><Order>2</Order></ChildCategory>"
        "</ChildCategory></CustomCategory>"
        "<CustomCategory><CategoryID>2</CategoryID><Name>Garden</Name></CustomCategory>"
        "</CustomCategories></Store>";
    auto store = EBayStoreType::requestWithXMLData(xml);
    ASSERT_TRUE(store && store->customCategories() && store->customCategories()->customCategorys());
    // The store answers its Description element under storeDescription().
    EXPECT_EQ(store->storeDescription(), "Hand-made");
    const MVArrayPtr& top = store->customCategories()->customCategorys();
    // Two, not four: the nested categories stay with their parents and are not added to the top
    // list.
    ASSERT_EQ(top->count(), 2);
    const auto kitchen = top->objectAt<EBayStoreCustomCategoryType>(0);
    ASSERT_TRUE(kitchen && kitchen->childCategorys());
    const auto cups = kitchen->childCategorys()->objectAt<EBayStoreCustomCategoryType>(0);
    ASSERT_TRUE(cups && cups->childCategorys());
    const auto espresso = cups->childCategorys()->objectAt<EBayStoreCustomCategoryType>(0);
    ASSERT_TRUE(espresso);
    EXPECT_EQ(kitchen->name(), "Kitchen");
    EXPECT_EQ(cups->categoryID(), 11);
    EXPECT_EQ(espresso->categoryID(), 111);
    EXPECT_EQ(espresso->order(), 2);
    // A leaf has no list at all, not an empty one, so code that walks the tree must test the
    // pointer before it goes down.
    EXPECT_FALSE(espresso->childCategorys());
    EXPECT_EQ(top->objectAt<EBayStoreCustomCategoryType>(1)->name(), "Garden");

    // Written back, the three levels read the same.
    auto again = EBayStoreType::requestWithXMLData(store->xmlStringWithElementName("Store", false).toUtf8());
    ASSERT_TRUE(again);
    const auto deep = again->customCategories()
                          ->customCategorys()
                          ->objectAt<EBayStoreCustomCategoryType>(0)
                          ->childCategorys()
                          ->objectAt<EBayStoreCustomCategoryType>(0)
                          ->childCategorys()
                          ->objectAt<EBayStoreCustomCategoryType>(0);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->name(), "Espresso");
}

TEST(RemainderValues, DescriptionIsAFieldWhereTheRecordsSaySo)
{
    // Two details records answer their field as their description.
    auto price = EBayListingStartPriceDetailsType::requestWithXMLData(
        "<ListingStartPriceDetails><Description>Minimum start "
        "price</Description></ListingStartPriceDetails>");
    ASSERT_TRUE(price);
    EXPECT_EQ(price->description(), "Minimum start price");
    // description_() reads the field, while description() is the text an object gives of itself.
    // In these two records both give the same value.
    EXPECT_EQ(price->description_(), "Minimum start price");
    // With the field unset the answer is null; there is no fallback to the general text that
    // starts with the class name.
    EXPECT_TRUE(EBayListingStartPriceDetailsType::listingStartPriceDetailsType()->description().isNull());
    auto strikes =
        EBayMaximumUnpaidItemStrikesDurationDetailsType::maximumUnpaidItemStrikesDurationDetailsType();
    strikes->setDescription("One year");
    EXPECT_EQ(strikes->description(), "One year");
    // The call through a qv::Object reference shows that the record overrides the base method and
    // does not merely hide it, so code that knows only the base type gets the field too.
    const qv::Object& asObject = *strikes;
    EXPECT_EQ(asObject.description(), "One year");

    // Elsewhere the field is only a field.
    auto country = EBayCountryDetailsType::countryDetailsType();
    country->setDescription("Germany");
    EXPECT_EQ(country->description_(), "Germany");
    EXPECT_TRUE(country->description().startsWith("<EBayCountryDetailsType"))
        << country->description().toStdString();

    // A Boolean "Description" in the return policy details, text in the refund details.
    auto policy = EBayReturnPolicyDetailsType::requestWithXMLData(
        "<ReturnPolicyDetails><Description>true</Description><EAN>1</EAN>"
        "<Refund><RefundOption>MoneyBack</RefundOption><Description>Money back</Description></Refund>"
        "</ReturnPolicyDetails>");
    ASSERT_TRUE(policy && policy->refunds());
    EXPECT_TRUE(policy->description_());
    EXPECT_TRUE(policy->eAN());
    EXPECT_EQ(policy->refunds()->objectAt<EBayRefundDetailsType>(0)->description_(), "Money back");
    policy->setDescription(false);
    EXPECT_FALSE(policy->description_());
    // False is a value that was set, so the stored variant stays valid. Only the Ref accessor can
    // tell this from a flag that was never given, since the plain getter answers false for both.
    EXPECT_TRUE(policy->descriptionRef().isValid());
}

TEST(RemainderValues, BooleanAttributeWords)
{
    // The words are taken in any mix of upper and lower case. "no" and "maybe" both give false,
    // but "maybe" leaves the field unset, and isSet tells the two apart.
    struct Row
    {
        const char* text;
        bool isSet;
        bool value;
    } rows[] = {{"true", true, true}, {"YES", true, true}, {"1", true, true},      {"False", true, false},
                {"no", true, false},  {"0", true, false},  {"maybe", false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        auto family = EBayProductFamilyType::requestWithXMLData(
            QByteArray("<ProductFamilies hasMoreChildren=\"") + r.text +
            "\"><ParentProduct productID=\"P1\" "
            "title=\"Mug\"><DetailsURL>u</DetailsURL></ParentProduct></ProductFamilies>");
        ASSERT_TRUE(family && family->parentProduct());
        EXPECT_EQ(family->hasMoreChildrenRef().isValid(), r.isSet);
        EXPECT_EQ(family->hasMoreChildren(), r.value);
        // The parent product is checked in every row, so an unreadable word on the outer element
        // must not stop the reading of what is inside.
        EXPECT_EQ(family->parentProduct()->productID(), "P1");
        EXPECT_EQ(family->parentProduct()->title(), "Mug");
        EXPECT_EQ(family->parentProduct()->detailsURL(), "u");
    }
}

TEST(RemainderValues, AnswersFillTheFieldsTheResponseBaseAnswers)
{
    // Inside Fees an outer Fee record holds an inner Fee with the amount, so the same element name
    // stands for two things at two levels.
    auto read = EBayAddItemResponseType::requestWithXMLData(
        "<AddItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack><ItemID>110</ItemID>"
        "<StartTime>2026-03-01T10:00:00.000Z</StartTime><EndTime>2026-03-08T10:00:00.000Z</EndTime>"
        "<Fees><Fee><Name>InsertionFee</Name><Fee currencyID=\"USD\">0.35</Fee></Fee></Fees>"
        "<DiscountReason>SpecialOffer</DiscountReason></AddItemResponse>");
    ASSERT_TRUE(read);
    // The fields are read through the base type because callers may hold only that. The same calls
    // on the derived type would not show that the base gives the answers too.
    const EBayAbstractResponseType& base = *read;
    EXPECT_EQ(base.itemID(), "110");
    EXPECT_EQ(base.startTime(), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(base.endTime(), QDateTime(QDate(2026, 3, 8), QTime(10, 0), Qt::UTC));
    ASSERT_TRUE(base.fees());
    EXPECT_EQ(base.fees()->className(), "EBayFeesType");
    EXPECT_EQ(read->discountReasons()->stringAt(0), "SpecialOffer");

    // Here the date has a blank in place of the T and no zone. The test settles no exact time for
    // it, only that it is read and that base and record agree.
    auto usage = EBayGetNotificationsUsageResponseType::requestWithXMLData(
        "<GetNotificationsUsageResponse><StartTime>2026-03-01 "
        "10:00:00</StartTime></GetNotificationsUsageResponse>");
    ASSERT_TRUE(usage);
    EXPECT_EQ(static_cast<const EBayAbstractResponseType&>(*usage).startTime(), usage->startTime());
    // Two invalid times could compare equal as well, so the comparison above needs this check
    // beside it.
    EXPECT_TRUE(usage->startTime().isValid());
}

TEST(RemainderValues, ListsAreMadeOnFirstUseAndEmptyListsWriteNothing)
{
    auto read = EBayShippingServiceDetailsType::requestWithXMLData(
        "<ShippingServiceDetails><ShippingService>USPSPriority</ShippingService></ShippingServiceDetails>");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->serviceTypes());
    EXPECT_FALSE(read->shippingServicePackageDetailss());
    // One list is now set but empty. Like a missing list it must add no element, so the text below
    // holds only the service name.
    read->setServiceTypes(std::make_shared<MVArray>());
    read->setDeprecationDetailss(std::make_shared<MVArray>());
    EXPECT_EQ(read->xmlStringWithElementName("R", false).toStdString(),
              "<R>\n<ShippingService>USPSPriority</ShippingService>\n</R>\n");
    // The two adders start from different states: the service types already have the empty list
    // set above, while the package details have none and get theirs on this first call.
    read->addServiceType("Flat");
    read->addShippingServicePackageDetails(
        EBayShippingServicePackageDetailsType::shippingServicePackageDetailsType());
    EXPECT_EQ(read->serviceTypes()->count(), 1);
    EXPECT_EQ(read->shippingServicePackageDetailss()->count(), 1);
}
