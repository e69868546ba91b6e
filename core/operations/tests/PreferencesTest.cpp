// The eBay and core preferences over the user defaults.
#include <core/operations/RZCPreferencesManager.h>

#include <platform/Assert.h>
#include <platform/NonKeyedArchive.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The application's subclass as far as the core knows it.
class AppPreferences : public RZCPreferencesManager
{
public:
    // Asks for the shared instance with this class as the one to create. The cast gives null if an
    // instance of another class already exists, so a caller must be ready for that.
    static std::shared_ptr<AppPreferences> sharedInstance()
    {
        return std::dynamic_pointer_cast<AppPreferences>(sharedInstanceOfClass<AppPreferences>());
    }
    // Differs from the base class's 300, so a test can tell which class answered.
    qint64 defaultItemCount() const override { return 500; }
};

class PreferencesTest : public qv::test::HomeTest
{
protected:
    // The shared instance outlives a single test. It is dropped before and after each one, so that
    // the class one test asked for does not decide what the next one gets.
    void SetUp() override { MVEbayPreferencesManager::forgetSharedInstance(); }
    void TearDown() override { MVEbayPreferencesManager::forgetSharedInstance(); }

    qv::UserDefaults& defaults() { return qv::UserDefaults::standard(); }
    // A separate object, not the shared instance. It reads and writes the same standard user
    // defaults that defaults() returns, so a test can set a value through one and check it through
    // the other.
    RZCPreferencesManager prefs;
};

} // namespace

TEST_F(PreferencesTest, SandboxAndSiteVariantsOfKeys)
{
    // The site part comes first and the sandbox part last, as in
    // "categoriesLastCheck.site77.sandbox". Site 0 is written out as ".site0" and not left away.
    // The account key ignores the site and gains only the sandbox part.
    const struct
    {
        bool sandbox;
        qint64 site;
        QString sandboxKey, siteKey;
    } rows[] = {
        {false, 0, "defaultAccountID", "categoriesLastCheck.site0"},
        {true, 0, "defaultAccountID.sandbox", "categoriesLastCheck.site0.sandbox"},
        {false, 77, "defaultAccountID", "categoriesLastCheck.site77"},
        {true, 77, "defaultAccountID.sandbox", "categoriesLastCheck.site77.sandbox"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.siteKey.toStdString());
        prefs.setIsRunningInSandbox(row.sandbox);
        prefs.setDefaultSiteID(row.site);
        EXPECT_EQ(prefs.modifiedSandboxDefaultsKeyForKey("defaultAccountID"), row.sandboxKey);
        EXPECT_EQ(prefs.modifiedDefaultsKeyForKey("categoriesLastCheck"), row.siteKey);
    }
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { prefs.modifiedSandboxDefaultsKeyForKey(QString()); },
             [&] { prefs.modifiedDefaultsKeyForKey(QString()); }}) {
        try {
            call();
            // Reached only if the call returned without raising the assertion, so a null key that
            // is quietly accepted fails the test.
            ADD_FAILURE() << "no assertion";
        } catch (const qv::AssertionFailure& e) {
            EXPECT_EQ(e.text(), QStringLiteral("key cannot be nil here"));
        }
    }
}

TEST_F(PreferencesTest, DefaultAccountPerEnvironment)
{
    prefs.setDefaultAccountID(QStringLiteral("production-account"));
    prefs.setIsRunningInSandbox(true);
    // The sandbox has no fallback to the production account: nothing stored under its own key
    // reads as null.
    EXPECT_TRUE(prefs.defaultAccountID().isNull());
    prefs.setDefaultAccountID(QStringLiteral("sandbox-account"));
    EXPECT_EQ(defaults().stringForKey("defaultAccountID.sandbox"), QStringLiteral("sandbox-account"));
    prefs.setIsRunningInSandbox(false);
    EXPECT_EQ(prefs.defaultAccountID(), QStringLiteral("production-account"));
    // A null ID removes the key instead of storing an empty text, and does so for the current mode
    // alone; the sandbox key is still there afterwards.
    prefs.setDefaultAccountID(QString());
    EXPECT_FALSE(defaults().hasKey("defaultAccountID"));
    EXPECT_TRUE(defaults().hasKey("defaultAccountID.sandbox"));
}

