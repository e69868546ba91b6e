// The Account API's operation classes and models.

#include "ApiTableSupport.h"

#include <seller-rest/account/schema/AccountEndpoints.h>

using namespace rest_test;
using qv::rest::Number;
using Client = ERACApiClient;
using Row = ApiRow<Client>;
using Missing = MissingRow<Client>;

namespace {

// An ID with a blank and a "/", which must stay one path segment.
const QString kId = QStringLiteral("a b/c");
// kId as it must appear in a path: the blank becomes %20 and the "/" becomes %2F. Left as it is,
// the slash would split the ID into two segments and the request would miss the expected path.
const QByteArray kEscapedId = "a%20b%2Fc";

// Gives each test its own server and a client that points at it. GoogleTest builds a new fixture
// object for every test, so routes set by one test do not reach the next.
class AccountApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        auto configuration = std::make_shared<ERACDefaultConfiguration>();
        // The API's base path is part of the host setting, so an operation adds only its own part:
        // "/kyc" is requested as "/sell/account/v1/kyc".
        configuration->setHost(server.baseUrl() + QStringLiteral("/sell/account/v1"));
        configuration->setAccessToken(QStringLiteral("token-1"));
        client = std::make_shared<ERACApiClient>(configuration);
    }
    // The switch is set through a free function and outlives the fixture, so it is put back here.
    // TearDown() runs even when an ASSERT has ended the test body early, which a reset at the end
    // of a test would not.
    void TearDown() override { qv::rest::setAssertionsRaise(true); }

    qv::test::TempHome home;
    FakeHttpServer server;
    std::shared_ptr<ERACApiClient> client;
};

} // namespace

