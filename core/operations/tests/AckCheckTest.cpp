// The acknowledgement check of Trading and Shopping answers and the envelope
// it leaves.
#include <core/operations/RZCGenericEbayOperation.h>

#include <platform/UserDefaults.h>
#include <testing/TempHome.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Shopping.h>

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// One Errors element for answer(). Both strings go into the XML as they stand, without escaping,
// so a value holding an ampersand or an angle bracket would make the answer unreadable.
struct ServiceError
{
    // Text rather than a number, since Shopping codes such as "10.12" contain a dot and are
    // compared as strings later.
    const char* code;
    const char* severity;
};

// An answer as the service writes it; a null ack leaves the element out.
QByteArray answer(const char* call, const char* ack, const QList<ServiceError>& errors,
                  const char* message = nullptr)
{
    // The prologue ends with an open angle bracket, which the call name and "Response" complete:
    // GetItem gives a GetItemResponse element. The closing tag at the end is built from the same
    // name, so the two always match.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
    xml += call;
    xml +=
        "Response xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Timestamp>2026-03-01T12:00:00.000Z</Timestamp>";
    // Null and empty differ here: null drops the element, while an empty string would still write
    // an Ack element without text.
    if (ack)
        xml += QByteArray("<Ack>") + ack + "</Ack>";
    // Errors are written in list order, and the codes column of the table relies on that order.
    // Both message texts are derived from the code, so code 10 carries "short 10" and "long 10"
    // and no service error arrives without a message.
    for (const ServiceError& e : errors) {
        xml += QByteArray("<Errors><ShortMessage>short ") + e.code + "</ShortMessage><LongMessage>long " +
               e.code + "</LongMessage><ErrorCode>" + e.code + "</ErrorCode><SeverityCode>" + e.severity +
               "</SeverityCode></Errors>";
    }
    if (message)
        xml += QByteArray("<Message>") + message + "</Message>";
    xml += QByteArray("</") + call + "Response>";
    return xml;
}

// Picks the branch of check(), and in the table also whether the answer carries a Message element.
enum class Service
{
    Trading,
    Shopping
};

// Parses with the call's own answer class and runs the service's check.
bool check(RZCGenericEbayOperation& op, Service service, const QByteArray& call, const QByteArray& data,
           bool treatWarningsAsErrors)
{
    // The two services have separate response base classes and separate validate methods, so each
    // branch keeps its own pointer type.
    if (service == Service::Shopping) {
        // Stays null when no branch matches the call, so a row with a new Shopping call also needs
        // a branch here.
        std::shared_ptr<ESAbstractResponseType> r;
        if (call == "GetMultipleItems")
            r = ESGetMultipleItemsResponseType::requestWithXMLData(data);
        else if (call == "GetShippingCosts")
            r = ESGetShippingCostsResponseType::requestWithXMLData(data);
        else if (call == "GetCategoryInfo")
            r = ESGetCategoryInfoResponseType::requestWithXMLData(data);
        else if (call == "GetUserProfile")
            r = ESGetUserProfileResponseType::requestWithXMLData(data);
        else if (call == "FindProducts")
            r = ESFindProductsResponseType::requestWithXMLData(data);
        // An ASSERT cannot be used in a function that returns bool, so the run goes on with a null
        // answer. The validate method returns false for null, which a row expecting failure would
        // accept; this expectation is what still reports the unparsed answer.
        EXPECT_NE(r, nullptr) << call.constData();
        return op.validateESResponse(r, treatWarningsAsErrors);
    }
    // Same scheme as above: a Trading call without a branch leaves this null and is reported below
    // by name.
    std::shared_ptr<EBayAbstractResponseType> r;
    if (call == "GetUser")
        r = EBayGetUserResponseType::requestWithXMLData(data);
    else if (call == "GetItem")
        r = EBayGetItemResponseType::requestWithXMLData(data);
    else if (call == "GetAllBidders")
        r = EBayGetAllBiddersResponseType::requestWithXMLData(data);
    else if (call == "GetMyeBayBuying")
        r = EBayGetMyeBayBuyingResponseType::requestWithXMLData(data);
    else if (call == "PlaceOffer")
        r = EBayPlaceOfferResponseType::requestWithXMLData(data);
    EXPECT_NE(r, nullptr) << call.constData();
    return op.validateResponse(r, treatWarningsAsErrors);
}

