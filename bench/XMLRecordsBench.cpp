// The record machinery on its own schema: a search answer of 5000 items, and
// writing a 100-entry request.
#include <bench/BenchRecords.h>

#include "AnswerBench.h"

#include <benchmark/benchmark.h>

namespace {

// Exercises the record classes of the benchmark's own schema in both directions: reading a large
// SOAP search answer, and writing a request with many filters. makeAnswer() generates the
// envelope, answer() keeps one copy of it, and read() parses it and rejects a wrong item count;
// the macro on the last line takes these two functions. makeRequest() fills a request that the two
// write benchmarks serialise again and again, once as SOAP and once as plain XML. The item count
// of 5000 is repeated in answer(), read() and the macro, and the three must agree.
QByteArray makeAnswer(int items)
{
    QByteArray out;
    // Room for about 1300 bytes an item, 6.5 million for 5000, so that appending seldom has to
    // move the buffer. It is a hint, not a limit.
    out.reserve(items * 1300);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Header/><soapenv:Body>"
           "<findItemsAdvancedResponse xmlns=\"urn:quorvane:bench\"><ack>Success</ack><version>1.13.0</version>"
           "<timestamp>2024-05-01T12:34:56.000Z</timestamp><searchResult count=\"" +
           QByteArray::number(items) + "\">";
    for (int i = 0; i < items; ++i) {
        const QByteArray id = QByteArray::number(100000000000LL + i);
        // Prices and bid counts cycle with different periods: item 100 costs 20.50 (10 + 100 % 90)
        // and has 15 bids (100 % 17). The escaped ampersand in the title gives the parser an
        // entity to resolve in every item.
        out += "<item><itemId>" + id + "</itemId><title>Vintage brass desk lamp &amp; shade, working, no. " +
               QByteArray::number(i) +
               "</title><globalId>EBAY-US</globalId>"
               "<galleryURL>https://thumbs.example.com/pict/" + id + "_1.jpg</galleryURL>"
               "<viewItemURL>https://www.example.com/itm/Vintage-brass-desk-lamp/" + id + "</viewItemURL>"
               "<paymentMethod>PayPal</paymentMethod><paymentMethod>CreditCard</paymentMethod>"
               "<autoPay>true</autoPay><postalCode>10001</postalCode><location>New York,NY,USA</location><country>US</country>"
               "<shippingInfo><shippingServiceCost currencyId=\"USD\">4.99</shippingServiceCost><shippingType>Flat</shippingType>"
               "<shipToLocations>US</shipToLocations><shipToLocations>CA</shipToLocations></shippingInfo>"
               "<sellingStatus><currentPrice currencyId=\"USD\">" + QByteArray::number(10 + i % 90) + ".50</currentPrice>"
               "<convertedCurrentPrice currencyId=\"USD\">" + QByteArray::number(10 + i % 90) + ".50</convertedCurrentPrice>"
               "<bidCount>" + QByteArray::number(i % 17) + "</bidCount><sellingState>Active</sellingState>"
               "<timeLeft>P3DT4H5M6S</timeLeft></sellingStatus>"
               "<listingInfo><bestOfferEnabled>false</bestOfferEnabled><buyItNowAvailable>false</buyItNowAvailable>"
               "<startTime>2024-04-28T10:00:00.000Z</startTime><endTime>2024-05-05T10:00:00.000Z</endTime>"
               "<listingType>Auction</listingType><gift>false</gift></listingInfo>"
               "<isMultiVariationListing>false</isMultiVariationListing><topRatedListing>false</topRatedListing></item>";
    }
    // The totals describe this answer as page 1 of 10: for 5000 items, 5000 entries per page and
    // 50000 in all.
    out += "</searchResult><paginationOutput><pageNumber>1</pageNumber><entriesPerPage>" + QByteArray::number(items) +
           "</entriesPerPage><totalPages>10</totalPages><totalEntries>" + QByteArray::number(items * 10) +
           "</totalEntries></paginationOutput><itemSearchURL>https://www.example.com/sch/i.html?_nkw=lamp</itemSearchURL>"
           "</findItemsAdvancedResponse></soapenv:Body></soapenv:Envelope>";
    return out;
}

const QByteArray& answer()
{
    // Made on first use and then shared, so repeated calls return the same bytes without
    // generating them again.
    static const QByteArray a = makeAnswer(5000);
    return a;
}

MVGeneratedObjectPtr read(const QByteArray& data)
{
    auto r = BRFindItemsResponse::requestWithSOAPData(data);
    // The checks run from the outside in, so a missing level gives null before anything below it
    // is touched.
    if (!r || !r->searchResult() || !r->searchResult()->items() || r->searchResult()->items()->count() != 5000)
        return nullptr;
    return r;
}

// Every filter gets its own name and one value. The ampersand in the value cannot stand raw in XML
// text, so the writer has a character to escape in each entry.
std::shared_ptr<BRFindItemsRequest> makeRequest(int entries)
{
    auto request = BRFindItemsRequest::findItemsRequest();
    request->setKeywords("<![CDATA[brass lamp]]>");
    for (int i = 0; i < entries; ++i) {
        auto filter = BRItemFilter::itemFilter();
        filter->setName(QStringLiteral("Filter%1").arg(i));
        filter->addValue(QStringLiteral("Value & %1").arg(i));
        request->addItemFilter(filter);
    }
    return request;
}

void BM_WriteSoapRequest100Entries(benchmark::State& state)
{
    // Built outside the loop, so only the serialising is timed.
    auto request = makeRequest(100);
    for (auto _ : state) {
        QString xml = request->soapRequest();
        benchmark::DoNotOptimize(xml);
    }
}
BENCHMARK(BM_WriteSoapRequest100Entries)->Unit(benchmark::kMicrosecond);

void BM_WritePlainRequest100Entries(benchmark::State& state)
{
    auto request = makeRequest(100);
    for (auto _ : state) {
        // The conversion to UTF-8 is timed here but not in the SOAP benchmark, so the difference
        // between the two figures is not the envelope alone.
        QByteArray xml = request->xmlRequest().toUtf8();
        benchmark::DoNotOptimize(xml);
    }
}
BENCHMARK(BM_WritePlainRequest100Entries)->Unit(benchmark::kMicrosecond);

} // namespace

// The 5000 is the number of items in the answer, the same count that read() insists on.
QV_ANSWER_BENCH("RecordMachinery", answer, 5000, read)
