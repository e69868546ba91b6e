/*
 * Checks the finding service's record classes in both directions: requests are filled through
 * setters and compared with stored SOAP text, and stored answers are parsed and read back through
 * getters. Small helpers load the fixtures and turn lists of records into string lists, so that
 * one comparison covers content, order and repeats. The tests share no records; each one builds or
 * parses its own. Many checks turn on the difference between a field that is absent and one that
 * holds zero, false or an empty list, which callers of these records have to respect too.
 */
#include <xml-services/schema/Finding.h>

#include <platform/Assert.h>

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened is reported with a non-fatal failure, so the caller goes on with
// the empty array that readAll() gives for a closed file.
QByteArray fixture(const char* name)
{
    // QV_TEST_SOURCE_DIR must expand to a string literal, because it is joined to "/data/" by
    // literal concatenation at compile time.
    QFile f(QStringLiteral(QV_TEST_SOURCE_DIR "/data/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

// Nothing inside s is escaped, so s must not contain "]]>", which would end the section early.
QString cdata(const QString& s)
{
    return QStringLiteral("<![CDATA[") + s + QStringLiteral("]]>");
}

// The zone is named explicitly because a QDateTime built without one is in local time, and the
// expected instants would then depend on the machine.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Parses the fixture anew on each call, so a test may change its answer freely. The result can be
// null when parsing fails, which is why callers assert it first.
std::shared_ptr<EFFindItemsAdvancedResponse> readAdvancedAnswer()
{
    return EFFindItemsAdvancedResponse::requestWithSOAPData(fixture("findItemsAdvancedResponse.xml"));
}

// Sets the id alone, since ids() reads nothing else; the tests that build trees need no counts or
// names.
std::shared_ptr<EFCategoryHistogram> histogram(const char* id)
{
    auto h = EFCategoryHistogram::categoryHistogram();
    h->setCategoryId(QString::fromLatin1(id));
    return h;
}

// Keeps the order and the repeats of the list, so a flattened tree can be checked for both.
QStringList ids(const QList<std::shared_ptr<EFCategoryHistogram>>& list)
{
    QStringList out;
    for (const auto& h : list)
        out << h->categoryId();
    return out;
}

std::shared_ptr<EFAspect> aspect(const char* name)
{
    auto a = EFAspect::aspect();
    a->setName(QString::fromLatin1(name));
    return a;
}

// The list of aspects may be null when none was ever added. The loop condition tests it before
// asking for the count, so such a container gives an empty list instead of a null dereference.
QStringList aspectNames(const EFAspectHistogramContainer& c)
{
    QStringList out;
    for (qsizetype i = 0; c.aspects() && i < c.aspects()->count(); ++i)
        out << c.aspects()->objectAt<EFAspect>(i)->name();
    return out;
}

} // namespace

TEST(FindingRecords, FamilySettings)
{
    const auto request = EFFindItemsAdvancedRequest::findItemsAdvancedRequest();
    EXPECT_EQ(request->xmlNamespace(), "http://www.ebay.com/marketplace/search/v1/services");
    EXPECT_EQ(request->elementName(), "findItemsAdvancedRequest");
    EXPECT_FALSE(request->uppercaseFirstCharacter());
    EXPECT_EQ(EFFindCompletedItemsResponse().elementName(), "findCompletedItemsResponse");
    EXPECT_EQ(EFGetSearchKeywordsRecommendationRequest().elementName(), "getSearchKeywordsRecommendationRequest");
    EXPECT_TRUE(EFSearchItem().elementName().isEmpty());
    // Only lists of its own: it keeps its base's lower-case names.
    EXPECT_FALSE(EFFindItemsByCategoryRequest().uppercaseFirstCharacter());
    EXPECT_TRUE(EFErrorMessage().uppercaseFirstCharacter());

    EXPECT_TRUE(EFAmount().hasSimpleContent());
    EXPECT_FALSE(EFAspect().hasSimpleContent());
    EXPECT_EQ(EFSearchResult().attributeNames(), QStringList{"count"});
    EXPECT_EQ(EFGalleryURL().attributeKeys().value("gallerySize"), "gallerySize");

    const EFSearchItem item;
    // This map leads from field name to XML name: the list field eekStatuss is filled from
    // repeated eekStatus elements. The next line's map is keyed by the XML name instead and gives
    // the class of each list entry.
    EXPECT_EQ(item.specialXMLNames().value("eekStatuss"), "eekStatus");
    EXPECT_EQ(item.preparsedMultiElementTypes().value("attribute"), "EFItemAttribute");
    EXPECT_EQ(EFShippingInfo().specialXMLNames().value("shipToLocationss"), "shipToLocations");
    EXPECT_EQ(request->preparsedMultiElementTypes().value("outputSelector"), "EFOutputSelectorType");
    // The time left is typed as a number, not a date: the parsed answers below give it in seconds,
    // whereas endTime is a real date.
    EXPECT_EQ(EFSellingStatus().classnameForElement("timeLeft"), "NSNumber");
    EXPECT_TRUE(EFListingInfo().isBooleanElement("gift"));
    EXPECT_EQ(EFListingInfo().classnameForElement("endTime"), "NSDate");

    // Inherited rows come first.
    const auto& rows = request->parsedProperties().rows;
    // The indices below go up to 4, so a shorter table has to stop the test before it reads past
    // the end.
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0]->name, "paginationInput");
    EXPECT_EQ(rows[3]->name, "sortOrder");
    EXPECT_EQ(rows[4]->name, "categoryIds");
}