// One case of the table. The fields down to treatWarningsAsErrors are the input, the rest is the
// expected outcome. Rows use designated initializers, which must follow the order of declaration,
// so moving a field here means reordering it in every row.
struct AckRow
{
    Service service;
    const char* call;
    const char* ack;
    QList<ServiceError> errors;
    bool treatWarningsAsErrors; // as the call is made
    bool passes;
    // Whether the check leaves an envelope at all. Where this is false the loop skips the columns
    // below it, so their values are not compared.
    bool envelope;
    QStringList codes; // the envelope's errors in order; "internal" is our own
    // Independent of passes: the partial failure of GetMultipleItems passes and still has an error
    // in its envelope.
    bool hasError;
    // The first entry that counts as an error, not simply the first entry: for warning 21919
    // followed by error 12210 it is 12210.
    const char* firstErrorCode; // nullptr: none
};

// Warning 21917 is on the user's ignore list in every row.
class AckCheckTest : public qv::test::HomeTest
{
protected:
    // Runs before each test body, so the preference is in place before any operation is created or
    // any answer checked.
    void SetUp() override
    {
        qv::UserDefaults::standard().setObject(QVariantList{QStringLiteral("21917")},
                                               QStringLiteral("ebayWarningCodeIgnoreList"));
    }
};

} // namespace

