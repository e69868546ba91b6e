// The response deserializer and the ISO 8601 reader.

#include "RestTestSupport.h"

#include <seller-rest/framework/ERAC.h>
#include <seller-rest/framework/ERMA.h>
#include <seller-rest/framework/ERNG.h>
#include <seller-rest/framework/ISO8601.h>
#include <seller-rest/framework/schema/ERACCommonModels.h>

#include <QLocale>

using qv::rest::Number;

namespace {

// Wraps a literal as a raw response body. The text ends at its first zero byte, so a body with one
// inside can't be written this way.
QVariant bytes(const char* text)
{
    return QByteArray(text);
}

// Number is not one of QVariant's built-in types, so expected values go in through fromValue.
QVariant number(const Number& n)
{
    return QVariant::fromValue(n);
}

} // namespace

// Each row feeds one body and one type name to the deserializer and checks value and error apart,
// since a row may have both: TRUE fails as JSON with 3840 and still gives a Boolean. Nulls are
// dropped by default, so [1, 2, null, 3] comes back as three numbers.
TEST(Deserializer, ResultTypesAndTheirFailures)
{
    ERACResponseDeserializer deserializer;
    const QString domain = QStringLiteral("ERACDeserializationErrorDomainKey");
    const struct
    {
        const char* name;
        QVariant in;
        const char* type;
        QVariant expected; // invalid: nothing
        qint64 errorCode;  // 0: no error
    } cases[] = {
        {"numbers with a null", bytes("[1, 2, null, 3]"), "NSArray* /* NSNumber */",
         QVariantList{number(Number(1)), number(Number(2)), number(Number(3))}, 0},
        {"array of models pattern", bytes("[\"a\", null]"), "NSArray<NSString>*",
         QVariantList{QStringLiteral("a")}, 0},
        {"dictionary drops nulls", bytes("{\"a\": \"x\", \"b\": null}"),
         "NSDictionary* /* NSString, NSString */", QVariantMap{{QStringLiteral("a"), QStringLiteral("x")}},
         0},
        {"dictionary of numbers", bytes("{\"a\": 1}"), "NSDictionary<NSString, NSNumber>*",
         QVariantMap{{QStringLiteral("a"), number(Number(1))}}, 0},
        {"date with milliseconds", bytes("\"2019-10-04T18:49:26.123Z\""), "NSDate*",
         QDateTime(QDate(2019, 10, 4), QTime(18, 49, 26), Qt::UTC), 0},
        {"no date", bytes("\"Oct 4, 2019\""), "NSDate*", QVariant(), 143553},
        {"empty date text", bytes("\"\""), "NSDate*", QVariant(), 0},
        {"TRUE is no JSON but a Boolean", bytes("TRUE"), "NSNumber*", number(Number(true)), 3840},
        {"number text", bytes("\"1.5\""), "NSNumber*", number(Number(1.5)), 0},
        {"no number", bytes("\"many\""), "NSNumber*", QVariant(), 143553},
        {"Boolean as text", bytes("true"), "NSString*", QStringLiteral("1"), 0},
        {"bytes as they are", bytes("\x01\x02 not json"), "NSData*", bytes("\x01\x02 not json"), 0},
        {"tab-separated text", bytes("a\tb\n1\t2\n"), "NSObject*",
         QVariant::fromValue(QJsonValue(QStringLiteral("a\tb\n1\t2\n"))), 3840},
        {"a lone number", bytes("42"), "NSObject*", QVariant::fromValue(QJsonValue(42)), 0},
        {"null with a model type", bytes("null"), "ERACAmount*", QVariant(), 0},
        {"unknown type", bytes("{}"), "ERACNoSuchModel*", QVariant(), 143528},
        {"array with a model type", bytes("[{}]"), "ERACAmount*", QVariant(),
         qv::rest::mapper::InvalidDataErrorCode},
        {"not UTF-8 either", bytes("\xff\xfe\x80"), "NSObject*", QVariant(), 3840},
        {"no type", bytes("{}"), "", QVariant(), 0},
        {"array where a dictionary is expected", bytes("[]"), "NSDictionary* /* NSString, NSString */",
         QVariant(), 143553},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so a code left by an earlier row can't pass for this one's.
        qv::Error error;
        const QVariant out = deserializer.deserialize(c.in, QString::fromLatin1(c.type), &error);
        // The type name is printed on failure because two variants can show the same text and
        // still differ in type.
        EXPECT_EQ(out, c.expected) << out.typeName();
        // An error that was never set counts as 0, which lets rows with and without an error share
        // one check.
        EXPECT_EQ(error.isValid() ? error.code() : 0, c.errorCode) << error.description().toStdString();
        // The domain is compared for these two codes alone; rows with other codes are checked by
        // code.
        if (c.errorCode == 143553 || c.errorCode == 143528) {
            EXPECT_EQ(error.domain(), domain);
        }
    }
}