// Calls the account client's operations one by one against the fake server and leaves the sending
// and checking to runApiTable(). A row holds a title, the call, the HTTP method, the path below
// base, the request body, a media type, the server's answer and the name of the result type.
TEST_F(AccountApiTest, EveryOperation)
{
    const auto fulfillment = model<ERACFulfillmentPolicyRequest>(
        R"({"name":"Fast","description":"d","freightShipping":false,"handlingTime":{"unit":"DAY","value":1}})");
    const auto payment = model<ERACPaymentPolicyRequest>(R"({"name":"Pay","immediatePay":true})");
    // The false value has to reach the wire: the create and update rows for return policies expect
    // it in the body, so a writer that dropped false values would fail there.
    const auto returns = model<ERACReturnPolicyRequest>(R"({"name":"Ret","returnsAccepted":false})");
    const auto program = model<ERACProgram>(R"({"programType":"SELLING_POLICY_MANAGEMENT"})");
    const auto salesTax =
        model<ERACSalesTaxBase>(R"({"salesTaxPercentage":"8.25","shippingAndHandlingTaxed":true})");
    const QByteArray base = "/sell/account/v1";
    const QByteArray json = "application/json";

    // The lambdas capture the models above by reference, so the rows must not outlive this
    // function. The media type is json exactly in the rows that name a result type; calls that
    // only report an error leave it empty, even the sales tax PUT, which does send a body.
    const QList<Row> rows = {
        // Fulfillment policies
        {"create fulfillment policy",
         [&](auto c, auto g) {
             // The expected body comes from the model's own toJson(), so this row checks that the
             // body is passed on. Rows with a literal body also pin down what is written.
             ERACFulfillmentPolicyApi(c).createFulfillmentPolicyWithFulfillmentPolicyRequest(
                 fulfillment, into<ERACSetFulfillmentPolicyResponse>(g));
         },
         "POST", "/fulfillment_policy", compact(fulfillment->toJson()), json,
         R"({"fulfillmentPolicyId":"5","warnings":[{"errorId":1}]})", "ERACSetFulfillmentPolicyResponse"},
        {"delete fulfillment policy",
         [&](auto c, auto g) {
             // intoError() suits operations that hand back no result. The server answers with a
             // body all the same, and the null type name says that no result is expected from it.
             ERACFulfillmentPolicyApi(c).deleteFulfillmentPolicyWithFulfillmentPolicyId(kId, intoError(g));
         },
         "DELETE",
         "/fulfillment_policy/" + kEscapedId,
         {},
         {},
         R"({"ignored":true})",
         nullptr},
        {"fulfillment policies",
         [&](auto c, auto g) {
             ERACFulfillmentPolicyApi(c).getFulfillmentPoliciesWithMarketplaceId(
                 QStringLiteral("EBAY_US"), into<ERACFulfillmentPolicyResponse>(g));
         },
         "GET",
         "/fulfillment_policy?marketplace_id=EBAY_US",
         {},
         json,
         R"({"total":0})",
         "ERACFulfillmentPolicyResponse"},
        {"fulfillment policy",
         [&](auto c, auto g) {
             ERACFulfillmentPolicyApi(c).getFulfillmentPolicyWithFulfillmentPolicyId(
                 kId, into<ERACFulfillmentPolicy>(g));
         },
         "GET",
         "/fulfillment_policy/" + kEscapedId,
         {},
         json,
         R"({"name":"Fast"})",
         "ERACFulfillmentPolicy"},
        {"fulfillment policy by name",
         [&](auto c, auto g) {
             // The "&" in the name must go out as %26; as a plain "&" it would end the name
             // parameter after "Fast" and start another one. Blanks become %20, not "+".
             ERACFulfillmentPolicyApi(c).getFulfillmentPolicyByNameWithMarketplaceId(
                 QStringLiteral("EBAY_US"), QStringLiteral("Fast & free"), into<ERACFulfillmentPolicy>(g));
         },
         "GET",
         "/fulfillment_policy/get_by_policy_name?marketplace_id=EBAY_US&name=Fast%20%26%20free",
         {},
         json,
         R"({"name":"Fast & free"})",
         "ERACFulfillmentPolicy"},
        {"update fulfillment policy",
         [&](auto c, auto g) {
             ERACFulfillmentPolicyApi(c).updateFulfillmentPolicyWithFulfillmentPolicyId(
                 kId, fulfillment, into<ERACSetFulfillmentPolicyResponse>(g));
         },
         "PUT", "/fulfillment_policy/" + kEscapedId, compact(fulfillment->toJson()), json,
         R"({"name":"Fast"})", "ERACSetFulfillmentPolicyResponse"},
        // Payment policies
        {"create payment policy",
         [&](auto c, auto g) {
             ERACPaymentPolicyApi(c).createPaymentPolicyWithPaymentPolicyRequest(
                 payment, into<ERACSetPaymentPolicyResponse>(g));
         },
         "POST", "/payment_policy", R"({"name":"Pay","immediatePay":true})", json,
         R"({"paymentPolicyId":"6"})", "ERACSetPaymentPolicyResponse"},
        {"delete payment policy",
         [&](auto c, auto g) {
             ERACPaymentPolicyApi(c).deletePaymentPolicyWithPaymentPolicyId(kId, intoError(g));
         },
         "DELETE",
         "/payment_policy/" + kEscapedId,
         {},
         {},
         "{}",
         nullptr},
        {"payment policies",
         [&](auto c, auto g) {
             ERACPaymentPolicyApi(c).getPaymentPoliciesWithMarketplaceId(QStringLiteral("EBAY_DE"),
                                                                         into<ERACPaymentPolicyResponse>(g));
         },
         "GET",
         "/payment_policy?marketplace_id=EBAY_DE",
         {},
         json,
         R"({"limit":20})",
         "ERACPaymentPolicyResponse"},
        {"payment policy",
         [&](auto c, auto g) {
             ERACPaymentPolicyApi(c).getPaymentPolicyWithPaymentPolicyId(kId, into<ERACPaymentPolicy>(g));
         },
         "GET",
         "/payment_policy/" + kEscapedId,
         {},
         json,
         R"({"paymentPolicyId":"6"})",
         "ERACPaymentPolicy"},
        {"payment policy by name",
         [&](auto c, auto g) {
             ERACPaymentPolicyApi(c).getPaymentPolicyByNameWithMarketplaceId(
                 QStringLiteral("EBAY_US"), QStringLiteral("Pay"), into<ERACPaymentPolicy>(g));
         },
         "GET",
         "/payment_policy/get_by_policy_name?marketplace_id=EBAY_US&name=Pay",
         {},
         json,
         R"({"name":"Pay"})",
         "ERACPaymentPolicy"},
        {"update payment policy",
         [&](auto c, auto g) {
             ERACPaymentPolicyApi(c).updatePaymentPolicyWithPaymentPolicyId(
                 kId, payment, into<ERACSetPaymentPolicyResponse>(g));
         },
         "PUT", "/payment_policy/" + kEscapedId, R"({"name":"Pay","immediatePay":true})", json,
         R"({"warnings":[]})", "ERACSetPaymentPolicyResponse"},
        // Return policies
        {"create return policy",
         [&](auto c, auto g) {
             ERACReturnPolicyApi(c).createReturnPolicyWithReturnPolicyRequest(
                 returns, into<ERACSetReturnPolicyResponse>(g));
         },
         "POST", "/return_policy", R"({"name":"Ret","returnsAccepted":false})", json,
         R"({"returnPolicyId":"7"})", "ERACSetReturnPolicyResponse"},
        {"delete return policy",
         [&](auto c, auto g) {
             ERACReturnPolicyApi(c).deleteReturnPolicyWithReturnPolicyId(kId, intoError(g));
         },
         "DELETE",
         "/return_policy/" + kEscapedId,
         {},
         {},
         "{}",
         nullptr},
        {"return policies",
         [&](auto c, auto g) {
             ERACReturnPolicyApi(c).getReturnPoliciesWithMarketplaceId(QStringLiteral("EBAY_GB"),
                                                                       into<ERACReturnPolicyResponse>(g));
         },
         "GET",
         "/return_policy?marketplace_id=EBAY_GB",
         {},
         json,
         R"({"offset":0})",
         "ERACReturnPolicyResponse"},
        {"return policy",
         [&](auto c, auto g) {
             ERACReturnPolicyApi(c).getReturnPolicyWithReturnPolicyId(kId, into<ERACReturnPolicy>(g));
         },
         "GET",
         "/return_policy/" + kEscapedId,
         {},
         json,
         R"({"restockingFeePercentage":"10.0"})",
         "ERACReturnPolicy"},
        {"return policy by name",
         [&](auto c, auto g) {
             ERACReturnPolicyApi(c).getReturnPolicyByNameWithMarketplaceId(
                 QStringLiteral("EBAY_GB"), QStringLiteral("Ret"), into<ERACReturnPolicy>(g));
         },
         "GET",
         "/return_policy/get_by_policy_name?marketplace_id=EBAY_GB&name=Ret",
         {},
         json,
         R"({"name":"Ret"})",
         "ERACReturnPolicy"},
        {"update return policy",
         [&](auto c, auto g) {
             ERACReturnPolicyApi(c).updateReturnPolicyWithReturnPolicyId(
                 kId, returns, into<ERACSetReturnPolicyResponse>(g));
         },
         "PUT", "/return_policy/" + kEscapedId, R"({"name":"Ret","returnsAccepted":false})", json,
         R"({"name":"Ret"})", "ERACSetReturnPolicyResponse"},
        // Programs, payments program, onboarding, KYC, privileges
        {"opted-in programs",
         [&](auto c, auto g) {
             ERACProgramApi(c).getOptedInProgramsWithCompletionHandler(into<ERACPrograms>(g));
         },
         "GET",
         "/program/get_opted_in_programs",
         {},
         json,
         R"({"programs":[{"programType":"OUT_OF_STOCK_CONTROL"}]})",
         "ERACPrograms"},
        {"opt in",
         [&](auto c, auto g) { ERACProgramApi(c).optInToProgramWithProgram(program, intoValue(g)); }, "POST",
         "/program/opt_in", R"({"programType":"SELLING_POLICY_MANAGEMENT"})", json,
         R"({"anything":[1,"two"]})", "NSObject"},
        {"opt out",
         [&](auto c, auto g) { ERACProgramApi(c).optOutOfProgramWithProgram(program, intoValue(g)); }, "POST",
         "/program/opt_out", R"({"programType":"SELLING_POLICY_MANAGEMENT"})", json, "{}", "NSObject"},
        {"payments program",
         [&](auto c, auto g) {
             // Here the marketplace is a path segment, not a query parameter as in the policy
             // lists. kId takes the place of the program type, which is the last segment.
             ERACPaymentsProgramApi(c).getPaymentsProgramWithMarketplaceId(
                 QStringLiteral("EBAY_US"), kId, into<ERACPaymentsProgramResponse>(g));
         },
         "GET",
         "/payments_program/EBAY_US/" + kEscapedId,
         {},
         json,
         R"({"status":"OPTED_IN","wasPreviouslyOptedIn":false})",
         "ERACPaymentsProgramResponse"},
        {"onboarding",
         [&](auto c, auto g) {
             // kId is now the first of two path values, followed by a plain one and the fixed
             // "onboarding". An unescaped slash would shift the segments after it.
             ERACOnboardingApi(c).getPaymentsProgramOnboardingWithMarketplaceId(
                 kId, QStringLiteral("EBAY_PAYMENTS"), into<ERACPaymentsProgramOnboardingResponse>(g));
         },
         "GET",
         "/payments_program/" + kEscapedId + "/EBAY_PAYMENTS/onboarding",
         {},
         json,
         R"({"onboardingStatus":"COMPLETED","steps":[{"name":"s","webUrl":"https://x"}]})",
         "ERACPaymentsProgramOnboardingResponse"},
        {"KYC",
         [&](auto c, auto g) { ERACKycApi(c).getKYCWithCompletionHandler(into<ERACKycResponse>(g)); },
         "GET",
         "/kyc",
         {},
         json,
         R"({"kycChecks":[{"dueDate":"2024-05-01T00:00:00.000Z"}]})",
         "ERACKycResponse"},
        {"privileges",
         [&](auto c, auto g) {
             ERACPrivilegeApi(c).getPrivilegesWithCompletionHandler(into<ERACSellingPrivileges>(g));
         },
         "GET",
         "/privilege",
         {},
         json,
         R"({"sellerRegistrationCompleted":true})",
         "ERACSellingPrivileges"},
        // Rate tables and sales tax
        {"rate tables without a country",
         [&](auto c, auto g) {
             // An invalid QVariant leaves out an optional argument: the path ends at
             // "/rate_table", with neither a "?" nor an empty country_code. For a required
             // argument the same value is an error, as MissingArguments shows.
             ERACRateTableApi(c).getRateTablesWithCountryCode(QVariant(), into<ERACRateTableResponse>(g));
         },
         "GET",
         "/rate_table",
         {},
         json,
         R"({"rateTables":[]})",
         "ERACRateTableResponse"},
        {"rate tables of a country",
         [&](auto c, auto g) {
             ERACRateTableApi(c).getRateTablesWithCountryCode(QStringLiteral("US"),
                                                              into<ERACRateTableResponse>(g));
         },
         "GET",
         "/rate_table?country_code=US",
         {},
         json,
         R"({"rateTables":[{"rateTableId":"r"}]})",
         "ERACRateTableResponse"},
        {"create or replace sales tax",
         [&](auto c, auto g) {
             // Country and jurisdiction together name the entry, so both are in the path and the
             // body holds just the rate and the flag. The handler is the error-only kind, although
             // this is a PUT with a body.
             ERACSalesTaxApi(c).createOrReplaceSalesTaxWithCountryCode(QStringLiteral("US"), kId, salesTax,
                                                                       intoError(g));
         },
         "PUT",
         "/sales_tax/US/" + kEscapedId,
         R"({"salesTaxPercentage":"8.25","shippingAndHandlingTaxed":true})",
         {},
         "{}",
         nullptr},
        {"delete sales tax",
         [&](auto c, auto g) {
             ERACSalesTaxApi(c).deleteSalesTaxWithCountryCode(QStringLiteral("US"), kId, intoError(g));
         },
         "DELETE",
         "/sales_tax/US/" + kEscapedId,
         {},
         {},
         "{}",
         nullptr},
        {"sales tax",
         [&](auto c, auto g) {
             ERACSalesTaxApi(c).getSalesTaxWithCountryCode(QStringLiteral("US"), kId, into<ERACSalesTax>(g));
         },
         "GET",
         "/sales_tax/US/" + kEscapedId,
         {},
         json,
         R"({"salesTaxPercentage":"8.25"})",
         "ERACSalesTax"},
        {"sales taxes",
         [&](auto c, auto g) {
             ERACSalesTaxApi(c).getSalesTaxesWithCountryCode(QStringLiteral("US"), into<ERACSalesTaxes>(g));
         },
         "GET",
         "/sales_tax?country_code=US",
         {},
         json,
         R"({"salesTaxes":[]})",
         "ERACSalesTaxes"},
    };
    // Adjust the count when a row is added or removed. EXPECT, unlike ASSERT, lets the table run
    // even if the count is off.
    EXPECT_EQ(rows.size(), 31); // the 30 operations, rate tables twice
    runApiTable(server, client, base, rows);
}