// Runs each row through answer() and check(), then compares the return value and the envelope
// separately, because neither follows from the other: a warning that passes still leaves an
// envelope, and only a plain success leaves none.
TEST_F(AckCheckTest, TableOfServicesAndCalls)
{
    using S = Service;
    // In every failing row the codes end with "internal", in no passing row do they contain it.
    // firstErrorCode is "internal" only when the service itself sent nothing that counts as an
    // error. For example, Failure with warning 21919 gives 21919 then internal, and internal is
    // the first error; Failure with error 21917 gives 21917 then internal, and 21917 is the first.
    const AckRow rows[] = {
        // Trading: GetUser, GetAllBidders and GetItem accept warnings.
        {.service = S::Trading,
         .call = "GetUser",
         .ack = "Success",
         .errors = {},
         .treatWarningsAsErrors = false,
         .passes = true,
         .envelope = false,
         .codes = {},
         .hasError = false,
         .firstErrorCode = nullptr},
        {.service = S::Trading,
         .call = "GetUser",
         .ack = "Warning",
         .errors = {{"21919", "Warning"}},
         .treatWarningsAsErrors = false,
         .passes = true,
         .envelope = true,
         .codes = {"21919"},
         .hasError = false,
         .firstErrorCode = nullptr},
        {.service = S::Trading,
         .call = "GetItem",
         .ack = "Warning",
         .errors = {{"21919", "Warning"}, {"21920", "Warning"}},
         .treatWarningsAsErrors = false,
         .passes = true,
         .envelope = true,
         .codes = {"21919", "21920"},
         .hasError = false,
         .firstErrorCode = nullptr},
        {.service = S::Trading,
         .call = "GetAllBidders",
         .ack = "Warning",
         .errors = {{"21919", "Warning"}},
         .treatWarningsAsErrors = false,
         .passes = true,
         .envelope = true,
         .codes = {"21919"},
         .hasError = false,
         .firstErrorCode = nullptr},
        // GetMyeBayBuying and PlaceOffer treat warnings as errors.
        {.service = S::Trading,
         .call = "GetMyeBayBuying",
         .ack = "Warning",
         .errors = {{"21919", "Warning"}},
         .treatWarningsAsErrors = true,
         .passes = false,
         .envelope = true,
         .codes = {"21919", "internal"},
         .hasError = true,
         .firstErrorCode = "internal"},
        {.service = S::Trading,
         .call = "PlaceOffer",
         .ack = "Failure",
         .errors = {{"21919", "Warning"}, {"12210", "Error"}},
         .treatWarningsAsErrors = true,
         .passes = false,
         .envelope = true,
         .codes = {"21919", "12210", "internal"},
         .hasError = true,
         .firstErrorCode = "12210"},
        {.service = S::Trading,
         .call = "GetItem",
         .ack = "Failure",
         .errors = {{"21919", "Warning"}},
         .treatWarningsAsErrors = false,
         .passes = false,
         .envelope = true,
         .codes = {"21919", "internal"},
         .hasError = true,
         .firstErrorCode = "internal"},
        {.service = S::Trading,
         .call = "GetItem",
         .ack = "Failure",
         .errors = {},
         .treatWarningsAsErrors = false,
         .passes = false,
         .envelope = true,
         .codes = {"internal"},
         .hasError = true,
         .firstErrorCode = "internal"},
        {.service = S::Trading,
         .call = "GetUser",
         .ack = "PartialFailure",
         .errors = {{"10", "Error"}},
         .treatWarningsAsErrors = false,
         .passes = false,
         .envelope = true,
         .codes = {"10", "internal"},
         .hasError = true,
         .firstErrorCode = "10"},
        {.service = S::Trading,
         .call = "GetItem",
         .ack = nullptr,
         .errors = {},
         .treatWarningsAsErrors = false,
         .passes = false,
         .envelope = true,
         .codes = {"internal"},
         .hasError = true,
         .firstErrorCode = "internal"},
        // The ignore list drops warnings only; a failure stays one.
        {.service = S::Trading,
         .call = "GetItem",
         .ack = "Failure",
         .errors = {{"21917", "Warning"}},
         .treatWarningsAsErrors = false,
         .passes = false,
         .envelope = true,
         .codes = {"internal"},
         .hasError = true,
         .firstErrorCode = "internal"},
        {.service = S::Trading,
         .call = "GetItem",
         .ack = "Failure",
         .errors = {{"21917", "Error"}},
         .treatWarningsAsErrors = false,
         .passes = false,
         .envelope = true,
         .codes = {"21917", "internal"},
         .hasError = true,
         .firstErrorCode = "21917"},
        {.service = S::Trading,
         .call = "GetItem",
         .ack = "Warning",
         .errors = {{"21917", "Warning"}},
         .treatWarningsAsErrors = false,
         .passes = true,
         .envelope = true,
         .codes = {},
         .hasError = false,
         .firstErrorCode = nullptr},
        // A severity the service uses otherwise gives no level.
        {.service = S::Trading,
         .call = "GetItem",
         .ack = "Warning",
         .errors = {{"55", "Info"}},
         .treatWarningsAsErrors = false,
         .passes = true,
         .envelope = true,
         .codes = {"55"},
         .hasError = false,
         .firstErrorCode = nullptr},
        // Shopping: warnings pass; GetMultipleItems also passes a partial failure.
        {.service = S::Shopping,
         .call = "GetMultipleItems",
         .ack = "Success",
         .errors = {},
         .treatWarningsAsErrors = false,
         .passes = true,
         .envelope = false,
         .codes = {},
         .hasError = false,
         .firstErrorCode = nullptr},
        {.service = S::Shopping,
         .call = "GetMultipleItems",
         .ack = "PartialFailure",
         .errors = {{"10.12", "Error"}},
         .treatWarningsAsErrors = false,
         .passes = true,
         .envelope = true,
         .codes = {"10.12"},
         .hasError = true,
         .firstErrorCode = "10.12"},
        {.service = S::Shopping,
         .call = "GetShippingCosts",
         .ack = "PartialFailure",
         .errors = {{"10.12", "Error"}},
         .treatWarningsAsErrors = false,
         .passes = false,
         .envelope = true,
         .codes = {"10.12", "internal"},
         .hasError = true,
         .firstErrorCode = "10.12"},
        {.service = S::Shopping,
         .call = "GetCategoryInfo",
         .ack = "Warning",
         .errors = {{"21919", "Warning"}},
         .treatWarningsAsErrors = false,
         .passes = true,
         .envelope = true,
         .codes = {"21919"},
         .hasError = false,
         .firstErrorCode = nullptr},
        {.service = S::Shopping,
         .call = "GetUserProfile",
         .ack = "Warning",
         .errors = {{"21919", "Warning"}},
         .treatWarningsAsErrors = true,
         .passes = false,
         .envelope = true,
         .codes = {"21919", "internal"},
         .hasError = true,
         .firstErrorCode = "internal"},
        {.service = S::Shopping,
         .call = "FindProducts",
         .ack = "Failure",
         .errors = {{"1.23", "Error"}},
         .treatWarningsAsErrors = false,
         .passes = false,
         .envelope = true,
         .codes = {"1.23", "internal"},
         .hasError = true,
         .firstErrorCode = "1.23"},
    };
    for (const AckRow& row : rows) {
        // All rows share the expectations below, so this label is what tells which row a failure
        // belongs to.
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 warnings-as-errors=%4")
                         .arg(row.service == S::Trading ? "Trading" : "Shopping", row.call,
                              row.ack ? row.ack : "(no Ack)")
                         .arg(row.treatWarningsAsErrors)
                         .toStdString());
        // A new operation for each row, because a success does not clear an envelope left by an
        // earlier answer. With a shared one, the GetMultipleItems success row would find the
        // envelope of the row before it. No connector is needed, as the answer is handed over
        // directly.
        auto op = RZCGenericEbayOperation::operationWithConnector(nullptr);
        // Only Trading answers get a message; the eBayMessage expectation below depends on the
        // same condition, so change both together.
        const QByteArray data =
            answer(row.call, row.ack, row.errors, row.service == S::Trading ? "a message" : nullptr);
        EXPECT_EQ(check(*op, row.service, row.call, data, row.treatWarningsAsErrors), row.passes);
        const RZCErrorEnvelopePtr envelope = op->errorEnvelope();
        // Both sides are reduced to bool, so this catches a missing envelope as well as an
        // unexpected one. It must be an ASSERT because the envelope is dereferenced below; a
        // mismatch therefore ends the whole table, not just this row.
        ASSERT_EQ(envelope != nullptr, row.envelope);
        if (!envelope)
            continue;
        // Holds even when the envelope contains nothing but our own error.
        EXPECT_EQ(envelope->source(), kRZCErrorSourceEBay);
        // This is the name of the operation, not of the call. The call's name appears only in the
        // message of our own error.
        EXPECT_EQ(envelope->operation(), QStringLiteral("GenericEbayOperation"));
        EXPECT_EQ(envelope->eBayMessage(),
                  row.service == S::Trading ? QStringLiteral("a message") : QString());
        // Comparing whole lists checks order and absence too: with Failure and the ignored warning
        // 21917, the list must be exactly "internal".
        QStringList codes;
        for (const RZCErrorPtr& e : envelope->errors())
            codes << e->code();
        EXPECT_EQ(codes, row.codes);
        EXPECT_EQ(envelope->hasError(), row.hasError);
        const RZCErrorPtr first = envelope->firstError();
        // Null is the right result for envelopes that hold only warnings, entries without a level,
        // or nothing at all, as in the row where the sole warning is ignored.
        ASSERT_EQ(first != nullptr, row.firstErrorCode != nullptr);
        if (!first)
            continue;
        EXPECT_EQ(first->code(), QString::fromLatin1(row.firstErrorCode));
        EXPECT_FALSE(first->message().isEmpty());
        // Passing rows carry no error of our own, so the last entry would be the service's. The
        // partial failure of GetMultipleItems gets this far and must stop here.
        if (row.passes)
            continue;
        // Our own error comes last and says which call failed and why.
        const RZCErrorPtr own = envelope->errors().last();
        EXPECT_EQ(own->code(), kRZCEbayOperationCode_internal);
        // The error level is what makes our own entry the first error when the service sent only
        // warnings.
        EXPECT_EQ(own->level(), kRZCErrorLevelError);
        EXPECT_TRUE(own->message().startsWith(QString::fromLatin1(row.call) + QStringLiteral(" failed: ")))
            << own->message().toStdString();
    }
}

