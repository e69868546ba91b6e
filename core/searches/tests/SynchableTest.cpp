// The synchable's dictionary form and its validation.
#include <core/searches/RZCSynchValidation.h>
#include <core/searches/RZCSynchable.h>

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// The 250 ms are deliberate: they must survive the dictionary form, while the description prints
// whole seconds. UTC keeps the printed text independent of the machine's zone.
const QDateTime kTime(QDate(2026, 3, 1), QTime(12, 0, 0, 250), QTimeZone::utc());

TEST(SynchableTest, FromDictionary)
{
    struct Row
    {
        const char* name;
        QVariantMap dictionary;
        // From here on come the expected values. A key or time that could not be read is expected
        // as a null string or an invalid date.
        QString key;
        QDateTime timestamp;
        bool deleted;
        QVariantMap payload;
        bool valid;
    };
    // The four reserved keys are taken out of the payload, so the first row keeps only stage. A
    // time must already be a QDateTime, as ISO text is not parsed, while deld accepts the number 1
    // as true. A valid record needs a non-empty key and a time; being deleted does not matter.
    const Row rows[] = {
        {"storagekey wins over uid",
         {{"uid", "A"}, {"storagekey", "B"}, {"timestamp", kTime}, {"stage", "Won"}},
         "B",
         kTime,
         false,
         {{"stage", "Won"}},
         true},
        {"uid alone", {{"uid", "A"}, {"timestamp", kTime}}, "A", kTime, false, {}, true},
        {"tombstone without time", {{"storagekey", "B"}, {"deld", true}}, "B", QDateTime(), true, {}, false},
        {"no key", {{"timestamp", kTime}, {"exp", kTime}}, QString(), kTime, false, {{"exp", kTime}}, false},
        {"a time that is no date is no time",
         {{"uid", "A"}, {"timestamp", "2026-03-01T12:00:00"}},
         "A",
         QDateTime(),
         false,
         {},
         false},
        {"deld as a number", {{"uid", "A"}, {"timestamp", kTime}, {"deld", 1}}, "A", kTime, true, {}, true},
        {"empty key", {{"uid", ""}, {"timestamp", kTime}}, "", kTime, false, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Unusable dictionaries still give an object and not null, which is why the accessors can
        // be called for each row. Judging the record is left to the validation.
        const RZCSynchablePtr synchable = RZCSynchable::synchableWithDictionary(row.dictionary);
        EXPECT_EQ(synchable->key(), row.key);
        EXPECT_EQ(synchable->timestamp(), row.timestamp);
        EXPECT_EQ(synchable->isDeleted(), row.deleted);
        EXPECT_EQ(synchable->payload(), row.payload);
        EXPECT_EQ(RZCSynchValidation::validateBasicSynchable(synchable), row.valid);
    }
}

// On output the record's own fields win over payload entries with the same names, so a payload
// cannot change the key, time or deletion flag.
TEST(SynchableTest, DictionaryFormCarriesTheReservedKeys)
{
    // Payload values under the reserved keys are replaced by the record's own.
    RZCSynchable synchable(
        QStringLiteral("K"), kTime, false,
        {{"stage", "Active"}, {"deld", "yes"}, {"uid", "X"}, {"storagekey", "Y"}, {"timestamp", "then"}});
    const QVariantMap dictionary = synchable.dictionary();
    EXPECT_EQ(dictionary.value("uid"), QVariant("K"));
    // The key goes out under both names. Reading prefers storagekey, so the two must agree.
    EXPECT_EQ(dictionary.value("storagekey"), QVariant("K"));
    EXPECT_EQ(dictionary.value("deld"), QVariant(false));
    // A number 0 would compare equal to false in a QVariant; the type shows that a real bool was
    // written.
    EXPECT_EQ(dictionary.value("deld").metaType(), QMetaType::fromType<bool>());
    EXPECT_EQ(dictionary.value("timestamp"), QVariant(kTime));
    EXPECT_EQ(dictionary.value("stage"), QVariant("Active"));
    // The four reserved keys plus stage; the clashing payload entries replace nothing and add
    // nothing.
    EXPECT_EQ(dictionary.size(), 5);
}

TEST(SynchableTest, RoundTrip)
{
    // The payload avoids the reserved names, which would be dropped on the way and make the two
    // payloads differ. It mixes text, a date and a bool to show that the types survive.
    const RZCSynchable original(
        QStringLiteral("123-456"), kTime, true,
        {{"stage", "Won"}, {"expire", kTime.addDays(2)}, {"meb", true}, {"ids", "1_2_"}});
    const RZCSynchablePtr back = RZCSynchable::synchableWithDictionary(original.dictionary());
    EXPECT_EQ(back->key(), original.key());
    // Exact to the millisecond, since kTime has a fraction of 250 ms.
    EXPECT_EQ(back->timestamp(), original.timestamp());
    EXPECT_EQ(back->isDeleted(), original.isDeleted());
    EXPECT_EQ(back->payload(), original.payload());
}

TEST(SynchableTest, MapsAcceptDictionariesAndRecords)
{
    auto record = std::make_shared<RZCSynchable>(QStringLiteral("R"), kTime, false);
    // One value of each kind: a dictionary to convert, a finished record and a plain string.
    const QVariantMap values{
        {"D", QVariantMap{{"uid", "D"}, {"timestamp", kTime}}},
        {"R", qv::objectVariant(record)},
        {"X", QStringLiteral("not a record")},
    };
    const RZCSynchableMap map = RZCSynchable::synchablesWithDictionaries(values);
    // The string is dropped without an assertion, unlike in mergeFavoritesFromCloud, which treats
    // a wrong kind as a programming error.
    EXPECT_EQ(map.keys(), (QStringList{"D", "R"}));
    // The record is passed through as the same object, so later changes to it are seen through the
    // map as well.
    EXPECT_EQ(map.value("R"), record);
    EXPECT_EQ(map.value("D")->key(), QStringLiteral("D"));
}

TEST(SynchableTest, Validation)
{
    // One record has a stage and the other an expiry. Each has a valid key and time, so only the
    // payload separates a favourite from a read-mark group in the checks below.
    auto favorite =
        std::make_shared<RZCSynchable>(QStringLiteral("1"), kTime, false, QVariantMap{{"stage", "Won"}});
    auto group =
        std::make_shared<RZCSynchable>(QStringLiteral("g"), kTime, false, QVariantMap{{"exp", kTime}});
    EXPECT_TRUE(RZCSynchValidation::validateFavoriteSynchable(favorite));
    EXPECT_FALSE(RZCSynchValidation::validateReadItemSynchable(favorite));
    EXPECT_TRUE(RZCSynchValidation::validateReadItemSynchable(group));
    EXPECT_FALSE(RZCSynchValidation::validateFavoriteSynchable(group));
    // A null pointer is simply invalid and need not be ruled out by the caller first.
    EXPECT_FALSE(RZCSynchValidation::validateBasicSynchable(RZCSynchablePtr()));
    // Only a synchable passes, not its dictionary form.
    EXPECT_TRUE(RZCSynchValidation::validateBasicSynchable(qv::objectVariant(favorite)));
    EXPECT_FALSE(RZCSynchValidation::validateBasicSynchable(QVariant(favorite->dictionary())));
    // The payload still has its stage, so this shows that a favourite must pass the basic check
    // for key and time too.
    favorite->setTimestamp(QDateTime());
    EXPECT_FALSE(RZCSynchValidation::validateFavoriteSynchable(favorite));
}

TEST(SynchableTest, Description)
{
    RZCSynchable live(QStringLiteral("K"), kTime, false, {{"stage", "Won"}});
    const QString text = live.description();
    // The object's address follows and differs between runs, so only the part before its digits is
    // compared.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<RZCSynchable: 0x"))) << text.toStdString();
    // The fraction of kTime is cut off in the text, and the zone is printed as +0000.
    EXPECT_TRUE(text.contains(QStringLiteral(" - k:K - ts:2026-03-01 12:00:00 +0000 - live -- payload: {")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("stage = Won;"))) << text.toStdString();
    // The text is built anew on each call, so a changed flag shows at once: live becomes deld.
    live.setIsDeleted(true);
    EXPECT_TRUE(live.description().contains(QStringLiteral(" - deld -- ")))
        << live.description().toStdString();
}

} // namespace
