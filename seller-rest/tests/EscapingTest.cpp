// Percent-escaping of path and query values, and the query string.

#include "RestTestSupport.h"

#include <seller-rest/framework/ERAC.h>

using namespace rest_test;

namespace {

// Escapes the whole text at once, byte by byte: what the run-wise escaping
// must equal.
QString escapedAtOnce(const QString& text, bool path)
{
    QString out;
    // Works on UTF-8 bytes, not on characters, so one character can give several escapes: a u
    // umlaut becomes %C3%BC.
    for (const char ch : text.toUtf8()) {
        // Plain char may be signed; a byte above 0x7F would then be negative and print as a wrong
        // hex number.
        const uchar c = uchar(ch);
        // Slash and question mark may stand in a query but would split or end a path, so they are
        // kept for queries alone.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~' || (!path && (c == '/' || c == '?'));
        // The value is padded to two digits, so a tab becomes %09 and not %9. In "%%1" the first
        // percent sign stays as it is and %1 is replaced.
        out += keep ? QString(QLatin1Char(char(c)))
                    : QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

} // namespace

TEST(Escaping, QueryAndPathValues)
{
    // Two code points outside the basic plane, so four UTF-16 units in a QString and eight bytes
    // in UTF-8.
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // emoji with skin tone
    // Puts the emoji across unit 50: 49 letters, then 4 units, then 67 letters make 120. A cut
    // after 50 units would part the first surrogate pair, and each half alone would be escaped
    // wrongly.
    const QString acrossFifty = QString(49, QLatin1Char('a')) + thumbs + QString(67, QLatin1Char('b'));
    ASSERT_EQ(acrossFifty.size(), 120);
    const struct
    {
        const char* name;
        QString in;
        QString query;
        QString path;
    } cases[] = {
        {"blank", QStringLiteral("a b"), QStringLiteral("a%20b"), QStringLiteral("a%20b")},
        {"delimiters", QStringLiteral("x=1&y"), QStringLiteral("x%3D1%26y"), QStringLiteral("x%3D1%26y")},
        {"umlaut", QString::fromUtf8("\xC3\xBC"), QStringLiteral("%C3%BC"), QStringLiteral("%C3%BC")},
        {"slash and question mark", QStringLiteral("a/b?c"), QStringLiteral("a/b?c"),
         QStringLiteral("a%2Fb%3Fc")},
        {"unreserved", QStringLiteral("A-z_0.9~"), QStringLiteral("A-z_0.9~"), QStringLiteral("A-z_0.9~")},
        {"empty", QString(), QString(), QString()},
        {"emoji across 50", acrossFifty, escapedAtOnce(acrossFifty, false), escapedAtOnce(acrossFifty, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ERACPercentEscapedStringFromString(c.in), c.query);
        EXPECT_EQ(qv::rest::percentEscapedPathSegment(c.in), c.path);
    }
    // Checks the helper against a literal, since the emoji row takes its expected values from it.
    EXPECT_TRUE(escapedAtOnce(acrossFifty, false).contains(QStringLiteral("%F0%9F%91%8D%F0%9F%8F%BD")));
}

TEST(Escaping, QueryStrings)
{
    // This client just builds strings here; no request is sent to its host.
    const auto client = std::make_shared<ERTSApiClient>(QUrl(QStringLiteral("https://example.test/v1")));
    // Packs a list and its format into the variant that the query builder takes as a value.
    const auto collection = [](QVariantList values, const char* format) {
        return QVariant::fromValue(ERTSQueryParamCollection(std::move(values), QString::fromLatin1(format)));
    };
    // The format "multi" repeats the name for each value. The others join the values first and
    // then escape the result, separator included: csv gives a%2Cb, tsv a%09b, pipes a%7Cb.
    const struct
    {
        const char* name;
        QString path;
        // Keeps the parameters in the order they are listed, so b=2 can come before a=1.
        qv::rest::Params query;
        QString expected;
    } cases[] = {
        {"no parameters", QStringLiteral("/p"), {}, QStringLiteral("/p")},
        {"in the order given",
         QStringLiteral("/p"),
         {{"b", QStringLiteral("2")}, {"a", QStringLiteral("1")}},
         QStringLiteral("/p?b=2&a=1")},
        {"multi alone",
         QStringLiteral("/p"),
         {{"ids", collection({1, 2, 3}, "multi")}},
         QStringLiteral("/p?ids=1&ids=2&ids=3")},
        {"multi after another",
         QStringLiteral("/p"),
         {{"a", QStringLiteral("x")}, {"ids", collection({1, 2, 3}, "multi")}},
         QStringLiteral("/p?a=x&ids=1&ids=2&ids=3")},
        {"empty multi first",
         QStringLiteral("/p"),
         {{"ids", collection({}, "multi")}, {"a", QStringLiteral("x")}},
         QStringLiteral("/p?a=x")},
        {"csv",
         QStringLiteral("/p"),
         {{"c", collection({QStringLiteral("a"), QStringLiteral("b")}, "csv")}},
         QStringLiteral("/p?c=a%2Cb")},
        {"tsv",
         QStringLiteral("/p"),
         {{"t", collection({QStringLiteral("a"), QStringLiteral("b")}, "tsv")}},
         QStringLiteral("/p?t=a%09b")},
        {"pipes",
         QStringLiteral("/p"),
         {{"p", collection({QStringLiteral("a"), QStringLiteral("b")}, "pipes")}},
         QStringLiteral("/p?p=a%7Cb")},
        {"numbers and Booleans",
         QStringLiteral("/p"),
         {{"n", 12.5}, {"i", 3}, {"b", true}},
         QStringLiteral("/p?n=12.5&i=3&b=1")},
        {"escaped names and values",
         QStringLiteral("/p"),
         {{"a b", QStringLiteral("x=1&y")}},
         QStringLiteral("/p?a%20b=x%3D1%26y")},
        {"a path that holds a query goes on with &",
         QStringLiteral("/p?x=1"),
         {{"a", QStringLiteral("1")}},
         QStringLiteral("/p?x=1&a=1")},
        {"a value without a value is skipped",
         QStringLiteral("/p"),
         {{"a", QVariant()}, {"b", QStringLiteral("2")}},
         QStringLiteral("/p?b=2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client->pathWithQueryParamsToString(c.path, c.query), c.expected);
    }
}

// The dot is an unreserved character, so escaping leaves "." and ".." as they are, and as whole
// segments they would be resolved away and lead to another path. They are therefore refused, while
// dots inside a longer value are fine.
TEST_F(RestTest, PathValuesAreEscapedAndDotSegmentsAreRefused)
{
    // Answers whatever path arrives, so a wrongly escaped one shows up as a different target below
    // and not as a failed request.
    server.on("GET", "/sell/test/v1/*", FakeResponse::json(200, "{}"));
    ERTSThingApi api(client);
    const struct
    {
        const char* name;
        QString id;
        QByteArray target; // empty: refused, nothing sent
    } cases[] = {
        {"slash and question mark", QStringLiteral("a/b?c"), "/sell/test/v1/thing/a%2Fb%3Fc"},
        {"blank and umlaut", QString::fromUtf8("a b\xC3\xBC"), "/sell/test/v1/thing/a%20b%C3%BC"},
        {"dots inside", QStringLiteral("a..b"), "/sell/test/v1/thing/a..b"},
        {"dot", QStringLiteral("."), {}},
        {"dot dot", QStringLiteral(".."), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both requestCount and lastRequest must speak of this row alone.
        server.clearRequests();
        auto out = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
        const auto task = api.getThingWithThingId(c.id, capture<ERTSThing>(out));
        if (c.target.isEmpty()) {
            // Reported before the call returns; nothing goes out.
            EXPECT_EQ(task, nullptr);
            EXPECT_EQ(out->calls, 1);
            EXPECT_EQ(out->error.domain(), qv::rest::RequestSerializationErrorDomain);
            // Gives the event loop 50 ms in which a request that was started after all would reach
            // the server.
            qv::test::processEventsFor(50);
            EXPECT_EQ(server.requestCount(), 0);
            continue;
        }
        ASSERT_TRUE(out->wait());
        EXPECT_FALSE(out->error) << out->error.description().toStdString();
        // Compares the target as it came over the wire, where %2F must not have turned back into a
        // slash.
        EXPECT_EQ(server.lastRequest().target, c.target);
    }
}