// Leaves out required arguments and expects an error that names the first one missing. Each row
// gives a title, the call, the error domain of the API class and the name of the parameter;
// runMissingTable() makes the calls and the checks.
TEST_F(AccountApiTest, MissingArguments)
{
    // Both are parsed from an empty object: the rows that use them fail on another argument, so
    // their contents do not matter.
    const auto policy = model<ERACFulfillmentPolicyRequest>("{}");
    const auto tax = model<ERACSalesTaxBase>("{}");
    const QList<Missing> rows = {
        {"by name without a name",
         [](auto c, auto g) {
             // The marketplace is given, so the error must name the second argument. IDs and names
             // are left out as an invalid QVariant, request models as std::nullopt.
             return ERACFulfillmentPolicyApi(c).getFulfillmentPolicyByNameWithMarketplaceId(
                 QStringLiteral("EBAY_US"), QVariant(), into<ERACFulfillmentPolicy>(g));
         },
         "ERACFulfillmentPolicyApiErrorDomain", "name"},
        {"by name with neither",
         [](auto c, auto g) {
             // With both missing, just the first in parameter order is reported: marketplaceId,
             // not name.
             return ERACFulfillmentPolicyApi(c).getFulfillmentPolicyByNameWithMarketplaceId(
                 QVariant(), QVariant(), into<ERACFulfillmentPolicy>(g));
         },
         "ERACFulfillmentPolicyApiErrorDomain", "marketplaceId"},
        {"update without a request",
         [](auto c, auto g) {
             return ERACFulfillmentPolicyApi(c).updateFulfillmentPolicyWithFulfillmentPolicyId(
                 kId, std::nullopt, into<ERACSetFulfillmentPolicyResponse>(g));
         },
         "ERACFulfillmentPolicyApiErrorDomain", "fulfillmentPolicyRequest"},
        {"update with neither",
         [](auto c, auto g) {
             return ERACFulfillmentPolicyApi(c).updateFulfillmentPolicyWithFulfillmentPolicyId(
                 QVariant(), std::nullopt, into<ERACSetFulfillmentPolicyResponse>(g));
         },
         "ERACFulfillmentPolicyApiErrorDomain", "fulfillmentPolicyId"},
        {"update with a request and no ID",
         [policy](auto c, auto g) {
             return ERACFulfillmentPolicyApi(c).updateFulfillmentPolicyWithFulfillmentPolicyId(
                 QVariant(), policy, into<ERACSetFulfillmentPolicyResponse>(g));
         },
         "ERACFulfillmentPolicyApiErrorDomain", "fulfillmentPolicyId"},
        {"payment delete without an ID",
         [](auto c, auto g) {
             return ERACPaymentPolicyApi(c).deletePaymentPolicyWithPaymentPolicyId(QVariant(), intoError(g));
         },
         "ERACPaymentPolicyApiErrorDomain", "paymentPolicyId"},
        {"return policies without a marketplace",
         [](auto c, auto g) {
             return ERACReturnPolicyApi(c).getReturnPoliciesWithMarketplaceId(
                 QVariant(), into<ERACReturnPolicyResponse>(g));
         },
         "ERACReturnPolicyApiErrorDomain", "marketplaceId"},
        {"sales tax with nothing",
         [](auto c, auto g) {
             // The three sales tax rows with this call walk through the order of the checks: with
             // nothing given countryCode is named, with the country given jurisdictionId, and with
             // country and jurisdiction given salesTaxBase.
             return ERACSalesTaxApi(c).createOrReplaceSalesTaxWithCountryCode(QVariant(), QVariant(),
                                                                              std::nullopt, intoError(g));
         },
         "ERACSalesTaxApiErrorDomain", "countryCode"},
        {"sales tax without a jurisdiction",
         [tax](auto c, auto g) {
             return ERACSalesTaxApi(c).createOrReplaceSalesTaxWithCountryCode(QStringLiteral("US"),
                                                                              QVariant(), tax, intoError(g));
         },
         "ERACSalesTaxApiErrorDomain", "jurisdictionId"},
        {"sales tax without a body",
         [](auto c, auto g) {
             return ERACSalesTaxApi(c).createOrReplaceSalesTaxWithCountryCode(QStringLiteral("US"), kId,
                                                                              std::nullopt, intoError(g));
         },
         "ERACSalesTaxApiErrorDomain", "salesTaxBase"},
        {"sales taxes without a country",
         [](auto c, auto g) {
             return ERACSalesTaxApi(c).getSalesTaxesWithCountryCode(QVariant(), into<ERACSalesTaxes>(g));
         },
         "ERACSalesTaxApiErrorDomain", "countryCode"},
        {"opt in without a program",
         [](auto c, auto g) {
             return ERACProgramApi(c).optInToProgramWithProgram(std::nullopt, intoValue(g));
         },
         "ERACProgramApiErrorDomain", "program"},
        {"payments program without a type",
         [](auto c, auto g) {
             return ERACPaymentsProgramApi(c).getPaymentsProgramWithMarketplaceId(
                 QStringLiteral("EBAY_US"), QVariant(), into<ERACPaymentsProgramResponse>(g));
         },
         "ERACPaymentsProgramApiErrorDomain", "paymentsProgramType"},
        {"onboarding with neither",
         [](auto c, auto g) {
             return ERACOnboardingApi(c).getPaymentsProgramOnboardingWithMarketplaceId(
                 QVariant(), QVariant(), into<ERACPaymentsProgramOnboardingResponse>(g));
         },
         "ERACOnboardingApiErrorDomain", "marketplaceId"},
    };
    runMissingTable(server, client, rows);
    // The KYC and privilege operations take nothing but a completion handler, so no row above can
    // make them fail for a missing argument. Their constants are therefore compared directly.
    EXPECT_EQ(kERACKycApiErrorDomain, QStringLiteral("ERACKycApiErrorDomain"));
    EXPECT_EQ(kERACPrivilegeApiMissingParamErrorCode, 234513);
}

