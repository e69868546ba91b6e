// RZCError and RZCErrorEnvelope: building from service records, the
// predicates, and the keyed-archive form.
#include <core/operations/RZCErrorEnvelope.h>

#include <platform/KeyedArchiver.h>
#include <platform/PropertyList.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Shopping.h>

#include <gtest/gtest.h>

namespace {

using ErrorEnvelopeTest = qv::test::HomeTest;

// Builds Trading records from pairs of code and severity, in the order given. The long message is
// derived from the code ("long 100"), while the short one is the same throughout.
MVArrayPtr tradingErrors(const QList<std::pair<const char*, const char*>>& codeAndSeverity)
{
    auto list = std::make_shared<MVArray>();
    for (const auto& [code, severity] : codeAndSeverity) {
        auto e = EBayErrorType::errorType();
        e->setErrorCode(QString::fromLatin1(code));
        e->setSeverityCode(QString::fromLatin1(severity));
        e->setLongMessage(QStringLiteral("long ") + QString::fromLatin1(code));
        e->setShortMessage(QStringLiteral("short"));
        list->append(MVGeneratedObjectPtr(e));
    }
    return list;
}

RZCErrorEnvelopePtr envelopeWithLevels(const QStringList& levels)
{
    // Codes are counted up from 1 in the order of the levels, so {W, E} gives a warning with code
    // "1" and an error with code "2". The level is passed on as it is, and a null string makes an
    // error without a level.
    auto envelope = std::make_shared<RZCErrorEnvelope>(kRZCErrorSourceEBay, QStringLiteral("op"));
    QList<RZCErrorPtr> errors;
    int n = 0;
    for (const QString& level : levels)
        errors << RZCError::errorWithCode(QString::number(++n), QStringLiteral("m"), level);
    envelope->setErrors(errors);
    return envelope;
}

} // namespace

TEST_F(ErrorEnvelopeTest, ErrorsFromRecordsOfEitherService)
{
    auto trading = EBayErrorType::errorType();
    trading->setErrorCode(QStringLiteral("21000"));
    trading->setSeverityCode(QStringLiteral("Error"));
    // Both texts are set so that the check on the message shows which one wins: the long one.
    trading->setLongMessage(QStringLiteral("Long text"));
    trading->setShortMessage(QStringLiteral("Short text"));
    RZCErrorPtr e = RZCError::errorWithEBayError(*trading);
    EXPECT_EQ(e->code(), QStringLiteral("21000"));
    EXPECT_EQ(e->message(), QStringLiteral("Long text"));
    // The service writes the severity as "Error", while the level is a constant of its own,
    // spelled "error" in the archive below. Building an error translates between the two.
    EXPECT_EQ(e->level(), kRZCErrorLevelError);

    auto shopping = ESErrorType::errorType();
    shopping->setErrorCode(QStringLiteral("10.12"));
    shopping->setSeverityCode(QStringLiteral("Warning"));
    shopping->setLongMessage(QStringLiteral("Item ended"));
    e = RZCError::errorWithEBayError(*shopping);
    EXPECT_EQ(e->code(), QStringLiteral("10.12"));
    EXPECT_EQ(e->level(), kRZCErrorLevelWarning);

    // Severities are compared exactly; anything else has no level.
    for (const char* severity : {"error", "CustomCode", ""}) {
        // The record is reused with a new severity in each pass. Even "error", the spelling of the
        // level itself, is not accepted as a severity from the service.
        shopping->setSeverityCode(QString::fromLatin1(severity));
        EXPECT_TRUE(RZCError::errorWithEBayError(*shopping)->level().isEmpty()) << severity;
    }
}