TEST_F(PreferencesTest, CategoryCheckDateIsANonKeyedArchiveUnderTheSiteAndModeKey)
{
    prefs.setDefaultSiteID(77);
    prefs.setIsRunningInSandbox(true);
    const QDateTime when(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);
    prefs.setCategoriesLastCheckDate(when);
    // Reads the raw bytes under the full key and decodes them without the preferences' own getter,
    // so a setter and getter that agreed on a wrong key or format would still be caught.
    EXPECT_EQ(qv::NonKeyedArchive::dateFromArchivedData(
                  defaults().dataForKey("categoriesLastCheck.site77.sandbox")),
              when);
    EXPECT_EQ(prefs.categoriesLastCheckDate(), when);
    // Written through to disk at once.
    qv::UserDefaults reread(defaults().filePath());
    // A second object reads the file itself, so it sees only what has reached the disk and not
    // what the first one holds in memory.
    EXPECT_FALSE(reread.dataForKey("categoriesLastCheck.site77.sandbox").isEmpty());
    // Other sites and modes have their own dates.
    prefs.setIsRunningInSandbox(false);
    // Leaving the sandbox switches the key to "categoriesLastCheck.site77", under which nothing
    // has been stored yet.
    EXPECT_FALSE(prefs.categoriesLastCheckDate().isValid());
    // Unreadable data reads as no date.
    defaults().setObject(QByteArray("garbage"), "categoriesLastCheck.site77");
    EXPECT_FALSE(prefs.categoriesLastCheckDate().isValid());
}

TEST_F(PreferencesTest, FallbacksWhenNothingIsStoredOrRegistered)
{
    // Nothing has been stored or registered in this test, so these are the values built into the
    // getters. Most are false, zero or null; the ones to watch are the country, the item count and
    // the quiet hours.
    EXPECT_FALSE(prefs.debugModeEnabled());
    EXPECT_FALSE(prefs.alwaysShowIntro());
    EXPECT_FALSE(prefs.isRunningInSandbox());
    EXPECT_EQ(prefs.defaultSiteID(), 0);
    EXPECT_EQ(prefs.defaultSiteIDAsString(), QStringLiteral("0"));
    EXPECT_TRUE(prefs.defaultAccountID().isNull());
    EXPECT_FALSE(prefs.categoriesLastCheckDate().isValid());
    EXPECT_EQ(prefs.categoriesCheckInterval(), 0);
    EXPECT_FALSE(MVEbayPreferencesManager::eBayAPIWarningLevelHigh());
    EXPECT_FALSE(MVEbayPreferencesManager::warningCodeIsOnIgnoreList(QStringLiteral("21917")));

    // Zero is what a missing value reads as. It is not one of the choices offered to the user, and
    // validateDefaults replaces it only when it is really stored.
    EXPECT_EQ(prefs.deleteExpiredWatchedItems(), 0);
    EXPECT_TRUE(prefs.defaultPostalCode().isNull());
    EXPECT_EQ(prefs.defaultCountryAbb(), QStringLiteral("US"));
    EXPECT_EQ(prefs.imageCacheSize(), 0.0f);
    EXPECT_FALSE(prefs.useLocalGoogleAppEngine());
    EXPECT_TRUE(prefs.googleAppEngineVersion().isNull());
    EXPECT_TRUE(prefs.localCloudID().isNull());
    EXPECT_TRUE(prefs.debugCloudID().isNull());
    EXPECT_FALSE(prefs.askBeforeBidding());
    // The base class's own number, which a subclass may override, as AppPreferences does with 500.
    EXPECT_EQ(prefs.defaultItemCount(), 300);
    EXPECT_FALSE(prefs.enableNotificationSleepTime());
    EXPECT_EQ(prefs.notificationSleepStartTime(), QStringLiteral("22:00:00"));
    EXPECT_EQ(prefs.notificationSleepEndTime(), QStringLiteral("08:00:00"));
    EXPECT_EQ(prefs.notifyItemTimeRemaining(), 0);
    EXPECT_FALSE(prefs.usePushNotificationSandbox());
    EXPECT_FALSE(prefs.enableWatchedItemEndingNotifications());
    EXPECT_FALSE(prefs.enableOutbidNotifications());
    EXPECT_FALSE(prefs.enableItemWonNotifications());
    EXPECT_FALSE(prefs.automaticallyMarkItemsAsRead());
    EXPECT_EQ(prefs.automaticallyMarkItemsAsReadTimeInterval(), 0.0);
    EXPECT_FALSE(prefs.shouldHideReadItems());
    EXPECT_TRUE(prefs.excludedUserIDs().isEmpty());
    EXPECT_TRUE(prefs.defaultCalendarIdentifier().isNull());
    EXPECT_TRUE(prefs.defaultCalendarAlertSoundName().isNull());
    EXPECT_FALSE(prefs.defaultCalendarAlertAddSound());
    EXPECT_FALSE(prefs.defaultGenerateCalendarEventAutomatically());
    EXPECT_EQ(prefs.defaultCalendarAlertTime(), 0);
}

