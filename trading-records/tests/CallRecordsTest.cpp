/*
 * Compares the XML of call requests with exact text and drives the paging objects through rounds
 * of request and answer. Small helpers build answers that carry little more than page totals, and
 * the text expected for a list that is asked for or excluded. A paging object holds the current
 * page: its request is read, the answer goes to advanceAfterResponse, and true means another round
 * is due. The remaining tests check what response records work out for themselves, namely which
 * errors to report and which offer is highest.
 */
#include <trading-records/EBayMyeBayPaging.h>
#include <trading-records/schema/EBayRecords.h>

#include <gtest/gtest.h>

namespace {

// Whole-request comparisons begin with this line, so its single quotes and the newline at its end
// count as part of the expected bytes.
const char* kHead = "<?xml version='1.0' encoding='utf-8'?>\n";

// Just the page total is filled in and no items are added, since the total is enough for the
// paging to decide whether to go on.
std::shared_ptr<EBayPaginatedItemArrayType> itemList(qint64 pages)
{
    auto list = EBayPaginatedItemArrayType::paginatedItemArrayType();
    auto result = EBayPaginationResultType::paginationResultType();
    result->setTotalNumberOfPages(pages);
    list->setPaginationResult(result);
    return list;
}

// The won list has a different type from the other four, so it is built by hand here. Two separate
// totals let a test make the won list longer or shorter than the rest.
std::shared_ptr<EBayGetMyeBayBuyingResponseType> buyingAnswer(qint64 wonPages, qint64 otherPages)
{
    auto r = EBayGetMyeBayBuyingResponseType::getMyeBayBuyingResponseType();
    auto won = EBayPaginatedOrderTransactionArrayType::paginatedOrderTransactionArrayType();
    auto result = EBayPaginationResultType::paginationResultType();
    result->setTotalNumberOfPages(wonPages);
    won->setPaginationResult(result);
    r->setWonList(won);
    r->setLostList(itemList(otherPages));
    r->setWatchList(itemList(otherPages));
    r->setBidList(itemList(otherPages));
    r->setBestOfferList(itemList(otherPages));
    return r;
}

// Expected text of a list that is asked for. With ended set it is sorted by EndTimeDescending and
// limited to 60 days; otherwise it is sorted by EndTime and has no duration. The layout must match
// what customizationTypeWithDuration writes, down to the newlines.
std::string customization(const char* name, qint64 page, bool ended)
{
    std::string s = std::string("<") + name + ">\n<Include>1</Include>\n";
    s += ended ? "<Sort>EndTimeDescending</Sort>\n<DurationInDays>60</DurationInDays>\n" : "<Sort>EndTime</Sort>\n";
    s += "<Pagination>\n<EntriesPerPage>100</EntriesPerPage>\n<PageNumber>" + std::to_string(page) +
         "</PageNumber>\n</Pagination>\n";
    return s + "</" + name + ">\n";
}

// Expected text of a list that is switched off. The explicit 0 matters, because an empty element
// would not exclude anything.
std::string excluded(const char* name)
{
    return std::string("<") + name + ">\n<Include>0</Include>\n</" + name + ">\n";
}

} // namespace

TEST(CallRecords, GetMyeBayBuyingFirstPageByteForByte)
{
    // The constructor argument ends up as WarningLevel, the first element inside the request.
    EBayGetMyeBayBuyingPaging paging("High");
    const auto request = paging.requestForCurrentPage();
    // The order of the pieces is part of the check: the running lists, then the ended ones, then
    // four exclusions and finally the detail level. Moving a field in the record breaks this
    // comparison even if the content stays the same.
    const std::string expected = std::string(kHead) +
        "<GetMyeBayBuyingRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
        "<WarningLevel>High</WarningLevel>\n" +
        customization("WatchList", 1, false) + customization("BidList", 1, false) +
        customization("BestOfferList", 1, false) + customization("WonList", 1, true) +
        customization("LostList", 1, true) + excluded("FavoriteSellers") + excluded("SecondChanceOffer") +
        excluded("DeletedFromWonList") + excluded("DeletedFromLostList") +
        "<DetailLevel>ReturnAll</DetailLevel>\n"
        "</GetMyeBayBuyingRequest>\n";
    EXPECT_EQ(request->xmlRequest().toStdString(), expected);
    // All lists with one page: one call.
    EXPECT_FALSE(paging.advanceAfterResponse(*buyingAnswer(1, 1)));

    EBayGetMyeBayBuyingPaging quiet;
    // Without an argument the element has to be missing entirely, not present and empty.
    EXPECT_EQ(quiet.requestForCurrentPage()->xmlRequest().indexOf("WarningLevel"), -1);
}