// Reads policy documents into models and writes them back, with no server or client involved. The
// cases that matter are absent keys, nested lists and the members whose C++ name differs from the
// JSON key.
TEST(AccountModels, PoliciesAndTheirParts)
{
    // A policy without any key.
    const auto empty = model<ERACFulfillmentPolicy>("{}");
    // Missing keys are no error: reading "{}" gives the same as a default-built policy, so no
    // member may be filled with a made-up value.
    EXPECT_EQ(*empty, ERACFulfillmentPolicy());

    // The two shipping options hold two services and one, and shipToLocations occurs both in a
    // service and on the policy itself, so a mix-up of the two levels would show in the checks
    // below.
    const auto policy = model<ERACFulfillmentPolicy>(R"({
        "description": "Ships fast", "freightShipping": false, "localPickup": true,
        "categoryTypes": [{"default": true, "name": "ALL_EXCLUDING_MOTORS_VEHICLES"}],
        "shippingOptions": [
            {"optionType": "DOMESTIC", "shippingServices": [
                {"shippingServiceCode": "USPSPriority", "shippingCost": {"currency": "USD", "value": "5.00"},
                 "shipToLocations": {"regionIncluded": [{"regionName": "US"}], "regionExcluded": [{"regionName": "AK"}, {"regionName": "HI"}]}},
                {"shippingServiceCode": "UPSGround", "sortOrder": 2}]},
            {"optionType": "INTERNATIONAL", "shippingServices": [{"freeShipping": true}]}],
        "shipToLocations": {"regionExcluded": [{"regionName": "PO_BOX", "regionType": "COUNTRY_REGION"}]}})");
    // A failed parse would leave nothing to dereference, hence ASSERT and not EXPECT. The same
    // goes for the list sizes checked before at(), which must not get an index out of range.
    ASSERT_TRUE(policy);
    // The accessor has a leading underscore, the JSON key has none. The same holds for _default()
    // below, as default is a C++ keyword.
    EXPECT_EQ(policy->_description(), QStringLiteral("Ships fast"));
    ASSERT_EQ(policy->shippingOptions()->size(), 2);
    const ERACShippingOption& domestic = policy->shippingOptions()->at(0);
    ASSERT_EQ(domestic.shippingServices()->size(), 2);
    const ERACShippingService& priority = domestic.shippingServices()->at(0);
    EXPECT_EQ(priority.shippingCost()->value(), QStringLiteral("5.00"));
    EXPECT_EQ(priority.shipToLocations()->regionIncluded()->size(), 1);
    EXPECT_EQ(priority.shipToLocations()->regionExcluded()->at(1).regionName(), QStringLiteral("HI"));
    EXPECT_EQ(domestic.shippingServices()->at(1).sortOrder(), Number(qint64(2)));
    EXPECT_EQ(policy->shipToLocations()->regionExcluded()->at(0).regionType(),
              QStringLiteral("COUNTRY_REGION"));
    // Booleans are held in a Number as well, yet toJson() must write true and not 1, as the check
    // on category shows.
    EXPECT_EQ(policy->categoryTypes()->at(0)._default(), Number(true));

    const QJsonObject out = policy->toJson();
    EXPECT_EQ(out.value(QStringLiteral("description")), QStringLiteral("Ships fast"));
    EXPECT_FALSE(out.contains(QStringLiteral("_description")));
    // value() gives an undefined QJsonValue for a key that is not there, and that differs from
    // false. So this also fails when a false flag is left out on writing.
    EXPECT_EQ(out.value(QStringLiteral("freightShipping")), QJsonValue(false));
    EXPECT_EQ(out.value(QStringLiteral("localPickup")), QJsonValue(true));
    const QJsonObject category = out.value(QStringLiteral("categoryTypes")).toArray().at(0).toObject();
    EXPECT_EQ(category.value(QStringLiteral("default")), QJsonValue(true));
    EXPECT_FALSE(category.contains(QStringLiteral("_default")));
    // Reading the written object back must give an equal policy, which also covers nested members
    // not compared one by one above.
    EXPECT_EQ(ERACFulfillmentPolicy::fromJson(out), policy);

    // A request has no ID member, so an update's body never carries one.
    const auto request = model<ERACFulfillmentPolicyRequest>(R"({"fulfillmentPolicyId":"9","name":"n"})");
    EXPECT_EQ(compact(request->toJson()), R"({"name":"n"})");
}