// Each setter writes its own key with its own type; each getter reads it
// back, from a registered default as well as from the user's settings.
TEST_F(PreferencesTest, AccessorsUseTheirKeys)
{
    using P = RZCPreferencesManager;
    // One row for each preference, with everything needed to check it in both directions. The key
    // text is part of the contract: changing it would lose the settings users already have.
    const struct
    {
        const char* key;
        // Null where the row has no setter to try; such a row is checked through its registered
        // default only.
        std::function<void(P&)> set;
        // The value as it should lie in the store, including its type: whole numbers are qint64
        // and the list is a QVariantList.
        QVariant stored;
        std::function<QVariant(const P&)> get;
    } rows[] = {
        {"debug", nullptr, true, [](const P& p) { return QVariant(p.debugModeEnabled()); }},
        {"alwaysShowIntro", [](P& p) { p.setAlwaysShowIntro(true); }, true,
         [](const P& p) { return QVariant(p.alwaysShowIntro()); }},
        {"isRunningInSandbox", [](P& p) { p.setIsRunningInSandbox(true); }, true,
         [](const P& p) { return QVariant(p.isRunningInSandbox()); }},
        {"siteID", [](P& p) { p.setDefaultSiteID(77); }, qint64(77),
         [](const P& p) { return QVariant(p.defaultSiteID()); }},
        {"categoriesCheckInterval", [](P& p) { p.setCategoriesCheckInterval(14); }, qint64(14),
         [](const P& p) { return QVariant(p.categoriesCheckInterval()); }},
        {"deleteExpiredWatchedItems", [](P& p) { p.setDeleteExpiredWatchedItems(-1); }, qint64(-1),
         [](const P& p) { return QVariant(p.deleteExpiredWatchedItems()); }},
        {"postalCode", [](P& p) { p.setDefaultPostalCode("10115"); }, QString("10115"),
         [](const P& p) { return QVariant(p.defaultPostalCode()); }},
        {"countryAbb", [](P& p) { p.setDefaultCountryAbb("DE"); }, QString("DE"),
         [](const P& p) { return QVariant(p.defaultCountryAbb()); }},
        {"imageCacheSize", [](P& p) { p.setImageCacheSize(250.5f); }, 250.5,
         [](const P& p) { return QVariant(double(p.imageCacheSize())); }},
        {"useLocalGoogleAppEngine", [](P& p) { p.setUseLocalGoogleAppEngine(true); }, true,
         [](const P& p) { return QVariant(p.useLocalGoogleAppEngine()); }},
        {"googleAppEngineVersion", [](P& p) { p.setGoogleAppEngineVersion("v7"); }, QString("v7"),
         [](const P& p) { return QVariant(p.googleAppEngineVersion()); }},
        {"localCloudID", [](P& p) { p.setLocalCloudID("cloud-1"); }, QString("cloud-1"),
         [](const P& p) { return QVariant(p.localCloudID()); }},
        {"cloudID", [](P& p) { p.setDebugCloudID("debug-cloud"); }, QString("debug-cloud"),
         [](const P& p) { return QVariant(p.debugCloudID()); }},
        {"askBeforeBidding", [](P& p) { p.setAskBeforeBidding(true); }, true,
         [](const P& p) { return QVariant(p.askBeforeBidding()); }},
        {"enableNotificationSleepTime", [](P& p) { p.setEnableNotificationSleepTime(true); }, true,
         [](const P& p) { return QVariant(p.enableNotificationSleepTime()); }},
        {"notifSleepStartTime", [](P& p) { p.setNotificationSleepStartTime("23:30:00"); },
         QString("23:30:00"), [](const P& p) { return QVariant(p.notificationSleepStartTime()); }},
        {"notifSleepEndTime", [](P& p) { p.setNotificationSleepEndTime("06:15:00"); }, QString("06:15:00"),
         [](const P& p) { return QVariant(p.notificationSleepEndTime()); }},
        {"notifyItemTimeRemaining", [](P& p) { p.setNotifyItemTimeRemaining(30); }, qint64(30),
         [](const P& p) { return QVariant(p.notifyItemTimeRemaining()); }},
        {"usePushNotificationSandbox", [](P& p) { p.setUsePushNotificationSandbox(true); }, true,
         [](const P& p) { return QVariant(p.usePushNotificationSandbox()); }},
        {"enableWatchedItemEndingNotifications",
         [](P& p) { p.setEnableWatchedItemEndingNotifications(true); }, true,
         [](const P& p) { return QVariant(p.enableWatchedItemEndingNotifications()); }},
        {"enableOutbidNotifications", [](P& p) { p.setEnableOutbidNotifications(true); }, true,
         [](const P& p) { return QVariant(p.enableOutbidNotifications()); }},
        {"enableItemWonNotifications", [](P& p) { p.setEnableItemWonNotifications(true); }, true,
         [](const P& p) { return QVariant(p.enableItemWonNotifications()); }},
        {"automaticallyMarkItemsAsRead", [](P& p) { p.setAutomaticallyMarkItemsAsRead(true); }, true,
         [](const P& p) { return QVariant(p.automaticallyMarkItemsAsRead()); }},
        {"automaticallyMarkItemsAsReadTimeInterval",
         [](P& p) { p.setAutomaticallyMarkItemsAsReadTimeInterval(2.5); }, 2.5,
         [](const P& p) { return QVariant(p.automaticallyMarkItemsAsReadTimeInterval()); }},
        {"shouldHideReadItems", [](P& p) { p.setShouldHideReadItems(true); }, true,
         [](const P& p) { return QVariant(p.shouldHideReadItems()); }},
        {"excludedEbayUserIDs",
         [](P& p) {
             // The one row whose stored form differs from what its getter returns: a QVariantList
             // goes into the store and a QStringList comes out.
             p.setExcludedUserIDs({"seller1", "seller2"});
         },
         QVariantList{"seller1", "seller2"}, [](const P& p) { return QVariant(p.excludedUserIDs()); }},
        {"defaultCalendarIdentifier", [](P& p) { p.setDefaultCalendarIdentifier("1:Home"); },
         QString("1:Home"), [](const P& p) { return QVariant(p.defaultCalendarIdentifier()); }},
        {"defaultCalendarAlertSoundName", [](P& p) { p.setDefaultCalendarAlertSoundName("Glass"); },
         QString("Glass"), [](const P& p) { return QVariant(p.defaultCalendarAlertSoundName()); }},
        {"defaultCalendarAlertAddSound", [](P& p) { p.setDefaultCalendarAlertAddSound(true); }, true,
         [](const P& p) { return QVariant(p.defaultCalendarAlertAddSound()); }},
        {"defaultCalendarGenerateEventAutomatically",
         [](P& p) { p.setDefaultGenerateCalendarEventAutomatically(true); }, true,
         [](const P& p) { return QVariant(p.defaultGenerateCalendarEventAutomatically()); }},
        {"defaultCalendarAlertTime", [](P& p) { p.setDefaultCalendarAlertTime(15); }, qint64(15),
         [](const P& p) { return QVariant(p.defaultCalendarAlertTime()); }},
    };
    // The rows share one preferences object, and what they set stays set. Once the early rows have
    // switched on the sandbox and site 77, every later key must still be found without a suffix,
    // so these preferences do not vary by mode or site.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // From a registered default.
        defaults().registerDefaults({{row.key, row.stored}});
        // For the list row the expected value is the same two names as a QStringList, because that
        // is what the getter gives; for the others it is the stored value itself.
        const QVariant expected = row.stored.metaType().id() == QMetaType::QVariantList
                                      ? QVariant(QStringList({"seller1", "seller2"}))
                                      : row.stored;
        EXPECT_EQ(row.get(prefs), expected);
        // Takes the registered value away again, so that the second read below can only succeed
        // through what the setter stored.
        defaults().registerDefaults({{row.key, QVariant()}});
        if (!row.set)
            continue;
        // Through the setter, into the user's settings.
        row.set(prefs);
        // Looks at the user's own settings without the registered defaults, which shows that the
        // setter wrote there and under this exact key.
        EXPECT_EQ(defaults().persistentDomain().value(row.key), row.stored);
        EXPECT_EQ(row.get(prefs), expected);
    }
}