TEST(Deserializer, NullsCanCountAsErrors)
{
    ERACResponseDeserializer deserializer;
    deserializer.setTreatNullAsError(true);
    qv::Error error;
    // With the flag set, one null spoils the whole answer: the 1 before it is not returned either.
    EXPECT_FALSE(
        deserializer.deserialize(bytes("[1, null]"), QStringLiteral("NSArray* /* NSNumber */"), &error)
            .isValid());
    EXPECT_EQ(error.code(), ERACEmptyValueOccurredErrorCode);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Received response contains null value in dictionary or array response"));
}

// The type is passed once with a star and once without, and both messages must show it without.
// The first quotes the raw body, the second the value already read from JSON, so [soon] has no
// quotation marks.
TEST(Deserializer, MessagesNameTheTypeWithoutItsStar)
{
    ERACResponseDeserializer deserializer;
    qv::Error error;
    deserializer.deserialize(bytes("{\"a\":1}"), QStringLiteral("ERACNoSuchModel*"), &error);
    EXPECT_EQ(error.code(), ERACUnknownResponseObjectErrorCode);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Unknown response expected type ERACNoSuchModel [response: {\"a\":1}]"));
    // Reuses the error of the call before, so this call must overwrite it.
    deserializer.deserialize(bytes("\"soon\""), QStringLiteral("NSDate"), &error);
    EXPECT_EQ(error.code(), ERACTypeMismatchErrorCode);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Received response [soon] is not an object of type NSDate"));
}

TEST(Deserializer, ModelsByName)
{
    ERACResponseDeserializer deserializer;
    qv::Error error;
    // The amount arrives as a JSON number but the model keeps it as text, so 12.5 must come out as
    // "12.5".
    const QVariant out = deserializer.deserialize(bytes("{\"currency\":\"USD\",\"value\":12.5}"),
                                                  QStringLiteral("ERACAmount*"), &error);
    // The cast gives null both when there is no model and when it is of another class; the ASSERT
    // below then stops the test before the pointer is used.
    const auto amount = std::dynamic_pointer_cast<ERACAmount>(qv::rest::modelFromVariant<ERACTraits>(out));
    ASSERT_NE(amount, nullptr) << error.description().toStdString();
    EXPECT_EQ(amount->value(), QStringLiteral("12.5"));
    const QVariant list = deserializer.deserialize(bytes("[{\"unit\":\"DAY\"},{\"value\":\"3\"}]"),
                                                   QStringLiteral("NSArray<ERACTimeDuration>*"), &error);
    // Must hold before element 1 is read below.
    ASSERT_EQ(list.toList().size(), 2);
    const auto second =
        std::dynamic_pointer_cast<ERACTimeDuration>(qv::rest::modelFromVariant<ERACTraits>(list.toList()[1]));
    ASSERT_NE(second, nullptr);
    // The reverse of the amount above: the JSON text "3" becomes a Number. The object has no unit,
    // which does not keep the model from being built.
    EXPECT_EQ(second->value(), Number(3.0));
    // The other prefixes do not see the Account models.
    EXPECT_EQ(ERMAObject::classNamed(QStringLiteral("ERACAmount")), nullptr);
    EXPECT_NE(ERMAObject::classNamed(QStringLiteral("ERMAAmount")), nullptr);
    // A name is found just among its own prefix's models: a TimeDuration exists for ERNG but not
    // for ERMA.
    EXPECT_EQ(ERMAObject::classNamed(QStringLiteral("ERMATimeDuration")), nullptr);
    EXPECT_NE(ERNGObject::classNamed(QStringLiteral("ERNGTimeDuration")), nullptr);
}