// An unset field has two views: the plain getter returns a default such as false, while the getter
// ending in Ref returns an invalid QVariant. Only the second tells "not set" from "set to false".
TEST(FindingRecords, NewRecordsAreEmpty)
{
    const auto response = EFFindItemsAdvancedResponse::findItemsAdvancedResponse();
    EXPECT_FALSE(response->paginationOutput());
    // Nested records start as null, so a reader has to test the pointer before going on to its
    // fields, as this expression does.
    EXPECT_EQ(response->paginationOutput() ? response->paginationOutput()->pageNumber() : 0, 0);
    EXPECT_FALSE(EFListingInfo().buyItNowAvailable());
    EXPECT_FALSE(EFListingInfo().buyItNowAvailableRef().isValid());

    auto filter = EFItemFilter::itemFilter();
    // The list does not exist until the first addValue() call creates it; null and empty are
    // therefore different states.
    EXPECT_FALSE(filter->values());
    filter->addValue("a");
    ASSERT_TRUE(filter->values());
    EXPECT_EQ(filter->values()->count(), 1);

    auto page = EFPaginationInput::paginationInput();
    page->setPageNumber(3);
    // Once a value is set, the Ref getter gives it as a valid variant, the counterpart of the
    // invalid one above.
    EXPECT_EQ(page->pageNumberRef(), QVariant::fromValue(qint64(3)));
}

// Fills nested records, repeated entries, attributes of a filter and CDATA text, then compares the
// whole document. Element order, whitespace and type attributes count as much as the values, so a
// change to the writer's output needs the same change in the fixture.
TEST(FindingRecords, FindItemsAdvancedRequestAsSoap)
{
    auto request = EFFindItemsAdvancedRequest::findItemsAdvancedRequest();
    auto page = EFPaginationInput::paginationInput();
    page->setEntriesPerPage(100);
    page->setPageNumber(2);
    request->setPaginationInput(page);
    request->setBuyerPostalCode("95125");
    auto affiliate = EFAffiliate::affiliate();
    affiliate->setTrackingId("5337000000");
    affiliate->setNetworkId("9");
    affiliate->setGeoTargeting(false); // NO is left out
    request->setAffiliate(affiliate);
    request->setSortOrder("EndTimeSoonest");
    // Quotes, angle brackets and ampersands may stand raw inside a CDATA section. The wrapping is
    // done here, before the text is handed to the record.
    request->setKeywords(cdata(R"(lego "star wars" <ucs> & more)"));
    request->setDescriptionSearch(true);
    request->addCategoryId("19006");
    // The list overload gives one filter with two values, not two filters. The price filter below
    // uses the single-string overload and adds a parameter that names its currency.
    request->addItemFilter(EFItemFilter::itemFilterWithName("ListingType", QStringList{"Auction", "AuctionWithBIN"}));
    auto price = EFItemFilter::itemFilterWithName("MaxPrice", "250.00");
    price->setParamName("Currency");
    price->setParamValue("USD");
    request->addItemFilter(price);
    auto aspectFilter = EFAspectFilter::aspectFilter();
    aspectFilter->setAspectName(cdata("Condition"));
    aspectFilter->addAspectValueName(cdata("New & sealed"));
    request->addAspectFilter(aspectFilter);
    request->addOutputSelector("SellerInfo");
    request->addOutputSelector("AspectHistogram");

    // Both sides become std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(request->soapRequest().toStdString(), fixture("findItemsAdvancedRequest.xml").toStdString());

    // Setting false after true has to remove the element altogether, not write it with the value
    // false.
    request->setDescriptionSearch(false);
    EXPECT_FALSE(request->soapRequest().contains("descriptionSearch"));
}