TEST_F(PreferencesTest, ValidateDefaultsTurnsAStoredZeroInto90)
{
    // With nothing stored, validation must not write anything: a missing key stays missing and
    // does not become 90.
    prefs.validateDefaults();
    EXPECT_FALSE(defaults().hasKey("deleteExpiredWatchedItems"));
    // Only zero is changed. A stored 0 becomes 90, the value of the "After 3 Months" choice, while
    // -1 for "Immediately" and 7 for a week stay as they are.
    for (const auto& [stored, after] :
         std::initializer_list<std::pair<qint64, qint64>>{{0, 90}, {-1, -1}, {7, 7}}) {
        SCOPED_TRACE(stored);
        prefs.setDeleteExpiredWatchedItems(stored);
        prefs.validateDefaults();
        EXPECT_EQ(prefs.deleteExpiredWatchedItems(), after);
    }
}

TEST_F(PreferencesTest, QuietHoursTextThatDoesNotParseIsIgnored)
{
    // Five ways to be wrong: free text, an hour out of range, missing seconds, an empty text, and
    // a number where a text belongs.
    for (const QVariant& bad :
         {QVariant("10 pm"), QVariant("25:00:00"), QVariant("22:00"), QVariant(""), QVariant(qint64(2200))}) {
        SCOPED_TRACE(bad.toString().toStdString());
        defaults().setObject(bad, "notifSleepStartTime");
        defaults().setObject(bad, "notifSleepEndTime");
        // The bad value stays in the store; the getter just does not pass it on and answers with
        // its fallback, so callers get a text they can parse.
        EXPECT_EQ(prefs.notificationSleepStartTime(), QStringLiteral("22:00:00"));
        EXPECT_EQ(prefs.notificationSleepEndTime(), QStringLiteral("08:00:00"));
    }
    // A setter refuses such a text and keeps the stored one.
    ASSERT_TRUE(prefs.setNotificationSleepStartTime(QStringLiteral("21:45:00")));
    // The setter tells by its result whether it accepted the text. A refused one must not clear or
    // replace the 21:45:00 stored before.
    EXPECT_FALSE(prefs.setNotificationSleepStartTime(QStringLiteral("9 o'clock")));
    EXPECT_EQ(defaults().stringForKey("notifSleepStartTime"), QStringLiteral("21:45:00"));
    EXPECT_FALSE(prefs.setNotificationSleepEndTime(QString()));
    // The end key still holds the number 2200 from the last round of the loop. The null text was
    // refused and the number does not parse, so the fallback is what comes back.
    EXPECT_EQ(prefs.notificationSleepEndTime(), QStringLiteral("08:00:00"));

    const qv::DateFormatter& f = RZCPreferencesManager::notificationDateFormatter();
    EXPECT_EQ(f.dateFormat(), QStringLiteral("HH:mm:ss"));
    // The fixed POSIX locale keeps the stored times independent of the user's region and 12 or 24
    // hour setting. Both sides pass through QLocale, so the comparison holds even if it spells the
    // name differently.
    EXPECT_EQ(f.locale().name(), QLocale(QStringLiteral("en_US_POSIX")).name());
    // The same address both times: there is one formatter, and it is handed out by const reference
    // so that callers cannot change its format.
    EXPECT_EQ(&f, &RZCPreferencesManager::notificationDateFormatter());
}