// Only the won list has more than one page. The others are used up after the first call and must
// be excluded from then on, so their first page is not fetched again.
TEST(CallRecords, GetMyeBayBuyingWonListOfThreePages)
{
    EBayGetMyeBayBuyingPaging paging;
    QStringList requests;
    requests << paging.requestForCurrentPage()->xmlRequest();
    ASSERT_TRUE(paging.advanceAfterResponse(*buyingAnswer(3, 1)));
    requests << paging.requestForCurrentPage()->xmlRequest();
    ASSERT_TRUE(paging.advanceAfterResponse(*buyingAnswer(3, 1)));
    requests << paging.requestForCurrentPage()->xmlRequest();
    // The answer still reports three pages, and page 3 has just been asked for, so there is
    // nothing left to fetch.
    EXPECT_FALSE(paging.advanceAfterResponse(*buyingAnswer(3, 1)));
    ASSERT_EQ(requests.size(), 3);
    // Pages count from 1 and the list from 0, so page 2 is requests[1]. Page 1 is left out because
    // all lists are still included there.
    for (qint64 page : {2, 3}) {
        const std::string text = requests[page - 1].toStdString();
        EXPECT_NE(text.find(customization("WonList", page, true)), std::string::npos) << text;
        for (const char* list : {"LostList", "WatchList", "BidList", "BestOfferList"})
            EXPECT_NE(text.find(excluded(list)), std::string::npos) << list << " on page " << page;
    }
}

// The longest list decides how many rounds there are. With 2 won pages and 3 for the others, page
// 2 asks for both kinds, and page 3 drops the won list while the rest carry on.
TEST(CallRecords, GetMyeBayBuyingKeepsAskingWhileAnyListHasPages)
{
    EBayGetMyeBayBuyingPaging paging;
    paging.requestForCurrentPage();
    ASSERT_TRUE(paging.advanceAfterResponse(*buyingAnswer(2, 3)));
    const std::string page2 = paging.requestForCurrentPage()->xmlRequest().toStdString();
    EXPECT_NE(page2.find(customization("WonList", 2, true)), std::string::npos);
    EXPECT_NE(page2.find(customization("WatchList", 2, false)), std::string::npos);
    ASSERT_TRUE(paging.advanceAfterResponse(*buyingAnswer(2, 3)));
    const std::string page3 = paging.requestForCurrentPage()->xmlRequest().toStdString();
    EXPECT_NE(page3.find(excluded("WonList")), std::string::npos);
    EXPECT_NE(page3.find(customization("LostList", 3, true)), std::string::npos);
    EXPECT_FALSE(paging.advanceAfterResponse(*buyingAnswer(2, 3)));
    // An answer without lists ends the paging.
    EBayGetMyeBayBuyingPaging empty;
    // A missing list counts as having no further pages, so an answer without any must end the loop
    // rather than crash or repeat.
    EXPECT_FALSE(empty.advanceAfterResponse(*EBayGetMyeBayBuyingResponseType::getMyeBayBuyingResponseType()));
}