// Here the value list exists but has no entries, unlike the null list of a new filter. It must not
// produce an empty value element.
TEST(FindingRecords, EmptyValueListWritesNoValueElement)
{
    auto filter = EFItemFilter::itemFilterWithName("HideDuplicateItems", QStringList{});
    ASSERT_TRUE(filter->values());
    EXPECT_TRUE(filter->values()->isEmpty());
    // The name passed in becomes the outer tag, which carries the namespace. Each line ends in a
    // line feed, the last one included.
    EXPECT_EQ(filter->soapXmlStringWithElementName("itemFilter", false).toStdString(),
              "<itemFilter xmlns=\"http://www.ebay.com/marketplace/search/v1/services\">\n"
              "<name type=\"xs:string\">HideDuplicateItems</name>\n"
              "</itemFilter>\n");
}

// The two items complement each other: fields given in the first are partly missing from the
// second, so present and absent values are checked on one parsed answer.
TEST(FindingRecords, SearchResultAndItems)
{
    auto r = readAdvancedAnswer();
    ASSERT_TRUE(r);
    // The SOAP header's elements are not bound.
    EXPECT_EQ(r->ack(), "Success");
    EXPECT_EQ(r->version(), "1.13.0");
    // Comparing whole seconds ignores any fraction in the timestamp. The listing's start and end
    // times below are compared as full date-times and must match to the millisecond.
    EXPECT_EQ(r->timestamp().toSecsSinceEpoch(), utc(2026, 12, 18, 21, 15, 30).toSecsSinceEpoch());
    EXPECT_EQ(r->itemSearchURL(), "https://www.example.com/sch/i.html?_nkw=lego+star+wars");
    EXPECT_FALSE(r->errorMessage());

    ASSERT_TRUE(r->paginationOutput());
    EXPECT_EQ(r->paginationOutput()->pageNumber(), 1);
    EXPECT_EQ(r->paginationOutput()->totalPages(), 3);
    EXPECT_EQ(r->paginationOutput()->totalEntries(), 243);

    ASSERT_TRUE(r->searchResult());
    // This count is the attribute written on the element, while the one two lines down is the
    // length of the parsed list. The two come from different places, so both are checked.
    EXPECT_EQ(r->searchResult()->count(), 2);
    ASSERT_TRUE(r->searchResult()->items());
    ASSERT_EQ(r->searchResult()->items()->count(), 2);
    auto first = r->searchResult()->items()->objectAt<EFSearchItem>(0);
    auto second = r->searchResult()->items()->objectAt<EFSearchItem>(1);
    ASSERT_TRUE(first && second);

    EXPECT_EQ(first->itemId(), "285012345601");
    // The ampersand arrives as a plain character; the reader has already undone the XML escaping,
    // so callers must not decode titles again.
    EXPECT_EQ(first->title(), "LEGO Star Wars 75192 Millennium Falcon & crew");
    EXPECT_EQ(first->globalId(), "EBAY-US");
    EXPECT_EQ(first->primaryCategory()->categoryId(), "19006");
    EXPECT_EQ(first->productId()->type(), "ReferenceID");
    EXPECT_EQ(first->productId()->contents(), "239082107");
    // Repeated elements are collected in document order. The extra parentheses keep the commas of
    // the braced list from splitting the macro's arguments.
    EXPECT_EQ(first->paymentMethods()->items(), (QList<QVariant>{"PayPal", "CreditCard"}));
    EXPECT_EQ(first->shippingInfo()->shipToLocationss()->items(), (QList<QVariant>{"US", "CA", "GB"}));
    EXPECT_EQ(first->eekStatuss()->items(), (QList<QVariant>{"A+", "B"}));
    EXPECT_EQ(first->galleryPlusPictureURLs()->count(), 1);
    auto gallery = first->galleryInfoContainer()->galleryURLs();
    ASSERT_EQ(gallery->count(), 2);
    // One element supplies both values: the size is its attribute and the URL is its text.
    EXPECT_EQ(gallery->objectAt<EFGalleryURL>(1)->gallerySize(), "Large");
    EXPECT_EQ(gallery->objectAt<EFGalleryURL>(1)->contents(), "https://thumbs.example.com/s/large.jpg");
    EXPECT_EQ(first->condition()->conditionId(), 1000);
    EXPECT_EQ(first->condition()->conditionDisplayName(), "New");

    // Amounts with their currency; time left in seconds.
    auto status = first->sellingStatus();
    EXPECT_EQ(status->currentPrice()->currencyId(), "USD");
    EXPECT_DOUBLE_EQ(status->currentPrice()->contents(), 649.99);
    EXPECT_EQ(status->convertedCurrentPrice()->currencyId(), "EUR");
    EXPECT_DOUBLE_EQ(status->convertedCurrentPrice()->contents(), 612.5);
    EXPECT_EQ(status->bidCount(), 17);
    EXPECT_EQ(status->sellingState(), "Active");
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds (3600 + 120 + 3). The second item's 5 days
    // and 42 seconds come to 432042.
    EXPECT_DOUBLE_EQ(status->timeLeft(), 3723.0);
    EXPECT_DOUBLE_EQ(second->sellingStatus()->timeLeft(), 5 * 86400.0 + 42);
    // No bid count was sent for this item, and the invalid variant shows it; a plain number could
    // not be told from zero bids.
    EXPECT_FALSE(second->sellingStatus()->bidCountRef().isValid());
    EXPECT_DOUBLE_EQ(first->shippingInfo()->shippingServiceCost()->contents(), 0.0);
    // A cost of 0.0 that was sent is valid, so free shipping stays distinct from an unknown cost.
    EXPECT_TRUE(first->shippingInfo()->shippingServiceCost()->contentsRef().isValid());

    // Booleans, present and absent.
    EXPECT_TRUE(first->autoPay());
    EXPECT_TRUE(first->returnsAccepted());
    EXPECT_TRUE(first->topRatedListing());
    EXPECT_TRUE(first->eBayPlusEnabled());
    EXPECT_TRUE(first->sellerInfo()->topRatedSeller());
    EXPECT_FALSE(second->sellerInfo()->topRatedSeller());
    // False with a valid variant means that the answer said false. The invalid variants further
    // down mean that the element was missing.
    EXPECT_TRUE(second->sellerInfo()->topRatedSellerRef().isValid());
    EXPECT_FALSE(first->listingInfo()->bestOfferEnabled());
    EXPECT_TRUE(first->listingInfo()->bestOfferEnabledRef().isValid());
    EXPECT_TRUE(first->listingInfo()->buyItNowAvailable());
    EXPECT_TRUE(second->listingInfo()->bestOfferEnabled());
    EXPECT_FALSE(second->autoPayRef().isValid());
    EXPECT_FALSE(second->shippingInfo()->expeditedShippingRef().isValid());

    auto seller = first->sellerInfo();
    EXPECT_EQ(seller->sellerUserName(), "brick_depot");
    EXPECT_EQ(seller->feedbackScore(), 15234);
    EXPECT_DOUBLE_EQ(seller->positiveFeedbackPercent(), 99.8);
    EXPECT_EQ(seller->feedbackRatingStar(), "TurquoiseShooting");
    EXPECT_EQ(first->shippingInfo()->handlingTime(), 1);

    auto listing = first->listingInfo();
    EXPECT_EQ(listing->listingType(), "AuctionWithBIN");
    EXPECT_EQ(listing->startTime(), utc(2026, 12, 11, 22, 17, 33));
    EXPECT_EQ(listing->endTime(), utc(2026, 12, 18, 22, 17, 33));
    EXPECT_DOUBLE_EQ(listing->buyItNowPrice()->contents(), 799.0);
    EXPECT_EQ(listing->convertedBuyItNowPrice()->currencyId(), "EUR");

    // Element names are case-sensitive: "ItemId" and "Title" belong to no field.
    EXPECT_EQ(second->itemId(), "285012345602");
    EXPECT_EQ(second->title(), "Star Wars <UCS> AT-AT 75313");
    EXPECT_EQ(second->subtitle(), "Sealed box");
    EXPECT_EQ(second->secondaryCategory()->categoryId(), "183446");
    EXPECT_EQ(second->distance()->unit(), "km");
    EXPECT_DOUBLE_EQ(second->distance()->contents(), 9120.5);
    EXPECT_EQ(second->shippingInfo()->shippingServiceCost()->currencyId(), "EUR");
}