TEST(AccountModels, PaymentMethodsBrandsAndDeposits)
{
    const auto policy = model<ERACPaymentPolicy>(R"({
        "immediatePay": false,
        "paymentMethods": [{"paymentMethodType": "CREDIT_CARD", "brands": ["VISA", "MASTERCARD", "AMEX"]}],
        "deposit": {"amount": {"currency": "USD", "value": "100"}, "dueIn": {"unit": "HOUR", "value": 48},
                    "paymentMethods": [{"paymentMethodType": "PAYPAL",
                                        "recipientAccountReference": {"referenceId": "me@example.com", "referenceType": "PAYPAL_EMAIL"}},
                                       {"paymentMethodType": "CASH_ON_PICKUP"}]}})");
    ASSERT_TRUE(policy);
    // brands is compared as a QJsonArray: this list of plain texts stays in JSON form, unlike the
    // lists of models, which become typed elements.
    EXPECT_EQ(policy->paymentMethods()->at(0).brands(),
              (QJsonArray{QStringLiteral("VISA"), QStringLiteral("MASTERCARD"), QStringLiteral("AMEX")}));
    ASSERT_EQ(policy->deposit()->paymentMethods()->size(), 2);
    EXPECT_EQ(policy->deposit()->paymentMethods()->at(0).recipientAccountReference()->referenceType(),
              QStringLiteral("PAYPAL_EMAIL"));
    // The second method has no such key, and that must read as no value, not as an empty
    // reference.
    EXPECT_FALSE(policy->deposit()->paymentMethods()->at(1).recipientAccountReference().has_value());
    EXPECT_EQ(policy->deposit()->dueIn()->value(), Number(qint64(48)));
    const QJsonObject out = policy->toJson();
    EXPECT_EQ(out.value(QStringLiteral("immediatePay")), QJsonValue(false));
    // QJsonObject keeps its keys sorted, so "brands" comes before "paymentMethodType" in the text
    // although the input has them the other way round.
    EXPECT_EQ(compact(out.value(QStringLiteral("paymentMethods")).toArray().at(0).toObject()),
              R"({"brands":["VISA","MASTERCARD","AMEX"],"paymentMethodType":"CREDIT_CARD"})");
}