TEST_F(ErrorEnvelopeTest, IgnoreListDropsOnlyWarningsAndKeepsTheOrder)
{
    // The list must be stored before the envelope is built, because building is the step that
    // filters.
    qv::UserDefaults::standard().setObject(QVariantList{QStringLiteral("21917"), QStringLiteral("21919")},
                                           QStringLiteral("ebayWarningCodeIgnoreList"));
    // Of the five records, the warnings 21917 and 21919 are on the list and go. The error 21917
    // stays because its severity protects it, and the warning 5 stays because it is not listed,
    // which leaves three.
    const auto envelope = RZCErrorEnvelope::errorEnvelopeWithEBayErrors(tradingErrors({{"21917", "Warning"},
                                                                                       {"100", "Error"},
                                                                                       {"21917", "Error"},
                                                                                       {"21919", "Warning"},
                                                                                       {"5", "Warning"}}),
                                                                        QStringLiteral("GetItem"),
                                                                        QStringLiteral("service message"));
    EXPECT_EQ(envelope->source(), kRZCErrorSourceEBay);
    EXPECT_EQ(envelope->operation(), QStringLiteral("GetItem"));
    EXPECT_EQ(envelope->eBayMessage(), QStringLiteral("service message"));
    // Joining code and level into one text lets a single comparison cover the choice, the order
    // and the translated level.
    QStringList codes;
    for (const RZCErrorPtr& e : envelope->errors())
        codes << e->code() + QLatin1Char('/') + e->level();
    EXPECT_EQ(codes, QStringList({"100/error", "21917/error", "5/warning"}));
    EXPECT_EQ(envelope->firstError()->code(), QStringLiteral("100"));

    // If filtering leaves nothing, the caller still gets an envelope, only an empty one. Whether
    // something went wrong has to be asked with hasError(), not by testing the pointer.
    const auto allDropped = RZCErrorEnvelope::errorEnvelopeWithEBayErrors(
        tradingErrors({{"21919", "Warning"}}), QStringLiteral("GetItem"), QString());
    ASSERT_NE(allDropped, nullptr);
    EXPECT_TRUE(allDropped->errors().isEmpty());
    EXPECT_FALSE(allDropped->hasError());
}