TEST_F(PreferencesTest, WarningIgnoreList)
{
    prefs.addWarningCodeToIgnoreList(QStringLiteral("21917"));
    prefs.addWarningCodeToIgnoreList(QStringLiteral("21919"));
    // Adding a code a second time must not lengthen the list; the first entry keeps its place,
    // which gives 21917 and then 21919.
    prefs.addWarningCodeToIgnoreList(QStringLiteral("21917"));
    EXPECT_EQ(defaults().stringArrayForKey("ebayWarningCodeIgnoreList"), QStringList({"21917", "21919"}));
    EXPECT_TRUE(MVEbayPreferencesManager::warningCodeIsOnIgnoreList(QStringLiteral("21919")));
    // "2191" is the beginning of both stored codes, so this fails if the lookup matches part of a
    // code instead of the whole.
    EXPECT_FALSE(MVEbayPreferencesManager::warningCodeIsOnIgnoreList(QStringLiteral("2191")));
    // Synchronised: on disk already.
    EXPECT_EQ(qv::UserDefaults(defaults().filePath()).stringArrayForKey("ebayWarningCodeIgnoreList").size(),
              2);
    prefs.forgetWarningIgnoreList();
    // Forgetting the list leaves its key in the store and removes only the codes, so the key's
    // presence does not mean that any code is ignored.
    EXPECT_TRUE(defaults().hasKey("ebayWarningCodeIgnoreList"));
    EXPECT_FALSE(MVEbayPreferencesManager::warningCodeIsOnIgnoreList(QStringLiteral("21917")));
}