// The running lists carry no Sort here, so customization() with ended false does not fit them and
// their text is spelled out. The sold list does follow the ended form.
TEST(CallRecords, GetMyeBaySellingRunningListsGoOutWithoutSort)
{
    EBayGetMyeBaySellingPaging paging;
    const std::string text = paging.requestForCurrentPage()->xmlRequest().toStdString();
    EXPECT_NE(text.find("<ScheduledList>\n<Include>1</Include>\n<Pagination>"), std::string::npos) << text;
    EXPECT_NE(text.find(customization("SoldList", 1, true)), std::string::npos);
    EXPECT_NE(text.find(excluded("SellingSummary")), std::string::npos);
    auto answer = EBayGetMyeBaySellingResponseType::getMyeBaySellingResponseType();
    // Only the active list is in the answer. The sold list, being absent, counts as finished and
    // is excluded on page 2.
    answer->setActiveList(itemList(2));
    ASSERT_TRUE(paging.advanceAfterResponse(*answer));
    const std::string page2 = paging.requestForCurrentPage()->xmlRequest().toStdString();
    EXPECT_NE(page2.find(excluded("SoldList")), std::string::npos);
    EXPECT_NE(page2.find("<ActiveList>\n<Include>1</Include>\n<Pagination>\n<EntriesPerPage>100</EntriesPerPage>\n"
                         "<PageNumber>2</PageNumber>"),
              std::string::npos);
    // The same answer serves both rounds: with 2 pages it allows the step from page 1 to 2 and
    // refuses the next.
    EXPECT_FALSE(paging.advanceAfterResponse(*answer));
}

TEST(CallRecords, GetBestOffersPaging)
{
    // Builds an answer with a page total and one entry per role, so a test controls both when
    // paging ends and which entries should be kept.
    auto answer = [](qint64 pages, const QStringList& roles) {
        auto r = EBayGetBestOffersResponseType::getBestOffersResponseType();
        auto result = EBayPaginationResultType::paginationResultType();
        result->setTotalNumberOfPages(pages);
        r->setPaginationResult(result);
        auto array = EBayItemBestOffersArrayType::itemBestOffersArrayType();
        for (const QString& role : roles) {
            auto entry = EBayItemBestOffersType::itemBestOffersType();
            entry->setRole(role);
            array->addItemBestOffers(entry);
        }
        r->setItemBestOffersArray(array);
        return r;
    };
    EBayGetBestOffersPaging paging;
    QList<qint64> pages;
    // The page is noted before the answer moves it on, which gives 1, 2, 3 for a total of 3. The
    // limit of 10 ends the loop if paging never stops, so a fault shows as a failed comparison
    // instead of a hang.
    do {
        pages << paging.request()->pagination()->pageNumber();
        EXPECT_EQ(paging.request()->pagination()->entriesPerPage(), 100);
    } while (paging.advanceAfterResponse(*answer(3, {"Seller", "Buyer"})) && pages.size() < 10);
    EXPECT_EQ(pages, (QList<qint64>{1, 2, 3}));
    // Each of the three answers holds one seller and one buyer entry. Of the six, the three seller
    // entries are kept, so entries add up across pages.
    EXPECT_EQ(paging.collected().size(), 3) << "only the seller's entries";

    EBayGetBestOffersPaging single;
    EXPECT_FALSE(single.advanceAfterResponse(*answer(1, {})));
    // The text is taken after the refused step and still says page 1: a false result leaves the
    // request on the last page asked for.
    EXPECT_EQ(single.request()->xmlRequest().toStdString(),
              std::string(kHead) + "<GetBestOffersRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
              "<Pagination>\n<EntriesPerPage>100</EntriesPerPage>\n<PageNumber>1</PageNumber>\n</Pagination>\n"
              "<DetailLevel>ReturnAll</DetailLevel>\n</GetBestOffersRequest>\n");
}