TEST_F(ErrorEnvelopeTest, Predicates)
{
    const QString E = kRZCErrorLevelError, W = kRZCErrorLevelWarning, none;
    // isError() and containsOnlyWarnings() ask whether the entries are all of one kind, so both
    // are true for an empty envelope, while hasError() and containsWarning() need at least one
    // match. An entry without a level counts as neither kind and makes all four false.
    const struct
    {
        const char* name;
        QStringList levels;
        bool hasError, isError, containsWarning, containsOnlyWarnings;
        int firstErrorIndex; // -1: none
    } rows[] = {
        {"no errors", {}, false, true, false, true, -1},
        {"warnings alone", {W, W}, false, false, true, true, -1},
        {"warning then error", {W, E}, true, false, true, false, 1},
        {"errors alone", {E, E}, true, true, false, false, 0},
        {"no level", {none}, false, false, false, false, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto envelope = envelopeWithLevels(row.levels);
        EXPECT_EQ(envelope->hasError(), row.hasError);
        EXPECT_EQ(envelope->isError(), row.isError);
        EXPECT_EQ(envelope->containsWarning(), row.containsWarning);
        EXPECT_EQ(envelope->containsOnlyWarnings(), row.containsOnlyWarnings);
        // This compares pointers: firstError() must hand out the very object in the list, not an
        // equal copy. For {W, E} it skips the warning and gives index 1.
        EXPECT_EQ(envelope->firstError(),
                  row.firstErrorIndex < 0 ? nullptr : envelope->errors().at(row.firstErrorIndex));
    }
    const auto envelope = envelopeWithLevels({W, E});
    EXPECT_TRUE(envelope->hasErrorWithCode(QStringLiteral("2")));
    EXPECT_FALSE(envelope->hasErrorWithCode(QStringLiteral("3")));

    const auto local = RZCErrorEnvelope::errorEnvelopeWithMessage(
        QStringLiteral("Went wrong"), kRZCErrorSourceSystem, QStringLiteral("op"));
    ASSERT_EQ(local->errors().size(), 1);
    // An error made from a plain message has a null code, yet firstError() finds it, so it must
    // have been given the error level.
    EXPECT_TRUE(local->errors().first()->code().isNull());
    EXPECT_EQ(local->firstError()->message(), QStringLiteral("Went wrong"));
    EXPECT_EQ(local->source(), kRZCErrorSourceSystem);
}

TEST_F(ErrorEnvelopeTest, RepresentsEBayMessage)
{
    // An envelope stands for a service message when it has a message text and exactly one entry, a
    // warning. The steps below break one of these conditions at a time.
    auto envelope = std::make_shared<RZCErrorEnvelope>(kRZCErrorSourceEBay, QStringLiteral("op"));
    envelope->setErrors(
        {RZCError::errorWithCode(QStringLiteral("1"), QStringLiteral("m"), kRZCErrorLevelWarning)});
    EXPECT_FALSE(envelope->representsEBayMessage()); // no message
    envelope->setEBayMessage(QStringLiteral("Maintenance tonight"));
    EXPECT_TRUE(envelope->representsEBayMessage());
    envelope->setErrors(
        {RZCError::errorWithCode(QStringLiteral("1"), QStringLiteral("m"), kRZCErrorLevelError)});
    EXPECT_FALSE(envelope->representsEBayMessage());
    // Both warnings have the same code and the answer is still false: the number of entries
    // counts, not the number of different codes.
    envelope->setErrors(
        {RZCError::errorWithCode(QStringLiteral("1"), QStringLiteral("m"), kRZCErrorLevelWarning),
         RZCError::errorWithCode(QStringLiteral("1"), QStringLiteral("m"), kRZCErrorLevelWarning)});
    EXPECT_FALSE(envelope->representsEBayMessage());
}

// The archive keeps the class names and keys of the file format.
TEST_F(ErrorEnvelopeTest, KeyedArchiveRoundTrip)
{
    auto envelope =
        std::make_shared<RZCErrorEnvelope>(kRZCErrorSourceEBay, QStringLiteral("GenericEbayOperation"));
    // The second error has a null level and the envelope gets a service message. The first must
    // leave no key in the archive, and the second must not be written at all.
    envelope->setErrors(
        {RZCError::errorWithCode(QStringLiteral("21000"), QStringLiteral("Bad"), kRZCErrorLevelError),
         RZCError::errorWithCode(QStringLiteral("5"), QStringLiteral("Careful"), QString())});
    envelope->setEBayMessage(QStringLiteral("not archived"));

    qv::Error error;
    const QByteArray data =
        qv::KeyedArchiver::archivedDataWithRootObject(qv::objectVariant(envelope), &error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();

    // Structure: resolve UIDs by hand.
    const QVariantMap plist = qv::PropertyList::fromData(data).toMap();
    // A keyed archive is a flat table of objects that refer to each other by UID, the index into
    // this table.
    const QVariantList objects = plist.value("$objects").toList();
    // Follows a UID to its table entry and returns other values unchanged. The exact type is
    // compared as well, because canConvert() alone would also accept types that merely convert. An
    // index outside the table gives an invalid variant instead of a crash.
    auto deref = [&](const QVariant& v) {
        return v.canConvert<qv::PlistUid>() && v.metaType() == QMetaType::fromType<qv::PlistUid>()
                   ? objects.value(int(v.value<qv::PlistUid>().value))
                   : v;
    };
    // An object names its class indirectly: "$class" leads to another table entry, which holds the
    // name.
    auto className = [&](const QVariantMap& object) {
        return deref(object.value("$class")).toMap().value("$classname").toString();
    };
    const QVariantMap root = deref(plist.value("$top").toMap().value("root")).toMap();
    EXPECT_EQ(className(root), QStringLiteral("RZCErrorEnvelope"));
    // A QVariantMap returns its keys sorted, hence the alphabetical list. "$class" belongs to the
    // archive format and is taken out before comparing.
    QStringList rootKeys = root.keys();
    rootKeys.removeAll("$class");
    EXPECT_EQ(rootKeys, QStringList({"errors", "operation", "source"}));
    EXPECT_EQ(deref(root.value("source")).toString(), QStringLiteral("eBay"));
    const QVariantMap array = deref(root.value("errors")).toMap();
    EXPECT_EQ(className(array), QStringLiteral("NSArray"));
    // The array holds UIDs rather than the errors themselves, so each item has to be resolved
    // before its fields can be read.
    const QVariantList items = array.value("NS.objects").toList();
    ASSERT_EQ(items.size(), 2);
    const QVariantMap first = deref(items[0]).toMap();
    EXPECT_EQ(className(first), QStringLiteral("RZCError"));
    EXPECT_EQ(deref(first.value("code")).toString(), QStringLiteral("21000"));
    EXPECT_EQ(deref(first.value("message")).toString(), QStringLiteral("Bad"));
    EXPECT_EQ(deref(first.value("level")).toString(), QStringLiteral("error"));
    const QVariantMap second = deref(items[1]).toMap();
    EXPECT_FALSE(second.contains("level")); // absent stays absent

    // The cast gives null both when decoding fails and when the root is of another class, so the
    // assertion covers the two cases.
    const auto back =
        qv::objectCast<RZCErrorEnvelope>(qv::KeyedUnarchiver::unarchiveObjectWithData(data, &error));
    ASSERT_NE(back, nullptr) << error.description().toStdString();
    EXPECT_EQ(back->source(), QStringLiteral("eBay"));
    EXPECT_EQ(back->operation(), QStringLiteral("GenericEbayOperation"));
    EXPECT_TRUE(back->eBayMessage().isEmpty());
    ASSERT_EQ(back->errors().size(), 2);
    EXPECT_EQ(back->errors()[0]->code(), QStringLiteral("21000"));
    EXPECT_EQ(back->errors()[0]->message(), QStringLiteral("Bad"));
    EXPECT_EQ(back->errors()[0]->level(), kRZCErrorLevelError);
    // isNull() is stricter than isEmpty(): a level absent from the archive must not come back as
    // an empty string.
    EXPECT_TRUE(back->errors()[1]->level().isNull());
    EXPECT_TRUE(back->hasError());
}