TEST(AccountModels, SetResponsesAndPages)
{
    // Each entry gives the input, whether warnings has a value and how many elements it holds. A
    // missing key and an empty list are different: the first gives no value, the second a value
    // with 0 elements.
    const struct
    {
        const char* json;
        bool hasWarnings;
        qsizetype count;
    } sets[] = {
        {R"({"returnPolicyId":"1","name":"r"})", false, 0},
        {R"({"returnPolicyId":"1","name":"r","warnings":[]})", true, 0},
        {R"({"returnPolicyId":"1","name":"r","warnings":[{"errorId":20200,"message":"w"}]})", true, 1}};
    for (const auto& s : sets) {
        // Adds the input text to a failure message, since the checks are the same for each entry
        // and would not tell which one failed.
        SCOPED_TRACE(s.json);
        const auto set = model<ERACSetReturnPolicyResponse>(s.json);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->returnPolicyId(), QStringLiteral("1"));
        EXPECT_EQ(set->warnings().has_value(), s.hasWarnings);
        // value_or() turns an absent list into an empty one, so the size can be asked in all three
        // cases. The first two both give 0, and only the has_value() check before tells them
        // apart.
        EXPECT_EQ(set->warnings().value_or(QList<ERACError>()).size(), s.count);
    }
    const auto page = model<ERACPaymentPolicyResponse>(R"({"total":3,"limit":20,"offset":0,"href":"h"})");
    EXPECT_FALSE(page->paymentPolicies().has_value());
    EXPECT_EQ(page->total(), Number(qint64(3)));
    EXPECT_EQ(page->limit(), Number(qint64(20)));
    EXPECT_EQ(page->offset(), Number(qint64(0)));
    const auto fulfillmentPage = model<ERACFulfillmentPolicyResponse>(R"({"total":0,"limit":10,"offset":5})");
    EXPECT_FALSE(fulfillmentPage->fulfillmentPolicies().has_value());
    // A total of 0 must be written, while the absent policy list must not turn up as null or [].
    // The keys come out sorted, not in the order of the input.
    EXPECT_EQ(compact(fulfillmentPage->toJson()), R"({"limit":10,"offset":5,"total":0})");
}