TEST(CallRecords, WatchListRequestsByteForByte)
{
    // Each added ID becomes its own ItemID element directly under the request, in the order added
    // and without a wrapper.
    auto remove = EBayRemoveFromWatchListRequestType::removeFromWatchListRequestType();
    remove->addItemID("110001");
    remove->addItemID("110002");
    EXPECT_EQ(remove->xmlRequest().toStdString(),
              std::string(kHead) + "<RemoveFromWatchListRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
              "<ItemID>110001</ItemID>\n<ItemID>110002</ItemID>\n</RemoveFromWatchListRequest>\n");
    // List fields have plural names but are written under singular element names, and this map
    // makes the link. It also covers lists that were never filled, such as variationKeys, which do
    // not appear in the text above.
    const auto names = remove->specialXMLNames();
    EXPECT_EQ(names.value("itemIDs"), "ItemID");
    EXPECT_EQ(names.value("variationKeys"), "VariationKey");
    EXPECT_EQ(names.value("detailLevels"), "DetailLevel");
    EXPECT_EQ(names.value("outputSelectors"), "OutputSelector");

    auto add = EBayAddToWatchListRequestType::addToWatchListRequestType();
    add->addItemID("7");
    EXPECT_EQ(add->xmlRequest().toStdString(),
              std::string(kHead) + "<AddToWatchListRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
              "<ItemID>7</ItemID>\n</AddToWatchListRequest>\n");
}

TEST(CallRecords, PlaceOfferRequests)
{
    // The factory sets the action and a quantity of 1. The amount is kept as a number and also as
    // text with two decimals, so 12.5 becomes "12.50".
    auto offer = EBayOfferType::bidOffer("110", "USD", 12.5);
    EXPECT_EQ(offer->action(), "Bid");
    EXPECT_EQ(offer->quantity(), 1);
    ASSERT_TRUE(offer->maxBid());
    EXPECT_DOUBLE_EQ(offer->maxBid()->contents(), 12.5);
    EXPECT_EQ(offer->maxBid()->stringContents().value_or(""), "12.50");

    auto tracking = EBayAffiliateTrackingDetailsType::affiliateTrackingDetailsType();
    tracking->setTrackingID("5338");
    tracking->setTrackingPartnerCode("9");
    tracking->setApplicationDeviceType("Wireless");
    auto request = EBayPlaceOfferRequestType::placeOfferRequestType();
    request->setEndUserIP("192.0.0.1");
    request->setOffer(offer);
    request->setItemID("110");
    request->setAffiliateTrackingDetails(tracking);
    // Elements follow the record's order, so Quantity closes the offer. The space in the MaxBid
    // tag belongs to the exact text, and the currency goes out as an element of the offer.
    const std::string expected = std::string(kHead) +
        "<PlaceOfferRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">\n"
        "<EndUserIP>192.0.0.1</EndUserIP>\n"
        "<Offer>\n<Action>Bid</Action>\n<Currency>USD</Currency>\n<ItemID>110</ItemID>\n"
        "<MaxBid >12.50</MaxBid>\n<Quantity>1</Quantity>\n</Offer>\n"
        "<ItemID>110</ItemID>\n"
        "<AffiliateTrackingDetails>\n<TrackingID>5338</TrackingID>\n<TrackingPartnerCode>9</TrackingPartnerCode>\n"
        "<ApplicationDeviceType>Wireless</ApplicationDeviceType>\n</AffiliateTrackingDetails>\n"
        "</PlaceOfferRequest>\n";
    EXPECT_EQ(request->xmlRequest().toStdString(), expected);

    // A chosen variation: its specifics in order and its price as the bid.
    const QVariantList specifics{QVariantMap{{"name", "Color"}, {"values", QStringList{"Red", "Blue"}}}};
    // The request text is built anew on each call, so fields set after the first comparison show
    // up in the second.
    request->setVariationSpecifics(EBayNameValueListArrayType::variationSpecificsWithSpecifics(specifics));
    // The request holds the same offer object, not a copy, so changing the bid here changes what
    // the request writes.
    offer->setMaxBidValue(7);
    const std::string withVariation = request->xmlRequest().toStdString();
    EXPECT_NE(withVariation.find("<MaxBid >7.00</MaxBid>"), std::string::npos);
    EXPECT_NE(withVariation.find("<VariationSpecifics>\n<NameValueList>\n<Name>Color</Name>\n<Value>Red</Value>\n"
                                 "<Value>Blue</Value>\n</NameValueList>\n</VariationSpecifics>\n"),
              std::string::npos)
        << withVariation;

    // A purchase carries its price in the bid field too. Rounding to two decimals turns 19.999
    // into "20.00".
    auto buy = EBayOfferType::purchaseOffer("111", 3, "EUR", 19.999);
    EXPECT_EQ(buy->action(), "Purchase");
    EXPECT_EQ(buy->quantity(), 3);
    EXPECT_EQ(buy->maxBid()->stringContents().value_or(""), "20.00");
}

