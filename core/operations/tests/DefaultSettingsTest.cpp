// The program's default settings and the core's resource bundle.
#include <core/operations/RZCPreferencesManager.h>
#include <core/operations/RZCoreBundle.h>

#include <platform/Assert.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>

#include <QDir>
#include <gtest/gtest.h>

namespace {

// The trailing slash counts: the tests append a bundle's directory name straight to this path.
const QString kSettingsData = QStringLiteral(QV_TEST_SOURCE_DIR "/data/settings/");

class DefaultSettingsTest : public qv::test::HomeTest
{
protected:
    void SetUp() override { m_resources = qgetenv("QUORVANE_RESOURCES"); }
    void TearDown() override { qputenv("QUORVANE_RESOURCES", m_resources); }

private:
    // Keeps the value from before the test, since one test points the variable at its temporary
    // home and later tests need the program's real resources.
    QByteArray m_resources;
};

} // namespace

TEST_F(DefaultSettingsTest, LocalizedDefaultsFirstThenDefaultsWhichWin)
{
    const auto bundle = MVBundle::bundleWithPath(kSettingsData + "both");
    ASSERT_TRUE(bundle.has_value());
    RZCRegisterDefaultSettings(*bundle);
    RZCPreferencesManager prefs;
    EXPECT_EQ(prefs.defaultSiteID(), 16);
    EXPECT_EQ(prefs.defaultCountryAbb(), QStringLiteral("DE"));
    EXPECT_TRUE(prefs.askBeforeBidding());
    // Registered, not stored: the user's settings file stays empty.
    EXPECT_TRUE(qv::UserDefaults::standard().persistentDomain().isEmpty());
    // A stored value takes precedence over a registered one. The same preferences object goes from
    // 16 to 3, so it must not hold on to its earlier answer.
    prefs.setDefaultSiteID(3);
    EXPECT_EQ(prefs.defaultSiteID(), 3);
}

TEST_F(DefaultSettingsTest, AMissingFileIsAProgrammingError)
{
    const auto bundle = MVBundle::bundleWithPath(kSettingsData + "localized-only");
    ASSERT_TRUE(bundle.has_value());
    try {
        // Registering must throw here rather than go on with the localized part alone. Only the
        // start of the text is compared, so what follows the file name may vary.
        RZCRegisterDefaultSettings(*bundle);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_TRUE(
            e.text().startsWith(QStringLiteral("Could not register the default settings of defaults.plist")))
            << e.text().toStdString();
    }
}

// The files the program ships: they register, and what they give the core
// preferences is well-formed.
TEST_F(DefaultSettingsTest, TheProgramsOwnFilesRegister)
{
    // Fatal, because the values checked below come from the shipped file; the resource path is
    // printed to show where it was looked for.
    ASSERT_FALSE(MVBundle::mainBundle().pathForResource("defaults", "plist").isEmpty())
        << MVBundle::mainBundle().resourcePath().toStdString();
    RZCRegisterDefaultSettings();
    RZCPreferencesManager prefs;
    EXPECT_FALSE(qv::UserDefaults::standard().registrationDomain().isEmpty());
    EXPECT_EQ(prefs.defaultCountryAbb(), QStringLiteral("US"));
    EXPECT_EQ(prefs.defaultSiteID(), 0);
    EXPECT_EQ(prefs.deleteExpiredWatchedItems(), 90);
    for (const QString& key : {QStringLiteral("notifSleepStartTime"), QStringLiteral("notifSleepEndTime")}) {
        // The sleep times are plain text in the settings and are read through the preferences' own
        // formatter. A text in another form would give an invalid date here.
        const QString text = qv::UserDefaults::standard().stringForKey(key);
        EXPECT_TRUE(RZCPreferencesManager::notificationDateFormatter().dateFromString(text).isValid())
            << key.toStdString();
    }
    EXPECT_EQ(prefs.notificationSleepStartTime(), QStringLiteral("22:00:00"));
}

TEST_F(DefaultSettingsTest, CoreBundleLiesAmongTheProgramsResources)
{
    const auto core = RZCoreBundle();
    ASSERT_TRUE(core.has_value());
    EXPECT_EQ(core->bundleName(), QStringLiteral("RZCoreResources"));
    EXPECT_EQ(core->bundlePath(),
              QDir(MVBundle::mainBundle().resourcePath()).filePath(QStringLiteral("RZCoreResources.bundle")));
    EXPECT_FALSE(core->pathForResource("Info", "plist").isEmpty());
    EXPECT_TRUE(core->pathForResource("NoSuchResource", "plist").isEmpty());

    // From here on the resources are looked for in the temporary home, which holds no core bundle.
    // The second call must answer nothing, so the first result may not be kept; TearDown puts the
    // variable back.
    qputenv("QUORVANE_RESOURCES", home.path().toUtf8());
    EXPECT_FALSE(RZCoreBundle().has_value());
}