TEST(Deserializer, NumbersAreReadWithADotInEveryLocale)
{
    // A default-built QLocale takes on the current default, so this keeps the one to put back.
    const QLocale saved;
    // German writes the decimal point as a comma; a reader that followed the default locale would
    // not take "1.5" as one and a half.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ERACResponseDeserializer deserializer;
    qv::Error error;
    const QVariant out = deserializer.deserialize(bytes("\"1.5\""), QStringLiteral("NSNumber"), &error);
    // The default locale belongs to the whole process, so it is restored before any check and
    // later tests don't inherit it.
    QLocale::setDefault(saved);
    EXPECT_EQ(out, number(Number(1.5)));
    // A decimal comma is a mismatch; it must not be read as 1 or as 15.
    EXPECT_FALSE(deserializer.deserialize(bytes("\"1,5\""), QStringLiteral("NSNumber"), &error).isValid());
    EXPECT_EQ(error.code(), ERACTypeMismatchErrorCode);
}

// Parts left out count as their lowest value, so "2019" is midnight on 1 January. An offset is
// subtracted to reach UTC: 18:49:26+05:30 is 13:19:26, and 18:49:26-07:00 is 01:49:26 the next
// day. A lone digit as in +2 means hours.
TEST(ISO8601, TheLenientReader)
{
    const QDateTime at1849(QDate(2019, 10, 4), QTime(18, 49, 26), Qt::UTC);
    // The limit for offsets lies at 18 hours: -18:00 moves noon to 06:00 the next day, while
    // -18:01 is ignored and noon stays. Text with no leading year, or with month 13, gives an
    // invalid date.
    const struct
    {
        const char* in;
        QDateTime out; // invalid: nothing
    } cases[] = {
        {"2019-10-04T18:49:26.000Z", at1849},
        {"2019-10-04 18:49:26", at1849},
        {"2019-10-04T18:49:26+0530", QDateTime(QDate(2019, 10, 4), QTime(13, 19, 26), Qt::UTC)},
        {"2019-10-04T18:49:26+05:30", QDateTime(QDate(2019, 10, 4), QTime(13, 19, 26), Qt::UTC)},
        {"2019-10-04T18:49:26-07:00", QDateTime(QDate(2019, 10, 5), QTime(1, 49, 26), Qt::UTC)},
        {"2019-10-04T18:49:26+2", QDateTime(QDate(2019, 10, 4), QTime(16, 49, 26), Qt::UTC)},
        {"2019-10-04T18:49", QDateTime(QDate(2019, 10, 4), QTime(18, 49), Qt::UTC)},
        {"2019-10-04", QDateTime(QDate(2019, 10, 4), QTime(0, 0), Qt::UTC)},
        {"2019", QDateTime(QDate(2019, 1, 1), QTime(0, 0), Qt::UTC)},
        // Offsets past any zone's (the hours would overflow in seconds) are not applied.
        {"2026-03-01T12:00:00-99999999", QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)},
        {"2026-03-01T12:00:00+999999999", QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)},
        {"2026-03-01T12:00:00+999999:59", QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)},
        {"2026-03-01T12:00:00-18:01", QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)},
        {"2026-03-01T12:00:00-18:00", QDateTime(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC)},
        {"2026-03-01T12:00:00+14:00", QDateTime(QDate(2026, 2, 28), QTime(22, 0), Qt::UTC)},
        {"Oct 4, 2019", QDateTime()},
        {"2019-13-01", QDateTime()},
        {"", QDateTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // QDateTime compares points in time, so a result in another zone would match too if it is
        // the same instant.
        EXPECT_EQ(qv::rest::readISO8601(QString::fromLatin1(c.in)), c.out);
    }
}