TEST_F(PreferencesTest, ChoicesAndObservedKeys)
{
    const QVariantList choices = RZCPreferencesManager::allowedDeleteExpiredWatchedItemsTypes();
    QStringList titles;
    QList<qint64> types;
    for (const QVariant& c : choices) {
        // Each choice is a map with the text to show under "title" and the number to store under
        // "type".
        titles << c.toMap().value("title").toString();
        types << c.toMap().value("type").toLongLong();
    }
    EXPECT_EQ(titles, QStringList({"Immediately", "After 1 Day", "After 3 Days", "After 1 Week",
                                   "After 1 Month", "After 2 Months", "After 3 Months"}));
    // The numbers are days, except -1, which stands for "Immediately". Zero is left out on purpose
    // of the scheme: validateDefaults would turn a stored 0 into 90, the longest choice.
    EXPECT_EQ(types, QList<qint64>({-1, 1, 3, 7, 30, 60, 90}));

    // The comparison covers the order as well as the names. The keys are the plain ones without a
    // site or sandbox suffix, and they must match what the setters write, or an observer would
    // miss the change.
    EXPECT_EQ(
        RZCPreferencesManager::defaultKeysToObserveForPreferencesWindowController(),
        QStringList({"enableWatchedItemEndingNotifications", "enableItemWonNotifications",
                     "enableOutbidNotifications", "enableNotificationSleepTime", "usePushNotificationSandbox",
                     "notifSleepStartTime", "notifSleepEndTime", "notifyItemTimeRemaining",
                     "excludedEbayUserIDs", "countryAbb", "postalCode", "defaultCalendarIdentifier",
                     "defaultCalendarAlertTime", "defaultCalendarAlertAddSound",
                     "defaultCalendarAlertSoundName", "defaultCalendarGenerateEventAutomatically",
                     "deleteExpiredWatchedItems", "automaticallyMarkItemsAsReadTimeInterval"}));
}

TEST_F(PreferencesTest, SharedInstanceIsOfTheClassThatAskedFirst)
{
    // The first request decides the class of the shared instance, so the application's subclass
    // has to ask before any code that goes through a base class.
    const auto app = AppPreferences::sharedInstance();
    ASSERT_NE(app, nullptr);
    // The base classes hand out the same object, whichever accessor is used, so settings code in
    // the core works with the application's subclass without knowing it.
    EXPECT_EQ(MVEbayPreferencesManager::sharedInstance(), app);
    EXPECT_EQ(MVEbayPreferencesManager::sharedMVEbayPreferencesManager(), app);
    EXPECT_EQ(RZCPreferencesManager::sharedInstance(), app);
    EXPECT_EQ(AppPreferences::sharedInstance(), app);
    // Called through the base type and still 500, so the override is in effect for callers that
    // know only the core class.
    EXPECT_EQ(RZCPreferencesManager::sharedInstance()->defaultItemCount(), 500);

    // Had the base class asked first, the subclass would not be the instance.
    MVEbayPreferencesManager::forgetSharedInstance();
    const auto base = MVEbayPreferencesManager::sharedInstance();
    // The instance is now a plain MVEbayPreferencesManager. The derived accessors cannot cast it
    // to their own class and give null.
    EXPECT_EQ(RZCPreferencesManager::sharedInstance(), nullptr);
    EXPECT_EQ(AppPreferences::sharedInstance(), nullptr);
    // The two failed requests did not replace the instance; only forgetSharedInstance() makes room
    // for another class.
    EXPECT_EQ(MVEbayPreferencesManager::sharedInstance(), base);
}