TEST(CallRecords, AddToWatchListErrorFilter)
{
    // Makes an answer from an ack and pairs of error code and severity, so each case below fits on
    // one line.
    auto answer = [](const char* ack, std::initializer_list<std::pair<const char*, const char*>> errors) {
        auto r = EBayAddToWatchListResponseType::addToWatchListResponseType();
        r->setAck(ack);
        for (const auto& [code, severity] : errors) {
            auto e = EBayErrorType::errorType();
            e->setErrorCode(code);
            e->setSeverityCode(severity);
            r->addErrors(e);
        }
        return r;
    };
    EXPECT_TRUE(answer("Failure", {{"21003", "Error"}})->watchListErrors().isEmpty());
    // All three codes are filtered out even under a Failure ack, so the caller sees an empty list.
    EXPECT_TRUE(answer("Failure", {{"21000", "Error"}, {"20819", "Error"}, {"21003", "Error"}})->watchListErrors().isEmpty());
    // With a Success ack nothing is reported, even for a code that is not among the filtered ones.
    EXPECT_TRUE(answer("Success", {{"1", "Error"}})->watchListErrors().isEmpty());

    // 21003 is dropped as a warning too, while 20821 stays and is raised from Warning to Error.
    const auto warned = answer("Warning", {{"20821", "Warning"}, {"21003", "Warning"}})->watchListErrors();
    ASSERT_EQ(warned.size(), 1);
    EXPECT_EQ(warned[0]->errorCode(), "20821");
    EXPECT_EQ(warned[0]->severityCode(), "Error");

    // Code 37 keeps its Warning severity, so raising is not applied to every error that survives
    // the filter.
    const auto other = answer("Failure", {{"21003", "Error"}, {"37", "Warning"}})->watchListErrors();
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0]->severityCode(), "Warning");
}

// The 30.00 bid is anonymised and does not count. For "me" the higher MyMaxBid of 20.00 replaces
// the MaxBid of 10.00, which ties with "other" at 20.00, and the earlier entry wins.
TEST(CallRecords, GetAllBiddersHighestOffer)
{
    auto r = EBayGetAllBiddersResponseType::requestWithXMLData(
        "<?xml version=\"1.0\"?><GetAllBiddersResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack><BidArray>"
        "<Offer><MaxBid currencyID=\"USD\">30.00</MaxBid><User><UserID>***</UserID><UserAnonymized>true</UserAnonymized></User></Offer>"
        "<Offer><MaxBid currencyID=\"USD\">10.00</MaxBid><MyMaxBid currencyID=\"USD\">20.00</MyMaxBid><User><UserID>me</UserID></User></Offer>"
        "<Offer><MaxBid currencyID=\"USD\">20.00</MaxBid><User><UserID>other</UserID></User></Offer>"
        "<Offer><MaxBid currencyID=\"USD\">5.00</MaxBid><User><UserID>low</UserID></User></Offer>"
        "</BidArray></GetAllBiddersResponse>");
    ASSERT_TRUE(r);
    double value = 0;
    auto best = r->highestOffer(&value);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->user()->userID(), "me") << "the first one on ties, anonymised bidders skipped";
    EXPECT_DOUBLE_EQ(value, 20);
    // With no offers the result is null and the out value is reset to 0, overwriting the 20 left
    // by the call before.
    EXPECT_FALSE(EBayGetAllBiddersResponseType::getAllBiddersResponseType()->highestOffer(&value));
    EXPECT_EQ(value, 0);
}