// Checks the full wording for the three reasons a parsed answer can fail here: a failing
// acknowledgement, warnings treated as errors, and no acknowledgement.
TEST_F(AckCheckTest, OwnErrorNamesTheReason)
{
    const struct
    {
        const char* ack;
        bool treatWarningsAsErrors;
        QString message;
    } rows[] = {
        {.ack = "Failure",
         .treatWarningsAsErrors = false,
         .message = QStringLiteral("GetItem failed: eBay answered \"Failure\".")},
        {.ack = "Warning",
         .treatWarningsAsErrors = true,
         .message = QStringLiteral(
             "GetItem failed: eBay answered with warnings, which this call treats as errors.")},
        {.ack = nullptr,
         .treatWarningsAsErrors = false,
         .message = QStringLiteral("GetItem failed: eBay's answer carried no acknowledgement.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ack ? row.ack : "(no Ack)");
        auto op = RZCGenericEbayOperation::operationWithConnector(nullptr);
        // The answer carries no errors, so our own entry is the only one and firstError() must
        // return it. With a service error in the list, the message compared below would be that
        // one's.
        EXPECT_FALSE(check(*op, Service::Trading, "GetItem", answer("GetItem", row.ack, {}),
                           row.treatWarningsAsErrors));
        ASSERT_NE(op->errorEnvelope(), nullptr);
        EXPECT_EQ(op->errorEnvelope()->firstError()->message(), row.message);
    }
}

// A null answer must fail in both services and still leave an envelope with an error, so a caller
// can report it like any other failure. There is no answer to take a call name from, so the
// message names the operation instead.
TEST_F(AckCheckTest, AnAnswerThatCouldNotBeReadFails)
{
    auto op = RZCGenericEbayOperation::operationWithConnector(nullptr);
    EXPECT_FALSE(op->validateResponse(nullptr, false));
    ASSERT_NE(op->errorEnvelope(), nullptr);
    EXPECT_TRUE(op->errorEnvelope()->hasError());
    EXPECT_EQ(op->errorEnvelope()->firstError()->message(),
              QStringLiteral("GenericEbayOperation failed: eBay's answer could not be read."));
    // A second operation, so that the envelope checked below can only come from the Shopping
    // check.
    auto shopping = RZCGenericEbayOperation::operationWithConnector(nullptr);
    EXPECT_FALSE(shopping->validateESResponse(nullptr, false));
    EXPECT_TRUE(shopping->errorEnvelope()->hasError());
}

// Calls the acknowledgement check directly, without an XML answer, to follow one operation through
// several answers: Warning creates an envelope, Success leaves it alone, Failure puts a new one in
// its place.
TEST_F(AckCheckTest, ASuccessLeavesAnEarlierEnvelopeAndAnotherAnswerReplacesIt)
{
    auto op = RZCGenericEbayOperation::operationWithConnector(nullptr);
    ASSERT_TRUE(op->validateResponseAck(QStringLiteral("Warning"), nullptr, QString(), false));
    // Kept so that the comparisons below can tell the same envelope from a new one.
    const RZCErrorEnvelopePtr warnings = op->errorEnvelope();
    ASSERT_NE(warnings, nullptr);
    EXPECT_TRUE(op->validateResponseAck(QStringLiteral("Success"), nullptr, QString(), false));
    // Because of this, an envelope on the operation does not show that the latest answer had
    // problems; the return value has to be used for that.
    EXPECT_EQ(op->errorEnvelope(), warnings);
    EXPECT_FALSE(op->validateResponseAck(QStringLiteral("Failure"), nullptr, QString(), false));
    EXPECT_NE(op->errorEnvelope(), warnings);
    // Without a call name the message names the operation.
    EXPECT_TRUE(op->errorEnvelope()->firstError()->message().startsWith(
        QStringLiteral("GenericEbayOperation failed")));
}

// With the preference unset the level is a null string, not merely an empty one; once it is
// switched on the level is "High". The value is read on each call, as the second result changes
// without any reset.
TEST_F(AckCheckTest, WarningLevelFollowsThePreference)
{
    EXPECT_TRUE(RZCGenericEbayOperation::ebayWarningLevel().isNull());
    qv::UserDefaults::standard().setBool(true, QStringLiteral("eBayAPIWarningLevelHigh"));
    EXPECT_EQ(RZCGenericEbayOperation::ebayWarningLevel(), QStringLiteral("High"));
}
