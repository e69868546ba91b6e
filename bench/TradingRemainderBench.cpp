// Reading a GetCategoryFeatures answer of several thousand categories into
// the remainder records, beside a bare libxml2 pass over the same bytes.
#include <bench/BareLibxml2Pass.h>
#include <trading-records/schema/EBayRemainderRecords.h>

#include <benchmark/benchmark.h>

namespace {

// Measures reading a generated GetCategoryFeatures answer into records, against a plain libxml2
// pass over the same bytes, and the writing of a matching request. category() makes one entry,
// makeAnswer() adds the header and the closing sections, and answer() keeps the result, so both
// readers get identical input. This constant sets how many categories are generated and how many
// the reader must find, so changing it keeps the two in step.
constexpr int kCategories = 5000;

// Most of the text is fixed; the ID, the best-offer flag and the phone count vary with n. The
// repeated ListingDuration, Condition and PaymentMethod elements make the reader collect several
// values per category, and some of them carry attributes.
QByteArray category(int n)
{
    const QByteArray id = QByteArray::number(20000 + n);
    return "<Category><CategoryID>" + id +
           "</CategoryID><ListingDuration type=\"Chinese\">1</ListingDuration>"
           "<ListingDuration type=\"FixedPriceItem\">2</ListingDuration><ListingDuration "
           "type=\"LeadGeneration\">3"
           "</ListingDuration><ShippingTermsRequired>true</ShippingTermsRequired><BestOfferEnabled>" +
           QByteArray(n % 3 ? "true" : "false") +
           "</BestOfferEnabled><ReturnPolicyEnabled>true</ReturnPolicyEnabled><HandlingTimeEnabled>true"
           "</HandlingTimeEnabled><eBayMotorsProAdFormatEnabled>Disabled</eBayMotorsProAdFormatEnabled>"
           "<eBayMotorsProPhoneCount>" +
           QByteArray::number(n % 3) +
           "</eBayMotorsProPhoneCount><LocalMarketAdFormatEnabled>Enabled</LocalMarketAdFormatEnabled>"
           "<ConditionEnabled>Required</ConditionEnabled><ConditionValues><Condition><ID>1000</ID>"
           "<DisplayName>New</DisplayName></Condition><Condition><ID>3000</ID><DisplayName>Used</DisplayName>"
           "</Condition></ConditionValues><PaymentMethod>PayPal</"
           "PaymentMethod><PaymentMethod>MoneyXferAccepted"
           "</PaymentMethod><MaxFlatShippingCost currencyID=\"EUR\">25.00</MaxFlatShippingCost>"
           "<EANEnabled>Enabled</EANEnabled><KTypeSupported>false</KTypeSupported><VariationsEnabled>true"
           "</VariationsEnabled><DomesticReturnsAcceptedValues><DomesticReturnsAccepted>ReturnsAccepted"
           "</DomesticReturnsAccepted><DomesticReturnsAccepted>ReturnsNotAccepted</DomesticReturnsAccepted>"
           "</DomesticReturnsAcceptedValues></Category>";
}

QByteArray makeAnswer(int categories)
{
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<GetCategoryFeaturesResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
        "<Timestamp>2026-03-01T10:00:00.000Z</Timestamp><Ack>Success</Ack><Version>1193</Version>"
        "<CategoryVersion>112</CategoryVersion><UpdateTime>2025-11-20T08:00:00.000Z</UpdateTime>";
    // Only a size hint to avoid repeated regrowth: 5000 categories reserve 7.5 million bytes.
    // Longer output would still fit, as the array grows when needed.
    out.reserve(categories * 1500);
    for (int i = 0; i < categories; ++i)
        out += category(i);
    // These sections reuse element names from the categories with other content, such as an empty
    // BestOfferEnabled. They add no Category element, so the expected count stays equal to the
    // number generated.
    out +=
        "<SiteDefaults><ListingDuration type=\"Chinese\">1</ListingDuration><ShippingTermsRequired>true"
        "</ShippingTermsRequired><MinimumReservePrice>0.99</MinimumReservePrice></SiteDefaults>"
        "<FeatureDefinitions><ListingDurations version=\"3\"><ListingDuration durationSetID=\"1\">"
        "<Duration>Days_1</Duration><Duration>Days_3</Duration><Duration>Days_7</Duration></ListingDuration>"
        "</ListingDurations><ShippingTermsRequired/><BestOfferEnabled/></FeatureDefinitions>";
    return out + "</GetCategoryFeaturesResponse>";
}

const QByteArray& answer()
{
    static const QByteArray a = makeAnswer(kCategories);
    return a;
}

void BM_ReadGetCategoryFeaturesAnswer(benchmark::State& state)
{
    // Fetching the data before the loop keeps its generation out of the timing.
    const QByteArray& data = answer();
    for (auto _ : state) {
        auto r = EBayGetCategoryFeaturesResponseType::requestWithXMLData(data);
        // The count is checked on every pass, so a partly read answer ends the run as an error
        // instead of showing up as a fast result.
        if (!r || !r->categorys() || r->categorys()->count() != kCategories) {
            state.SkipWithError("answer not read");
            // SkipWithError does not leave the loop body by itself; without the break, the code
            // below would go on with a bad result.
            break;
        }
        benchmark::DoNotOptimize(r);
        // Freeing the records is not part of reading them.
        state.PauseTiming();
        // Must happen while the clock is stopped. Left to the end of the scope, the release would
        // fall after ResumeTiming and be counted.
        r.reset();
        state.ResumeTiming();
    }
    // Iterations times answer size gives a bytes-per-second rate, worked out the same way in the
    // libxml2 benchmark so the two can be compared.
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
    state.counters["categories"] = kCategories;
    state.counters["MB"] = double(data.size()) / 1e6;
}
BENCHMARK(BM_ReadGetCategoryFeaturesAnswer)->Unit(benchmark::kMillisecond);

// Gives the cost of parsing alone; the gap between this rate and the record reader's is what
// building the records adds.
void BM_BareLibxml2PassGetCategoryFeatures(benchmark::State& state)
{
    const QByteArray& data = answer();
    for (auto _ : state)
        if (!bench::bareLibxml2Pass(data))
            state.SkipWithError("parse failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(BM_BareLibxml2PassGetCategoryFeatures)->Unit(benchmark::kMillisecond);

void BM_WriteGetCategoryFeaturesRequest(benchmark::State& state)
{
    // The request is filled once before the loop, so the figure covers turning it into XML and not
    // setting its fields.
    auto request = EBayGetCategoryFeaturesRequestType::getCategoryFeaturesRequestType();
    request->setCategoryID("20625");
    request->setViewAllNodes(true);
    request->addDetailLevel("ReturnAll");
    for (const char* id : {"ListingDurations", "BestOfferEnabled", "ConditionValues", "PaymentMethods"})
        request->addFeatureID(id);
    for (auto _ : state) {
        QString xml = request->xmlRequest();
        benchmark::DoNotOptimize(xml);
    }
}
BENCHMARK(BM_WriteGetCategoryFeaturesRequest)->Unit(benchmark::kMicrosecond);

} // namespace