TEST(FindingRecords, HistogramsOfAnAnswer)
{
    auto r = readAdvancedAnswer();
    ASSERT_TRUE(r);
    auto aspects = r->aspectHistogramContainer();
    ASSERT_TRUE(aspects);
    EXPECT_EQ(aspects->domainName(), "LEGO");
    EXPECT_EQ(aspects->domainDisplayName(), "LEGO Building Toys");
    EXPECT_EQ(aspectNames(*aspects), (QStringList{"Theme", "Condition"}));
    auto theme = aspects->aspects()->objectAt<EFAspect>(0);
    ASSERT_EQ(theme->valueHistograms()->count(), 2);
    auto technic = theme->valueHistograms()->objectAt<EFAspectValueHistogram>(1);
    EXPECT_EQ(technic->valueName(), "Technic");
    EXPECT_EQ(technic->count(), 12);

    auto categories = r->categoryHistogramContainer();
    ASSERT_TRUE(categories);
    const auto flat = categories->allHistogramsDeep();
    // The walk is depth-first, with a parent ahead of its children: 220 is the first top-level
    // category and 19006 its first child.
    EXPECT_EQ(ids(flat), (QStringList{"220", "19006", "183447", "183446", "1"}));
    EXPECT_EQ(flat[0]->count(), 230);
    EXPECT_EQ(flat[0]->categoryName(), "Toys & Hobbies");
    EXPECT_EQ(flat[2]->count(), 150);
    // The flat list holds the records of the tree themselves.
    EXPECT_EQ(flat[1], categories->categoryHistograms()->objectAt<EFCategoryHistogram>(0)
                           ->childCategoryHistograms()->objectAt<EFCategoryHistogram>(0));

    auto conditions = r->conditionHistogramContainer();
    ASSERT_TRUE(conditions);
    ASSERT_EQ(conditions->conditionHistograms()->count(), 2);
    auto used = conditions->conditionHistograms()->objectAt<EFConditionHistogram>(1);
    EXPECT_EQ(used->condition()->conditionId(), 3000);
    EXPECT_EQ(used->count(), 42);
}

