// The synchronised preferences between the user defaults and the cloud's
// preference dictionary.
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCSynchHelper.h>

#include <MVKit/MVBundle.h>
#include <platform/Assert.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>

#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Tests look up cloud keys through gaeKeyFor, so renaming one in the resource list does not break
// them. Only the keys the helper adds outside that list, such as lang, locale and cnumformat, are
// written out here.
class SynchHelperTest : public qv::test::HomeTest
{
protected:
    // The default locale is process-wide. The locale test changes it and ends on the C locale, so
    // without this reset later tests would format and upload under that one.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    qv::UserDefaults& defaults() { return qv::UserDefaults::standard(); }

    // The cloud key of a preference in the resource list.
    static QString gaeKeyFor(const QString& prefKey)
    {
        // A linear search that stops at the first entry with this prefKey. The list is read again
        // on each call, which is cheap enough for a test.
        for (const QVariant& entry : RZCSynchHelper::preferencesSyncKeys()) {
            if (entry.toMap().value("prefKey").toString() == prefKey)
                return entry.toMap().value("gaeKey").toString();
        }
        // An unlisted preference gives a null string, which a caller then uses as an ordinary map
        // key. An expectation that a key is absent would hold for it too, so prefKey must be
        // spelled as in the list.
        return QString();
    }

    // Turns an assertion into a value that can be compared: the failure's text if fn raised one,
    // otherwise a null string. Other exceptions pass through and fail the test.
    static QString assertionText(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const qv::AssertionFailure& failure) {
            return failure.text();
        }
        // Qt treats a null string as equal to an empty one, so a call that raised nothing cannot
        // match a non-empty expected text.
        return QString();
    }
};

TEST_F(SynchHelperTest, ResourceListLoadsFromTheBuiltResources)
{
    const QVariantList keys = RZCSynchHelper::preferencesSyncKeys();
    // The list keeps order and duplicates for the comparison with the window's keys. The set
    // beside it collapses duplicates, which the size check further down depends on.
    QStringList prefKeys;
    QSet<QString> gaeKeys;
    for (const QVariant& value : keys) {
        const QVariantMap entry = value.toMap();
        prefKeys << entry.value("prefKey").toString();
        gaeKeys.insert(entry.value("gaeKey").toString());
        // These are the four types the upload and download can convert.
        // KeyListErrorsAreProgrammingErrors shows that another one, such as date, raises an
        // assertion.
        EXPECT_TRUE((QStringList{"string", "array", "int", "bool"}).contains(entry.value("type").toString()))
            << entry.value("prefKey").toString().toStdString();
    }
    // The window's 18 keys less the three push switches ("notiftypes") and
    // the fractional mark-as-read interval, in the window's order.
    QStringList expected = RZCPreferencesManager::defaultKeysToObserveForPreferencesWindowController();
    // removeAll does nothing for a name it does not find. If the manager renames one of these
    // keys, the new name stays in expected and shows up as a difference unless the resource list
    // has it too.
    for (const char* left : {"enableWatchedItemEndingNotifications", "enableItemWonNotifications",
                             "enableOutbidNotifications", "automaticallyMarkItemsAsReadTimeInterval"})
        expected.removeAll(QString::fromLatin1(left));
    EXPECT_EQ(prefKeys, expected);
    // The sizes agree only if no two entries share a cloud key. Two preferences under one key
    // would overwrite each other in the uploaded map.
    EXPECT_EQ(gaeKeys.size(), keys.size());
    EXPECT_FALSE(gaeKeys.contains("notiftypes"));
    EXPECT_EQ(gaeKeyFor("excludedEbayUserIDs").isEmpty(), false);
}

// What an unset preference sends depends on its type: an array goes up as an empty list, an int as
// 0 and a bool as false, while a string is left out altogether.
TEST_F(SynchHelperTest, UploadOfUnsetAndSetPreferences)
{
    QVariantMap unset;
    RZCSynchHelper::addPreferencesKeysToJSONDictionary(unset);
    EXPECT_EQ(unset.value(gaeKeyFor("excludedEbayUserIDs")), QVariant(QVariantList()));
    // Absence is the rule for unset strings, so the check is on contains; value() alone could not
    // tell a key left out from one holding an invalid variant.
    EXPECT_FALSE(unset.contains(gaeKeyFor("postalCode")));
    EXPECT_FALSE(unset.contains(gaeKeyFor("notifSleepStartTime")));
    EXPECT_EQ(unset.value(gaeKeyFor("deleteExpiredWatchedItems")), QVariant(qint64(0)));
    EXPECT_EQ(unset.value(gaeKeyFor("enableNotificationSleepTime")), QVariant(false));
    // QVariant compares numbers and bools by value, so a 0 would also equal false above. The
    // metatype check makes sure that a real bool goes out.
    EXPECT_EQ(unset.value(gaeKeyFor("enableNotificationSleepTime")).metaType(), QMetaType::fromType<bool>());

    // The preferences are set only after the first upload, which needs them unset. From here each
    // of the four types has a value that differs from its unset form.
    defaults().setObject(QVariantList{"seller1", "seller2"}, "excludedEbayUserIDs");
    defaults().setString("10115", "postalCode");
    defaults().setInteger(30, "deleteExpiredWatchedItems");
    defaults().setBool(true, "enableNotificationSleepTime");
    // A fresh map, because the helper adds to the one it is given. Reusing the first could hide a
    // preference that the second call failed to write.
    QVariantMap set;
    RZCSynchHelper::addPreferencesKeysToJSONDictionary(set);
    EXPECT_EQ(set.value(gaeKeyFor("excludedEbayUserIDs")), QVariant(QVariantList{"seller1", "seller2"}));
    EXPECT_EQ(set.value(gaeKeyFor("postalCode")), QVariant("10115"));
    EXPECT_EQ(set.value(gaeKeyFor("deleteExpiredWatchedItems")), QVariant(qint64(30)));
    EXPECT_EQ(set.value(gaeKeyFor("enableNotificationSleepTime")), QVariant(true));
}