TEST(AccountModels, KycPrivilegesAndSalesTax)
{
    const auto kyc =
        model<ERACKycResponse>(R"({"kycChecks":[{"dueDate":"2024-05-01T00:00:00.000Z","alert":"a"}]})");
    // The date stays the text that was sent, with its milliseconds and "Z"; this model does not
    // turn it into a QDateTime.
    EXPECT_EQ(kyc->kycChecks()->at(0).dueDate(), QStringLiteral("2024-05-01T00:00:00.000Z"));
    EXPECT_EQ(model<ERACKycResponse>(R"({"kycChecks":[]})")->kycChecks(), QList<ERACKycCheck>());

    const auto privileges = model<ERACSellingPrivileges>(R"({"sellingLimit":{"quantity":250}})");
    // A limit may give a quantity and no amount: the object is there and just its member is
    // absent.
    EXPECT_FALSE(privileges->sellingLimit()->amount().has_value());
    EXPECT_EQ(privileges->sellingLimit()->quantity(), Number(qint64(250)));

    const auto tax = model<ERACSalesTax>(R"({"countryCode":"US","salesTaxPercentage":"8.25"})");
    // The percentage is text, so "8.25" is compared exactly and no floating-point rounding can
    // come in.
    EXPECT_EQ(tax->salesTaxPercentage(), QStringLiteral("8.25"));
    // A missing flag reads as absent, which a caller can tell from an explicit false.
    EXPECT_FALSE(tax->shippingAndHandlingTaxed().has_value());
    EXPECT_EQ(model<ERACSalesTaxes>(R"({"salesTaxes":[]})")->salesTaxes(), QList<ERACSalesTax>());
}

