// Reading a GetMyeBayBuying answer of several thousand listings into the
// Trading records, and writing a page request.
#include <trading-records/EBayMyeBayPaging.h>
#include <trading-records/schema/EBayRecords.h>

#include "AnswerBench.h"
#include "BenchAnswers.h"

#include <benchmark/benchmark.h>

namespace {

// Builds a synthetic GetMyeBayBuying answer of five lists for timing how it is read into records,
// and also times the writing of a page request. listing() makes one item, list() wraps a run of
// them, makeAnswer() joins the lists under one response element, and benchGetMyeBayBuyingAnswer()
// keeps the bytes for the whole run. The macro on the last line is handed answer() for the input
// and read() for parsing and checking. The list size and the total are written out by hand in
// several places, so they must change together.
QByteArray listing(qint64 n)
{
    const QByteArray id = QByteArray::number(110000000000LL + n);
    // Prices cycle from 10.50 to 99.50: listing 95 gives 10 + 5, so 15.50.
    const QByteArray price = QByteArray::number(10 + n % 90) + ".50";
    return "<Item><BuyItNowPrice currencyID=\"USD\">49.99</BuyItNowPrice><ItemID>" + id +
           "</ItemID><ListingDetails><StartTime>2026-12-11T18:00:00.000Z</StartTime>"
           "<EndTime>2026-12-21T18:00:00.000Z</EndTime><ViewItemURL>https://www.example.com/itm/" + id +
           "</ViewItemURL><ConvertedBuyItNowPrice currencyID=\"USD\">49.99</ConvertedBuyItNowPrice></ListingDetails>"
           "<ListingType>Chinese</ListingType><Seller><UserID>seller_" + QByteArray::number(n % 50) +
           "</UserID><FeedbackScore>1520</FeedbackScore><PositiveFeedbackPercent>99.6</PositiveFeedbackPercent>"
           "</Seller><SellingStatus><BidCount>" + QByteArray::number(n % 17) +
           "</BidCount><ConvertedCurrentPrice currencyID=\"USD\">" + price +
           "</ConvertedCurrentPrice><CurrentPrice currencyID=\"USD\">" + price +
           "</CurrentPrice><ReserveMet>true</ReserveMet><HighBidder><UserID>b***r</UserID></HighBidder></SellingStatus>"
           "<ShippingDetails><ShippingServiceOptions><ShippingService>USPSPriority</ShippingService>"
           "<ShippingServiceCost currencyID=\"USD\">5.95</ShippingServiceCost></ShippingServiceOptions>"
           "<ShippingType>Flat</ShippingType></ShippingDetails><Site>US</Site><TimeLeft>P2DT20H40M</TimeLeft>"
           "<Title>Hand-thrown stoneware mug &amp; saucer no. " + QByteArray::number(n) +
           "</Title><WatchCount>8</WatchCount><PictureDetails><GalleryURL>https://i.example.com/g/" + id +
           ".jpg</GalleryURL><PictureURL>https://i.example.com/p/" + id + "_1.jpg</PictureURL>"
           "<PictureURL>https://i.example.com/p/" + id + "_2.jpg</PictureURL></PictureDetails>"
           "<PaymentMethods>PayPal</PaymentMethods><eBayNotes>note</eBayNotes></Item>";
}

QByteArray list(const char* name, qint64 first, qint64 count)
{
    // The name goes into both the opening and the closing tag, so it must be a valid XML element
    // name.
    QByteArray out = QByteArray("<") + name + "><ItemArray>";
    for (qint64 i = first; i < first + count; ++i)
        out += listing(i);
    return out + "</ItemArray><PaginationResult><TotalNumberOfPages>1</TotalNumberOfPages><TotalNumberOfEntries>" +
           QByteArray::number(count) + "</TotalNumberOfEntries></PaginationResult></" + name + ">";
}

QByteArray makeAnswer(qint64 perList)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<GetMyeBayBuyingResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                     "<Timestamp>2026-12-18T21:20:00.000Z</Timestamp><Ack>Success</Ack><Version>1131</Version>";
    // Each list starts where the one before ended, so no item ID repeats. With perList 1000, bids
    // take numbers 1000 to 1999, won items 3000 to 3999 and lost items 4000 to 4999.
    out += list("WatchList", 0, perList);
    out += list("BidList", perList, perList);
    out += list("BestOfferList", 2 * perList, perList);
    out += "<WonList><OrderTransactionArray>";
    // Won listings sit inside a transaction with a buyer and a quantity, not directly in an
    // ItemArray, so list() cannot produce them.
    for (qint64 i = 3 * perList; i < 4 * perList; ++i)
        out += "<OrderTransaction><Transaction><Buyer><UserID>me</UserID></Buyer>"
               "<CreatedDate>2026-12-01T12:00:00.000Z</CreatedDate>" + listing(i) +
               "<QuantityPurchased>1</QuantityPurchased><TransactionID>" + QByteArray::number(900000000000LL + i) +
               "</TransactionID></Transaction></OrderTransaction>";
    out += "</OrderTransactionArray><PaginationResult><TotalNumberOfPages>1</TotalNumberOfPages></PaginationResult></WonList>";
    out += list("LostList", 4 * perList, perList);
    return out + "</GetMyeBayBuyingResponse>";
}

const QByteArray& answer()
{
    return benchGetMyeBayBuyingAnswer();
}

} // namespace

const QByteArray& benchGetMyeBayBuyingAnswer()
{
    // Built on the first call and kept until exit, so the returned reference stays valid and later
    // calls cost nothing. The 1000 is per list and must match the count read() expects.
    static const QByteArray a = makeAnswer(1000); // 5000 listings
    return a;
}

namespace {

MVGeneratedObjectPtr read(const QByteArray& data)
{
    auto r = EBayGetMyeBayBuyingResponseType::requestWithXMLData(data);
    // The watch list stands for the whole answer here; the other four lists are not counted. A
    // null result reports a failed read.
    if (!r || !r->watchList() || r->watchList()->itemArray()->items()->count() != 1000)
        return nullptr;
    return r;
}

void BM_WriteGetMyeBayBuyingPage(benchmark::State& state)
{
    // The paging object is made once, outside the timed loop, while fetching the request and
    // turning it into XML are both timed.
    EBayGetMyeBayBuyingPaging paging;
    for (auto _ : state) {
        const QString text = paging.requestForCurrentPage()->xmlRequest();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_WriteGetMyeBayBuyingPage);

} // namespace

// 5000 is five lists of 1000, the total that makeAnswer(1000) writes.
QV_ANSWER_BENCH("GetMyeBayBuying", answer, 5000, read)