TEST_F(SynchHelperTest, UploadCarriesLanguageZoneLocaleAndCurrencyPattern)
{
    struct Row
    {
        const char* locale;
        // The same language and country appear twice: with a hyphen under lang and with an
        // underscore under locale. For the German row that is de-DE and de_DE.
        const char* lang;
        const char* localeKey;
        const char* cnumformat; // UTF-8; only the positive part of a pattern
    };
    // The rows differ in where the currency sign stands, whether a no-break space separates it,
    // and in the decimals: German puts the sign last after a space, and Japanese has no decimals.
    const Row rows[] = {
        {"en_US", "en-US", "en_US", "\u00a4#,##0.00"},
        {"de_DE", "de-DE", "de_DE", "#,##0.00\u00a0\u00a4"},
        {"nl_NL", "nl-NL", "nl_NL", "\u00a4\u00a0#,##0.00"}, // ICU: "... ;\u00a4\u00a0-#,##0.00"
        {"ja_JP", "ja-JP", "ja_JP", "\u00a4#,##0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        // The helper takes no locale argument, so the process default is the way to choose one.
        QLocale::setDefault(QLocale(QString::fromLatin1(row.locale)));
        QVariantMap dictionary;
        RZCSynchHelper::addPreferencesKeysToJSONDictionary(dictionary);
        EXPECT_EQ(dictionary.value("lang").toString(), QString::fromLatin1(row.lang));
        EXPECT_EQ(dictionary.value("locale").toString(), QString::fromLatin1(row.localeKey));
        EXPECT_EQ(dictionary.value("cnumformat").toString(), QString::fromUtf8(row.cnumformat));
        // The zone comes from the machine running the test, so only its presence can be checked.
        EXPECT_FALSE(dictionary.value("tzname").toString().isEmpty());
    }
    // The C locale has neither language nor country.
    QLocale::setDefault(QLocale::c());
    QVariantMap dictionary;
    RZCSynchHelper::addPreferencesKeysToJSONDictionary(dictionary);
    // Without a language or country the keys are left out, instead of going up empty or as the
    // name C.
    EXPECT_FALSE(dictionary.contains("lang"));
    EXPECT_FALSE(dictionary.contains("locale"));
}

TEST_F(SynchHelperTest, DownloadWritesWhatItCarriesAndLeavesTheRest)
{
    // The seeds differ from what the download carries for the same preference, so a write and a
    // skip can be told apart. The two written preferences without a seed, notifyItemTimeRemaining
    // and enableNotificationSleepTime, must be created.
    defaults().setInteger(7, "deleteExpiredWatchedItems");
    defaults().setInteger(15, "defaultCalendarAlertTime");
    defaults().setBool(true, "defaultCalendarAlertAddSound");
    defaults().setString("10115", "postalCode");
    defaults().setString("DE", "countryAbb");
    defaults().setString("23:00:00", "notifSleepStartTime");
    defaults().setString("07:00:00", "notifSleepEndTime");
    defaults().setObject(QVariantList{"old"}, "excludedEbayUserIDs");

    // The values have the kinds a JSON parser may give: whole numbers as doubles and a flag as 1.
    // Each accepted or refused kind is tied to the type its preference has in the resource list.
    const QVariantMap received{
        // Written.
        {gaeKeyFor("countryAbb"), "FR"},
        {gaeKeyFor("excludedEbayUserIDs"), QVariantList{"s1"}},
        {gaeKeyFor("notifyItemTimeRemaining"), 5.0},
        {gaeKeyFor("enableNotificationSleepTime"), 1},
        {gaeKeyFor("notifSleepEndTime"), "06:30:00"},
        // Wrong kinds: skipped.
        {gaeKeyFor("defaultCalendarAlertTime"), "30"},
        {gaeKeyFor("defaultCalendarAlertAddSound"), "no"},
        {gaeKeyFor("postalCode"), 75001},
        {gaeKeyFor("defaultCalendarGenerateEventAutomatically"), QVariant::fromValue(nullptr)},
        // Not a time of day: not stored.
        {gaeKeyFor("notifSleepStartTime"), "late"},
        // Not read back.
        {"cnumformat", "#"},
        {"lang", "fr"},
    };
    RZCSynchHelper::setPreferencesFromJSONDictionary(received);

    EXPECT_EQ(defaults().stringForKey("countryAbb"), QStringLiteral("FR"));
    EXPECT_EQ(defaults().objectForKey("excludedEbayUserIDs"), QVariant(QVariantList{"s1"}));
    // The 5.0 from the download is accepted for an int preference and expected as the whole number
    // 5.
    EXPECT_EQ(defaults().objectForKey("notifyItemTimeRemaining"), QVariant(qint64(5)));
    // A number will do for a bool, so 1 becomes true; the text "no" sent for
    // defaultCalendarAlertAddSound is refused.
    EXPECT_EQ(defaults().objectForKey("enableNotificationSleepTime"), QVariant(true));
    EXPECT_EQ(defaults().stringForKey("notifSleepEndTime"), QStringLiteral("06:30:00"));

    // Text is not parsed as a number: "30" is skipped and the 15 stays. The reverse holds for
    // postalCode, where the number 75001 does not replace the text.
    EXPECT_EQ(defaults().integerForKey("defaultCalendarAlertTime"), 15);
    EXPECT_TRUE(defaults().boolForKey("defaultCalendarAlertAddSound"));
    EXPECT_EQ(defaults().stringForKey("postalCode"), QStringLiteral("10115"));
    // This preference was never seeded, so hasKey shows that a JSON null writes nothing, not even
    // a false.
    EXPECT_FALSE(defaults().hasKey("defaultCalendarGenerateEventAutomatically"));
    // "late" is a string, as the type asks, but not a time of day, so the kind check alone would
    // let it through. The earlier 23:00:00 must survive.
    EXPECT_EQ(defaults().stringForKey("notifSleepStartTime"), QStringLiteral("23:00:00"));

    // Absent from the download: unchanged, whatever the type.
    EXPECT_EQ(defaults().integerForKey("deleteExpiredWatchedItems"), 7);
    // Neither seeded nor received, so a download must not create entries with default values for
    // them.
    EXPECT_FALSE(defaults().hasKey("defaultCalendarIdentifier"));
    EXPECT_FALSE(defaults().hasKey("usePushNotificationSandbox"));
    // cnumformat and lang are only uploaded; a copy in the download must not end up in the
    // defaults.
    EXPECT_FALSE(defaults().hasKey("cnumformat"));
    EXPECT_FALSE(defaults().hasKey("lang"));
}

TEST_F(SynchHelperTest, KeyListErrorsAreProgrammingErrors)
{
    struct Row
    {
        const char* name;
        QVariantMap entry;
        QString text;
    };
    const Row rows[] = {
        {"no gaeKey", {{"type", "int"}, {"prefKey", "p"}}, "No gaeKey in PreferencesSyncKeys.plist"},
        {"no prefKey", {{"type", "int"}, {"gaeKey", "g"}}, "No gaeKey in PreferencesSyncKeys.plist"},
        {"unknown type",
         {{"type", "date"}, {"gaeKey", "g"}, {"prefKey", "p"}},
         "Unknown type in PreferencesSyncKeys.plist: date"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both calls take a list of one entry in place of the resource list, so the faulty entry
        // is the only one they can meet.
        const QVariantList keys{row.entry};
        QVariantMap dictionary;
        EXPECT_EQ(
            assertionText([&] { RZCSynchHelper::addPreferencesKeysToJSONDictionary(dictionary, keys); }),
            row.text);
        EXPECT_EQ(assertionText([&] {
                      // The download has a value under g, the gaeKey of the rows that have one.
                      // The unknown type is therefore not met as a preference that is merely
                      // absent.
                      RZCSynchHelper::setPreferencesFromJSONDictionary({{"g", 1}}, keys);
                  }),
                  row.text);
    }
}

TEST_F(SynchHelperTest, BundleWithoutTheListIsAProgrammingError)
{
    // A new temporary folder is empty but exists, which is enough for a bundle to be made from it.
    // The assertion must then come from looking for the list.
    QTemporaryDir folder;
    const std::optional<MVBundle> bundle = MVBundle::bundleWithPath(folder.path());
    // Ends the test here if no bundle was made, since the next statement dereferences the
    // optional.
    ASSERT_TRUE(bundle);
    EXPECT_EQ(assertionText([&] { RZCSynchHelper::preferencesSyncKeysFromBundle(*bundle); }),
              QStringLiteral("Could not find PreferencesSyncKeys.plist in bundle"));
}

} // namespace
