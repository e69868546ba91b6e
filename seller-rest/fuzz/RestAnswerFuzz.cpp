// Answers of the seller REST services, decoded into the result type an
// endpoint names: the first byte picks the client and the type, the rest is
// the answer's body. Whatever decodes is serialised again.
#include <seller-rest/framework/ERAC.h>
#include <seller-rest/framework/ERMA.h>
#include <seller-rest/framework/ERNG.h>
#include <testing/fuzz/FuzzSupport.h>

#include <iterator>

namespace {

// The endpoints' result types, and the framework's own.
const char* const kAccountTypes[] = {
    "ERACFulfillmentPolicy", "ERACFulfillmentPolicyResponse", "ERACKycResponse", "ERACPaymentPolicy",
    "ERACPaymentPolicyResponse", "ERACPaymentsProgramOnboardingResponse", "ERACPaymentsProgramResponse",
    "ERACPrograms", "ERACRateTableResponse", "ERACReturnPolicy", "ERACReturnPolicyResponse", "ERACSalesTax",
    "ERACSalesTaxes", "ERACSellingPrivileges", "ERACSetFulfillmentPolicyResponse", "ERACSetPaymentPolicyResponse",
    "ERACSetReturnPolicyResponse", "NSObject*", "NSString*", "NSNumber*", "NSDate*",
    "NSArray<ERACSalesTax>*", "NSDictionary<NSString, NSNumber>*",
};
const char* const kMarketingTypes[] = {
    "ERMAAd", "ERMAAdIds", "ERMAAdPagedCollection", "ERMAAdReferences", "ERMAAds", "ERMABaseResponse",
    "ERMABulkAdResponse", "ERMABulkCreateAdsByInventoryReferenceResponse", "ERMABulkDeleteAdResponse",
    "ERMABulkDeleteAdsByInventoryReferenceResponse", "ERMACampaign", "ERMACampaignPagedCollection", "ERMACampaigns",
    "ERMAItemPriceMarkdown", "ERMAItemPromotionResponse", "ERMAPromotionsPagedCollection",
    "ERMAPromotionsReportPagedCollection", "ERMAReportMetadata", "ERMAReportMetadatas", "ERMAReportTask",
    "ERMAReportTaskPagedCollection", "ERMASummaryReportResponse",
};
const char* const kNegotiationTypes[] = {
    "ERNGPagedEligibleItemCollection", "ERNGSendOfferToInterestedBuyersCollectionResponse",
};

// Runs one body through one client's deserializer and, when the result holds a model, through that
// model's dictionary writer. Failing to decode is a normal outcome for arbitrary bytes, so the
// error is filled in but not looked at.
template <class Traits> void decode(const char* type, const QByteArray& body)
{
    qv::rest::ResponseDeserializer<Traits> deserializer;
    qv::Error error;
    const QVariant value = deserializer.deserialize(body, QString::fromLatin1(type), &error);
    if (const auto model = qv::rest::modelFromVariant<Traits>(value))
        (void)model->toDictionary();
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // With no input there is no first byte to read, and size - 1 would wrap round to a huge
    // length. A single byte is enough to go on, with an empty body.
    if (size == 0)
        return 0;
    const QByteArray body = qv::fuzz::bytes(data + 1, size - 1);
    size_t pick = data[0];
    constexpr size_t account = std::size(kAccountTypes), marketing = std::size(kMarketingTypes),
                     negotiation = std::size(kNegotiationTypes);
    // The three lists form one range of 23 + 22 + 2 = 47 indexes. A first byte of 50 gives 3,
    // "ERACPaymentPolicy"; 45 gives 45 - 23 - 22 = 0, the first negotiation type. Adding or
    // removing an entry changes which type a saved input selects.
    pick %= account + marketing + negotiation;
    if (pick < account)
        decode<ERACTraits>(kAccountTypes[pick], body);
    else if (pick < account + marketing)
        decode<ERMATraits>(kMarketingTypes[pick - account], body);
    else
        decode<ERNGTraits>(kNegotiationTypes[pick - account - marketing], body);
    // libFuzzer expects 0 for an input that was processed, which includes one that did not decode.
    return 0;
}
