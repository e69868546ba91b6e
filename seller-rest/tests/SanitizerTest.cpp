// The sanitizer: wire forms, parameter texts, header choices, dates.

#include "RestTestSupport.h"

#include <seller-rest/framework/ERAC.h>
#include <seller-rest/framework/schema/ERACCommonModels.h>

#include <QPoint>
#include <QTimeZone>

namespace {

// Fixed in UTC, so the expected texts do not depend on the zone of the machine.
const QDateTime kMoment(QDate(2024, 3, 1), QTime(14, 5, 9), Qt::UTC);

// Sets the zone that ERACSanitizer::dateToString() reads for as long as the object lives. The
// destructor also runs when an assertion leaves the test early, so the zone cannot leak into other
// tests. It clears the zone and does not restore an earlier one, so two of these must not be
// nested.
class ZoneOfSharedConfiguration
{
public:
    explicit ZoneOfSharedConfiguration(const QTimeZone& zone)
    {
        ERACDefaultConfiguration::sharedConfig()->setSerializationTimeZone(zone);
    }
    ~ZoneOfSharedConfiguration()
    {
        ERACDefaultConfiguration::sharedConfig()->setSerializationTimeZone(std::nullopt);
    }
};

} // namespace

TEST(Sanitizer, WireFormsAtEveryDepth)
{
    ERACSanitizer sanitizer;
    ERACAmount amount;
    amount.setCurrency(QStringLiteral("EUR"));
    amount.setValue(QStringLiteral("12.50"));
    // The same date sits at the top and inside a map inside a list, so the conversion has to go
    // down through both kinds of container. The model is wrapped in a variant and must come out as
    // a plain map.
    const QVariantMap in{
        {QStringLiteral("when"), kMoment},
        {QStringLiteral("amount"), qv::rest::modelVariant<ERACTraits>(amount)},
        {QStringLiteral("numbers"), QVariantList{1, 2.5, true}},
        {QStringLiteral("nested"), QVariantList{QVariantMap{{QStringLiteral("at"), kMoment}}}},
        {QStringLiteral("gone"), QVariant()},
        {QStringLiteral("nothing"), qv::rest::jsonNull()}};
    const QVariantMap out = sanitizer.sanitizeForSerialization(in).toMap();
    EXPECT_EQ(out.value(QStringLiteral("when")), QStringLiteral("2024-03-01T14:05:09Z"));
    EXPECT_EQ(out.value(QStringLiteral("amount")).toMap(),
              (QVariantMap{{QStringLiteral("currency"), QStringLiteral("EUR")},
                           {QStringLiteral("value"), QStringLiteral("12.50")}}));
    // Numbers and Booleans already have a wire form and pass through unchanged; true does not turn
    // into 1 here, unlike in parameter texts.
    EXPECT_EQ(out.value(QStringLiteral("numbers")).toList(), (QVariantList{1, 2.5, true}));
    EXPECT_EQ(out.value(QStringLiteral("nested")).toList().value(0).toMap().value(QStringLiteral("at")),
              QStringLiteral("2024-03-01T14:05:09Z"));
    // An invalid variant drops its key altogether, whereas jsonNull() keeps the key. A caller who
    // wants to send null has to use the latter.
    EXPECT_FALSE(out.contains(QStringLiteral("gone")));
    // A JSON null is sent as null.
    EXPECT_TRUE(qv::rest::isJsonNull(out.value(QStringLiteral("nothing"))));
    // The second step, from wire value to JSON, has to keep that null as well; the assertion
    // guards the dereference below.
    const auto json = qv::rest::jsonFromWireValue(out);
    ASSERT_TRUE(json.has_value());
    EXPECT_TRUE(json->toObject().value(QStringLiteral("nothing")).isNull());
    EXPECT_FALSE(sanitizer.sanitizeForSerialization(QVariant()).isValid());
}

TEST(Sanitizer, UnknownKindsRaiseInvalidObjectArgument)
{
    ERACSanitizer sanitizer;
    // A valid variant of a kind that has no wire form. It is put inside a map, so the exception
    // has to come from a nested value.
    const QVariant point = QVariant::fromValue(QPoint(1, 2));
    try {
        sanitizer.sanitizeForSerialization(QVariantMap{{QStringLiteral("p"), point}});
        // Reached only if nothing was thrown. The exception is caught by hand because its reason
        // is checked too, which EXPECT_THROW does not allow.
        FAIL() << "no exception";
    } catch (const qv::rest::InvalidObjectArgumentException& e) {
        EXPECT_EQ(qv::rest::InvalidObjectArgumentException::name(),
                  QStringLiteral("InvalidObjectArgumentException"));
        // Only the start and the end of the reason are fixed; the text between them, which tells
        // of the object, is left open.
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("*** The argument object: "))) << e.what();
        EXPECT_TRUE(e.reason().endsWith(QStringLiteral(" is invalid"))) << e.what();
    }
    // The two entry points differ: sanitizeForSerialization() lets an invalid variant through as
    // invalid and accepts maps, but a parameter text can be made from neither.
    EXPECT_THROW(sanitizer.parameterToString(QVariant()), qv::rest::InvalidObjectArgumentException);
    EXPECT_THROW(sanitizer.parameterToString(QVariantMap{}), qv::rest::InvalidObjectArgumentException);
}

