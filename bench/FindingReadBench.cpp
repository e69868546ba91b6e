// A findItemsAdvanced answer of 5000 items, read into the Finding records.
#include <xml-services/schema/Finding.h>

#include "AnswerBench.h"

namespace {

// Generates one large service answer in memory, parses it into records and passes both steps to
// the benchmark macro. The text is built once and kept, so later uses read the same bytes. Parsing
// counts as successful only when the search result holds exactly 5000 items; anything else gives
// null. That number appears in the generator call, in the check and in the macro's arguments, so
// the three must change together.
QByteArray makeFindingAnswer(int items)
{
    QByteArray out;
    // The count attribute comes from the same argument that bounds the loop, so it agrees with the
    // number of item elements. The elements opened here are closed after the loop.
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
           "<findItemsAdvancedResponse xmlns=\"http://www.ebay.com/marketplace/search/v1/services\">"
           "<ack>Success</ack><version>1.13.0</version><timestamp>2026-12-18T21:15:30.412Z</timestamp>"
           "<searchResult count=\"" + QByteArray::number(items) + "\">";
    for (int i = 0; i < items; ++i) {
        // The LL suffix makes the sum 64-bit, as these ids do not fit in 32 bits. One id serves
        // the item and both of its URLs.
        const QByteArray id = QByteArray::number(285000000000LL + i);
        // The remainders vary the values in a repeatable way: item 100 gets seller0, a price of
        // 20.50 and 15 bids. The &amp; in the title gives the parser an entity to decode in each
        // item.
        out += "<item><itemId>" + id + "</itemId><title>LEGO Star Wars set &amp; minifigures no. " +
               QByteArray::number(i) + "</title><globalId>EBAY-US</globalId>"
               "<primaryCategory><categoryId>19006</categoryId><categoryName>LEGO Complete Sets</categoryName></primaryCategory>"
               "<galleryURL>https://thumbs.example.com/" + id + ".jpg</galleryURL>"
               "<viewItemURL>https://www.example.com/itm/" + id + "</viewItemURL>"
               "<paymentMethod>PayPal</paymentMethod><autoPay>true</autoPay><location>San Jose,CA,USA</location><country>US</country>"
               "<sellerInfo><sellerUserName>seller" + QByteArray::number(i % 50) + "</sellerUserName><feedbackScore>1523</feedbackScore>"
               "<positiveFeedbackPercent>99.8</positiveFeedbackPercent><topRatedSeller>true</topRatedSeller></sellerInfo>"
               "<shippingInfo><shippingServiceCost currencyId=\"USD\">4.99</shippingServiceCost><shippingType>Flat</shippingType>"
               "<shipToLocations>US</shipToLocations><handlingTime>1</handlingTime></shippingInfo>"
               "<sellingStatus><currentPrice currencyId=\"USD\">" + QByteArray::number(10 + i % 90) + ".50</currentPrice>"
               "<bidCount>" + QByteArray::number(i % 17) + "</bidCount><sellingState>Active</sellingState>"
               "<timeLeft>P3DT4H5M6S</timeLeft></sellingStatus>"
               "<listingInfo><bestOfferEnabled>false</bestOfferEnabled><buyItNowAvailable>false</buyItNowAvailable>"
               "<startTime>2026-12-11T10:00:00.000Z</startTime><endTime>2026-12-21T10:00:00.000Z</endTime>"
               "<listingType>Auction</listingType></listingInfo>"
               "<condition><conditionId>1000</conditionId><conditionDisplayName>New</conditionDisplayName></condition></item>";
    }
    out += "</searchResult><paginationOutput><pageNumber>1</pageNumber><totalPages>10</totalPages></paginationOutput>"
           "<aspectHistogramContainer><aspect name=\"Theme\"><valueHistogram valueName=\"Star Wars\"><count>198</count>"
           "</valueHistogram></aspect></aspectHistogramContainer>"
           "</findItemsAdvancedResponse></soapenv:Body></soapenv:Envelope>";
    return out;
}

const QByteArray& answer()
{
    static const QByteArray a = makeFindingAnswer(5000);
    return a;
}

MVGeneratedObjectPtr read(const QByteArray& data)
{
    auto r = EFFindItemsAdvancedResponse::requestWithSOAPData(data);
    // Each level is tested before the next is dereferenced, so an answer lacking a search result
    // or its items gives null.
    if (!r || !r->searchResult() || !r->searchResult()->items() || r->searchResult()->items()->count() != 5000)
        return nullptr;
    return r;
}

} // namespace

QV_ANSWER_BENCH("FindItemsAdvanced", answer, 5000, read)
