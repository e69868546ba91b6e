// The raw-answer check every Trading and Shopping call applies before parsing.
#include <core/operations/RZCGenericEbayOperation.h>

#include <testing/TempHome.h>

#include <gtest/gtest.h>

namespace {

// Failing rows compare the message in full, so this text has to match the operation's own wording
// letter for letter.
const QString kConnectionMessage = QStringLiteral(
    "An error occured while trying to connect to the eBay API Server. Please try again later.");

// One answer, the transport error handed in beside it, and the outcome expected. The source and
// message are read only for rows with passes false; passing rows leave them empty.
struct AnswerRow
{
    const char* name;
    QByteArray data;
    qv::Error transportError;
    bool passes;
    QString source;  // when it fails
    QString message; // when it fails
};

using AnswerCheckTest = qv::test::HomeTest;

} // namespace

TEST_F(AnswerCheckTest, PassesOnlyAnswersThatBeginWithAnXMLDeclaration)
{
    // Two rows use this error. Beside received data it has no effect, while with an empty answer
    // its description becomes the message and the source changes from eBay to the system.
    const qv::Error timeout = qv::Error::withDescription(QStringLiteral("com.tessarine.mvurlsession"), 0,
                                                         QStringLiteral("Timeout while downloading data."));
    // "<?xml" then a character of two bytes that the 39-byte cut splits.
    QByteArray split = "<?xml version=\"1.0\"?><Title>abcdefghij";
    split += "\xc3\xa9</Title>";
    // The declaration takes 21 bytes, "<Title>" 7 and the letters 10, so the two-byte character
    // starts at offset 38. The first 39 bytes then end in a lone \xc3, which must not count as
    // invalid UTF-8.
    ASSERT_EQ(split.indexOf("\xc3"), 38);

    // The passing rows show that case is ignored and that five bytes are enough. The UTF-16 row
    // gives its length, 12, because a plain literal would end at the first zero byte. In the
    // invalid UTF-8 row the stray bytes sit at offsets 24 and 26, within the first 39, so the
    // answer fails although it starts with a declaration.
    const AnswerRow rows[] = {
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetUserResponse/>", {}, true, {}, {}},
        {"shorter than 39 bytes", "<?xml?><a/>", {}, true, {}, {}},
        {"exactly the five bytes", "<?xml", {}, true, {}, {}},
        {"capitals", "<?XML VERSION=\"1.0\"?><A/>", {}, true, {}, {}},
        {"character cut at byte 39", split, {}, true, {}, {}},
        {"data besides a transport error", "<?xml version=\"1.0\"?><a>", timeout, true, {}, {}},
        {"fewer than five bytes", "<?xm", {}, false, kRZCErrorSourceEBay, kConnectionMessage},
        {"byte-order mark",
         "\xef\xbb\xbf<?xml version=\"1.0\"?><a/>",
         {},
         false,
         kRZCErrorSourceEBay,
         kConnectionMessage},
        {"leading white space",
         " <?xml version=\"1.0\"?><a/>",
         {},
         false,
         kRZCErrorSourceEBay,
         kConnectionMessage},
        {"HTML error page",
         "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>",
         {},
         false,
         kRZCErrorSourceEBay,
         kConnectionMessage},
        {"HTML without doctype",
         "<html><head><title>Service Unavailable</title></head></html>",
         {},
         false,
         kRZCErrorSourceEBay,
         kConnectionMessage},
        {"UTF-16",
         QByteArray("\xff\xfe<\0?\0x\0m\0l\0", 12),
         {},
         false,
         kRZCErrorSourceEBay,
         kConnectionMessage},
        {"invalid UTF-8 after the declaration's start",
         "<?xml version=\"1.0\"?><a>\xe9t\xe9</a>",
         {},
         false,
         kRZCErrorSourceEBay,
         kConnectionMessage},
        {"empty with a transport error",
         {},
         timeout,
         false,
         kRZCErrorSourceSystem,
         QStringLiteral("Timeout while downloading data.")},
        {"empty without a transport error", {}, {}, false, kRZCErrorSourceEBay, kConnectionMessage},
    };
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets a fresh operation, since a passing check does not clear an envelope left
        // by an earlier failure. The connector can be null because the check sends nothing.
        auto op = RZCGenericEbayOperation::operationWithConnector(nullptr);
        EXPECT_EQ(op->validateReceivedXMLData(row.data, row.transportError), row.passes);
        const RZCErrorEnvelopePtr envelope = op->errorEnvelope();
        if (row.passes) {
            EXPECT_EQ(envelope, nullptr);
            EXPECT_FALSE(op->errorOccurred());
            // A passing row has no envelope, so the checks below would dereference null.
            continue;
        }
        ASSERT_NE(envelope, nullptr);
        EXPECT_TRUE(op->errorOccurred());
        EXPECT_EQ(envelope->source(), row.source);
        EXPECT_EQ(envelope->operation(), QStringLiteral("GenericEbayOperation"));
        // Asserted rather than expected, because first() needs a non-empty list.
        ASSERT_EQ(envelope->errors().size(), 1);
        const RZCErrorPtr error = envelope->errors().first();
        // The code and level are the same for a bad answer and a transport failure; source and
        // message tell the two apart.
        EXPECT_EQ(error->code(), kRZCEbayOperationCode_internal);
        EXPECT_EQ(error->level(), kRZCErrorLevelError);
        EXPECT_EQ(error->message(), row.message);
        EXPECT_TRUE(envelope->hasError());
        EXPECT_EQ(envelope->firstError(), error);
    }
}

// fromRawData wraps the buffer without copying it or ending it with a zero, so the array's length
// is the one thing that marks where the answer stops.
TEST_F(AnswerCheckTest, ReadsNoByteBeyondTheAnswer)
{
    // The answer is the first four bytes of a buffer that goes on with "l":
    // reading past its end would make it pass.
    static const char buffer[] = "<?xml version=\"1.0\"?>";
    auto op = RZCGenericEbayOperation::operationWithConnector(nullptr);
    EXPECT_FALSE(op->validateReceivedXMLData(QByteArray::fromRawData(buffer, 4)));
    // The same buffer with one byte more passes, which shows that the length alone decided the
    // result above.
    EXPECT_TRUE(op->validateReceivedXMLData(QByteArray::fromRawData(buffer, 5)));
}

TEST_F(AnswerCheckTest, AFailureReplacesAnEarlierEnvelopeAndAPassLeavesItAlone)
{
    auto op = RZCGenericEbayOperation::operationWithConnector(nullptr);
    ASSERT_FALSE(op->validateReceivedXMLData({}));
    // Holding the first envelope keeps its address in use, so the pointer comparison at the end
    // cannot be fooled by a new envelope allocated in the same place.
    const RZCErrorEnvelopePtr first = op->errorEnvelope();
    EXPECT_TRUE(op->validateReceivedXMLData("<?xml version=\"1.0\"?><a/>"));
    EXPECT_EQ(op->errorEnvelope(), first);
    EXPECT_FALSE(op->validateReceivedXMLData("<html/>"));
    EXPECT_NE(op->errorEnvelope(), first);
}