TEST(Sanitizer, ParameterTexts)
{
    ERACSanitizer sanitizer;
    // Lists are joined with commas and nested lists are flattened first, so ["a", ["b", "c"]]
    // gives a,b,c. A Boolean becomes a digit, false giving 0, and not a word.
    const struct
    {
        const char* name;
        QVariant in;
        QString out;
    } cases[] = {
        {"text", QStringLiteral("a b"), QStringLiteral("a b")},
        {"integer", 42, QStringLiteral("42")},
        {"decimal", 12.5, QStringLiteral("12.5")},
        {"Boolean", false, QStringLiteral("0")},
        {"date", kMoment, QStringLiteral("2024-03-01T14:05:09Z")},
        {"numbers", QVariantList{1, 2, 3}, QStringLiteral("1,2,3")},
        {"nested arrays flatten",
         QVariantList{QStringLiteral("a"), QVariantList{QStringLiteral("b"), QStringLiteral("c")}},
         QStringLiteral("a,b,c")},
        {"empty array", QVariantList{}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QString compares null and empty texts as equal, so the empty array row accepts either.
        EXPECT_EQ(sanitizer.parameterToString(c.in), c.out);
    }
}

TEST(Sanitizer, AcceptAndContentTypeChoices)
{
    ERACSanitizer sanitizer;
    // Each list goes to both functions. If a JSON type is in it, that type alone is chosen
    // wherever it stands; otherwise Accept joins all types in lower case and Content-Type takes
    // the first. A +json suffix with a charset counts as JSON, but text/json does not. An empty
    // list gives no Accept, yet Content-Type falls back to application/json.
    const struct
    {
        QStringList types;
        QString accept;
        QString contentType;
    } cases[] = {
        {{}, QString(), QStringLiteral("application/json")},
        {{QStringLiteral("Text/Plain"), QStringLiteral("Text/HTML")},
         QStringLiteral("text/plain, text/html"),
         QStringLiteral("text/plain")},
        {{QStringLiteral("text/plain"), QStringLiteral("application/json")},
         QStringLiteral("application/json"),
         QStringLiteral("application/json")},
        {{QStringLiteral("APPLICATION/JSON")},
         QStringLiteral("application/json"),
         QStringLiteral("application/json")},
        {{QStringLiteral("application/problem+json; charset=utf-8")},
         QStringLiteral("application/json"),
         QStringLiteral("application/json")},
        {{QStringLiteral("Multipart/Form-Data"), QStringLiteral("application/x-www-form-urlencoded")},
         QStringLiteral("multipart/form-data, application/x-www-form-urlencoded"),
         QStringLiteral("multipart/form-data")},
        {{QStringLiteral("text/json")}, QStringLiteral("text/json"), QStringLiteral("text/json")},
        {{QStringLiteral("text/tab-separated-values")},
         QStringLiteral("text/tab-separated-values"),
         QStringLiteral("text/tab-separated-values")},
    };
    for (const auto& c : cases) {
        // The types themselves label the row, so the first row, with an empty list, has an empty
        // label.
        SCOPED_TRACE(c.types.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(sanitizer.selectHeaderAccept(c.types), c.accept);
        EXPECT_EQ(sanitizer.selectHeaderContentType(c.types), c.contentType);
    }
}

TEST(Sanitizer, DatesInTheSharedConfigurationsZone)
{
    // With no zone set, dates are written in UTC with a Z.
    EXPECT_EQ(ERACSanitizer::dateToString(kMoment), QStringLiteral("2024-03-01T14:05:09Z"));
    {
        // A zone set on a client's own configuration changes nothing.
        ERACDefaultConfiguration own;
        // The offset is in seconds: 5 * 3600 + 1800 = 19800, which is +05:30. dateToString() is
        // static and is given no configuration, so it cannot see this one.
        own.setSerializationTimeZone(QTimeZone(5 * 3600 + 1800));
        EXPECT_EQ(ERACSanitizer::dateToString(kMoment), QStringLiteral("2024-03-01T14:05:09Z"));
    }
    {
        // 14:05:09 plus 5:30 is 19:35:09, with the offset written out. The block ends the zone's
        // life before the next one is set.
        const ZoneOfSharedConfiguration zone(QTimeZone(5 * 3600 + 1800));
        EXPECT_EQ(ERACSanitizer::dateToString(kMoment), QStringLiteral("2024-03-01T19:35:09+05:30"));
        // Each prefix reads its own shared configuration.
        EXPECT_EQ(ERTSSanitizer::dateToString(kMoment), QStringLiteral("2024-03-01T14:05:09Z"));
    }
    {
        // A negative offset moves the clock back, from 14:05:09 to 07:05:09, and is written with
        // its minus sign.
        const ZoneOfSharedConfiguration zone(QTimeZone(-7 * 3600));
        EXPECT_EQ(ERACSanitizer::dateToString(kMoment), QStringLiteral("2024-03-01T07:05:09-07:00"));
    }
    {
        // A zone that is set but has offset 0 is written as Z, not as +00:00, so the text equals
        // that of no zone at all.
        const ZoneOfSharedConfiguration zone(QTimeZone(0));
        EXPECT_EQ(ERACSanitizer::dateToString(kMoment), QStringLiteral("2024-03-01T14:05:09Z"));
    }
}