// Follows a failed call from the server's 404 to the caller, who gets no result but an error whose
// user info holds the answer's body.
TEST_F(AccountApiTest, AnErrorDocumentRidesInTheError)
{
    const QByteArray document =
        R"({"errors":[{"errorId":20403,"domain":"API_ACCOUNT","message":"Invalid policy ID"}]})";
    // The route must be in place before the call is made. Its "*" stands for the policy ID, so the
    // status comes from this prepared response and not from the "404" that happens to be used as
    // the ID.
    server.on("GET", "/sell/account/v1/return_policy/*", FakeResponse::json(404, document));
    // Shared, because the handler fills it later and may still hold it if the wait below fails and
    // the test returns first.
    auto got = std::make_shared<Got>();
    ERACReturnPolicyApi(client).getReturnPolicyWithReturnPolicyId(QStringLiteral("404"),
                                                                  into<ERACReturnPolicy>(got));
    // The outcome arrives some time after the call returns, so the test has to wait for it. ASSERT
    // keeps the checks below from reading an outcome that never came.
    ASSERT_TRUE(qv::test::waitFor([&] { return got->calls > 0; }));
    EXPECT_TRUE(got->className.isEmpty());
    ASSERT_TRUE(got->error);
    // The body is compared byte for byte and not as parsed JSON, so it has to reach the caller
    // unchanged.
    EXPECT_EQ(got->error.userInfo().value(ERACResponseObjectErrorKey).toByteArray(), document);
}