// A refused search still parses into a full response. The failure shows in ack() and
// errorMessage(), not in a null result, and the rest of the answer stays readable.
TEST(FindingRecords, ErrorsWithSeverity)
{
    auto r = EFFindCompletedItemsResponse::requestWithSOAPData(fixture("findCompletedItemsFailure.xml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ack(), "Failure");
    ASSERT_TRUE(r->errorMessage());
    auto errors = r->errorMessage()->errors();
    ASSERT_TRUE(errors);
    ASSERT_EQ(errors->count(), 2);
    // Warnings and errors share one list in document order. Here the warning comes first, so the
    // first entry need not be the cause of the failure; the severity has to be read.
    auto warning = errors->objectAt<EFErrorData>(0);
    auto error = errors->objectAt<EFErrorData>(1);
    EXPECT_EQ(warning->errorId(), 2);
    EXPECT_EQ(warning->severity(), "Warning");
    EXPECT_EQ(warning->subdomain(), "Search");
    EXPECT_EQ(warning->exceptionId(), "WARN.TRUNCATED");
    EXPECT_EQ(error->errorId(), 34);
    EXPECT_EQ(error->severity(), "Error");
    EXPECT_EQ(error->category(), "Request");
    EXPECT_EQ(error->message(), "Invalid item filter value \"EndTimeFrom\": the time lies in the future.");
    ASSERT_EQ(error->parameters()->count(), 2);
    EXPECT_EQ(error->parameters()->objectAt<EFErrorParameter>(0)->name(), "FilterName");
    EXPECT_EQ(error->parameters()->objectAt<EFErrorParameter>(0)->contents(), "EndTimeFrom");

    ASSERT_TRUE(r->searchResult());
    EXPECT_EQ(r->searchResult()->count(), 0);
    EXPECT_TRUE(r->searchResult()->countRef().isValid());
    // With no item elements the list is null, not empty, even though the count attribute is
    // present and says 0. Readers must test the pointer before asking for its length.
    EXPECT_FALSE(r->searchResult()->items());
    EXPECT_EQ(r->paginationOutput()->entriesPerPage(), 100);
}

TEST(FindingRecords, ItemFilterFactories)
{
    auto one = EFItemFilter::itemFilterWithName("PaymentMethod", "PayPal");
    EXPECT_EQ(one->name(), "PaymentMethod");
    ASSERT_TRUE(one->values());
    EXPECT_EQ(one->values()->items(), QList<QVariant>{"PayPal"});
    // The parameter pair is optional and stays null, not merely empty, until it is set.
    EXPECT_TRUE(one->paramName().isNull());
    EXPECT_TRUE(one->paramValue().isNull());

    QStringList sellers{"a", "b"};
    auto many = EFItemFilter::itemFilterWithName("Seller", sellers);
    sellers << "c"; // the filter holds a copy
    EXPECT_EQ(many->values()->items(), (QList<QVariant>{"a", "b"}));
}

TEST(FindingRecords, CategoryHistogramFlattening)
{
    // Each row: the tree, then the flat order expected.
    auto leaf = histogram("X");
    // A histogram's own flat list starts with itself, so a leaf yields one entry.
    EXPECT_EQ(ids(leaf->allHistogramsDeep()), QStringList{"X"});

    // A container whose list was never created and one whose list is empty must both flatten to
    // nothing.
    auto empty = EFCategoryHistogramContainer::categoryHistogramContainer();
    EXPECT_TRUE(empty->allHistogramsDeep().isEmpty());
    empty->setCategoryHistograms(std::make_shared<MVArray>());
    EXPECT_TRUE(empty->allHistogramsDeep().isEmpty());

    // The tree built here has A and D at the top, B under A and C under B. Depth-first order gives
    // A, B, C, D, whereas going level by level would give A, D, B, C.
    auto a = histogram("A"), b = histogram("B"), c = histogram("C"), d = histogram("D");
    b->addChildCategoryHistogram(c);
    a->addChildCategoryHistogram(b);
    auto container = EFCategoryHistogramContainer::categoryHistogramContainer();
    container->addCategoryHistogram(a);
    container->addCategoryHistogram(d);
    const auto flat = container->allHistogramsDeep();
    EXPECT_EQ(ids(flat), (QStringList{"A", "B", "C", "D"}));
    // Compares pointers, so the flat list must hold the very record that was added, not an equal
    // copy.
    EXPECT_EQ(flat[2], c);

    // A histogram that occurs twice in the tree occurs twice in the list.
    d->addChildCategoryHistogram(c);
    // C now hangs under both B and D and is listed after each. Nothing removes repeats, so adding
    // up counts over this list would count C twice.
    EXPECT_EQ(ids(container->allHistogramsDeep()), (QStringList{"A", "B", "C", "D", "C"}));
}

TEST(FindingRecords, AddAspectToFront)
{
    auto container = EFAspectHistogramContainer::aspectHistogramContainer();
    auto x = aspect("X");
    // Inserting at the front also has to work when the container has no list yet.
    container->addAspectToFront(x);
    EXPECT_EQ(aspectNames(*container), QStringList{"X"});

    auto other = EFAspectHistogramContainer::aspectHistogramContainer();
    other->addAspect(aspect("P"));
    other->addAspect(aspect("Q"));
    other->addAspectToFront(x);
    // Each insertion goes ahead of the earlier ones: X lands before P and Q, then Y before X,
    // which gives Y, X, P, Q.
    other->addAspectToFront(aspect("Y"));
    EXPECT_EQ(aspectNames(*other), (QStringList{"Y", "X", "P", "Q"}));
    EXPECT_EQ(other->aspects()->objectAt<EFAspect>(1), x);

    EXPECT_THROW(other->addAspectToFront(nullptr), qv::AssertionFailure);
}
