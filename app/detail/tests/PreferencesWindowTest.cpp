// The preferences window: panes and what is stored of them, the popups, the
// quiet hours, and the two delayed follow-ups (the cloud notice of the
// synchronised settings, the subscription update of the outbid and item-won
// switches) on the test clock. The window is one per process, as in the
// program; every test case runs in its own process.
#include <app/detail/RZCSoundPlayer.h>
#include <app/detail/RZPreferencesWindowController.h>

#include <MVKit/widgets/MVToolbar.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCSynchronizer.h>
#include <platform/NotificationCenter.h>
#include <platform/ProgramModule.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/TestClock.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/gui/Screenshot.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QTimeEdit>
#include <QUrl>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace qv::test;

namespace {

// Counts the subscription updates instead of sending them.
class CountingAccountManager : public RZCAccountManager
{
public:
    void updateEbayNotificationSubscription() override { ++updates; }
    int updates = 0;
};

class PreferencesWindowTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        accounts = std::make_shared<CountingAccountManager>();
        provider->setAccountManager(accounts);
        notices = qv::NotificationCenter::defaultCenter().observe(
            kRZCCloudPreferencesChangedLocallyNotification, nullptr, [this](const qv::Notification&) { ++posted; });
    }

    static RZPreferencesWindowController* controller()
    {
        return RZPreferencesWindowController::sharedPreferencesWindowController();
    }
    static QAbstractButton* toolbarButton(const QString& identifier)
    {
        return controller()->window()->findChild<QAbstractButton*>(identifier);
    }
    // Clicks the pane's icon and waits for the window's short resize animation.
    static bool clickPane(const QString& identifier, qint64 tag)
    {
        toolbarButton(identifier)->click();
        return waitFor([tag] { return controller()->currentPane() == controller()->viewForTag(tag); });
    }
    static RZCPreferencesManagerPtr prefs() { return RZCPreferencesManager::sharedInstance(); }
    // A file that starts as its kind does (WAV or Ogg); the rest is not read
    // by the listing.
    static void writeSoundFile(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        static constexpr char wav[] = "RIFF\x24\0\0\0WAVEfmt ";
        static constexpr char ogg[] = "OggS\0\x02\0\0\0\0\0\0\0\0";
        file.write(path.endsWith(QLatin1String(".wav")) ? QByteArray(wav, sizeof wav - 1)
                                                        : QByteArray(ogg, sizeof ogg - 1));
    }
    static QStringList titlesOf(const QComboBox* popup)
    {
        QStringList titles;
        for (int i = 0; i < popup->count(); ++i)
            titles << popup->itemText(i);
        return titles;
    }

    TestClock clock;
    std::shared_ptr<CountingAccountManager> accounts;
    qv::Observation notices;
    int posted = 0;
};

} // namespace

TEST_F(PreferencesWindowTest, FirstOpeningShowsGeneralAndStoresThePaneOnlyOnAClick)
{
    auto& defaults = qv::UserDefaults::standard();
    controller()->showWindow(nullptr);
    EXPECT_EQ(controller()->currentPane(), controller()->viewForTag(RZPreferencesWindowController::General));
    EXPECT_FALSE(defaults.hasKey(kRZLastSelectedPreferencesPaneKey));
    // The first pane sizes the window itself: no blank half beside it.
    const QWidget* general = controller()->currentPane();
    EXPECT_LE(controller()->window()->width(), general->sizeHint().width() + 40);
    EXPECT_LT(controller()->window()->width(), 800);
    EXPECT_EQ(controller()->toolbar()->selectedItemIdentifier(),
              QStringLiteral("PreferencesToolbarItemIdentifierGeneral"));

    ASSERT_TRUE(clickPane(QStringLiteral("PreferencesToolbarItemIdentifierNotifications"), 2));
    EXPECT_EQ(defaults.integerForKey(kRZLastSelectedPreferencesPaneKey), 2);
    EXPECT_TRUE(toolbarButton(QStringLiteral("PreferencesToolbarItemIdentifierNotifications"))->isChecked());
    EXPECT_FALSE(toolbarButton(QStringLiteral("PreferencesToolbarItemIdentifierGeneral"))->isChecked());

    EXPECT_EQ(RZPreferencesWindowController::allToolbarItemIdentifiers().size(), 5);
    EXPECT_EQ(controller()->viewForTag(7), nullptr);
    EXPECT_FALSE(controller()->selectToolbarItemWithTag(7));
    EXPECT_EQ(defaults.integerForKey(kRZLastSelectedPreferencesPaneKey), 2);
}

TEST_F(PreferencesWindowTest, EscAndCtrlWCloseTheWindow)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        controller()->showWindow(nullptr);
        QWidget* window = controller()->window();
        window->activateWindow();
        ASSERT_TRUE(qv::test::waitFor([&] { return QApplication::activeWindow() == window; }));
        QTest::keySequence(window, keys);
        EXPECT_FALSE(window->isVisible());
    }
}

// The window grows and shrinks about its middle with the pane: visiting
// the panes, the first time or again, never walks it across the screen.
TEST_F(PreferencesWindowTest, ThePanesKeepTheWindowWhereItIs)
{
    controller()->showWindow(nullptr);
    QWidget* window = controller()->window();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    const int middle = window->geometry().center().x();
    const QStringList identifiers = RZPreferencesWindowController::allToolbarItemIdentifiers();
    for (int round = 0; round < 2; ++round)
        for (qint64 tag = identifiers.size() - 1; tag >= 0; --tag) {
            SCOPED_TRACE(QStringLiteral("%1, visit %2").arg(identifiers.at(tag)).arg(round + 1).toStdString());
            ASSERT_TRUE(clickPane(identifiers.at(tag), tag));
            drainMainThread();
            EXPECT_NEAR(window->geometry().center().x(), middle, 1) << window->geometry().x() << " " << window->width();
        }
}

// Esc on an open pop-up closes the pop-up alone; the next Esc the window.
TEST_F(PreferencesWindowTest, EscOnAnOpenPopupClosesOnlyThePopup)
{
    controller()->showWindow(nullptr);
    QWidget* window = controller()->window();
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    ASSERT_TRUE(clickPane(QStringLiteral("PreferencesToolbarItemIdentifierCalendarEvents"), 3));
    auto* popup = window->findChild<QComboBox*>(QStringLiteral("soundsPopupButton"));
    ASSERT_NE(popup, nullptr);
    popup->addItem(QStringLiteral("Bell")); // at least one choice to show
    popup->setFocus();
    popup->showPopup();
    QWidget* list = popup->view();
    ASSERT_TRUE(waitFor([&] { return list->isVisible() && QApplication::activePopupWidget(); }));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : list, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !list->isVisible(); }));
    drainMainThread();
    EXPECT_TRUE(window->isVisible());

    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PreferencesWindowTest, APurchaseOpensAccountsWithoutStoringIt)
{
    auto& defaults = qv::UserDefaults::standard();
    defaults.setInteger(3, kRZLastSelectedPreferencesPaneKey);
    controller()->showWindow(nullptr);
    EXPECT_EQ(controller()->currentPane(), controller()->viewForTag(RZPreferencesWindowController::CalendarEvents));

    controller()->selectAccountsToolbarItem();
    EXPECT_EQ(controller()->currentPane(), controller()->viewForTag(RZPreferencesWindowController::Accounts));
    EXPECT_EQ(controller()->toolbar()->selectedItemIdentifier(),
              QStringLiteral("PreferencesToolbarItemIdentifierAccounts"));
    EXPECT_EQ(defaults.integerForKey(kRZLastSelectedPreferencesPaneKey), 3);
}

TEST_F(PreferencesWindowTest, AStoredTagWithoutPaneOpensGeneral)
{
    qv::UserDefaults::standard().setInteger(9, kRZLastSelectedPreferencesPaneKey);
    controller()->window();
    EXPECT_EQ(controller()->currentPane(), controller()->viewForTag(RZPreferencesWindowController::General));
}

TEST_F(PreferencesWindowTest, CountryAndPostalCodeWithinASecondPostOneNoticeASecondAfterTheLast)
{
    controller()->window();
    prefs()->setDefaultCountryAbb(QStringLiteral("DE"));
    clock.advance(0.6);
    prefs()->setDefaultPostalCode(QStringLiteral("10115"));
    clock.advance(0.9);
    EXPECT_EQ(posted, 0);
    clock.advance(0.1);
    EXPECT_EQ(posted, 1);
    clock.advance(5);
    EXPECT_EQ(posted, 1);

    // The excluded sellers are one of the 18 too.
    prefs()->setExcludedUserIDs({QStringLiteral("spam_seller")});
    clock.advance(1.0);
    EXPECT_EQ(posted, 2);
}

TEST_F(PreferencesWindowTest, SiteAndMarkAsReadDelayPostNothingTheDelayUpdatesItsLabel)
{
    controller()->window();
    auto* label = controller()->window()->findChild<QLabel*>(QStringLiteral("markAsReadTimeIntervalLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("After 0.0 sec."));

    prefs()->setDefaultSiteID(77);
    prefs()->setAutomaticallyMarkItemsAsReadTimeInterval(2.5);
    clock.advance(3);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(label->text(), QStringLiteral("After 2.5 sec."));
    EXPECT_EQ(controller()->markAsReadTimeIntervalLabel(), QStringLiteral("After 2.5 sec."));
    // The spin box shows it too.
    auto* delay =
        controller()->window()->findChild<QDoubleSpinBox*>(QStringLiteral("automaticallyMarkItemsAsReadTimeInterval"));
    ASSERT_NE(delay, nullptr);
    EXPECT_DOUBLE_EQ(delay->value(), 2.5);
}

TEST_F(PreferencesWindowTest, BeforeTheFirstLoadNothingIsPosted)
{
    controller(); // made, never loaded
    prefs()->setDefaultCountryAbb(QStringLiteral("FR"));
    clock.advance(3);
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(controller()->isWindowLoaded());
}

TEST_F(PreferencesWindowTest, QuietHoursNeverSetShow2200And0800AndAnEditIsStored)
{
    controller()->window();
    EXPECT_EQ(controller()->notificationSleepStartTime().time(), QTime(22, 0));
    EXPECT_EQ(controller()->notificationSleepEndTime().time(), QTime(8, 0));
    auto* start = controller()->window()->findChild<QTimeEdit*>(QStringLiteral("notificationSleepStartTime"));
    auto* end = controller()->window()->findChild<QTimeEdit*>(QStringLiteral("notificationSleepEndTime"));
    ASSERT_TRUE(start && end);
    // Short fields keep their own width instead of stretching across the pane.
    controller()->showWindow(nullptr);
    ASSERT_TRUE(clickPane(QStringLiteral("PreferencesToolbarItemIdentifierNotifications"), 2));
    EXPECT_LT(start->width(), start->parentWidget()->width() / 2);
    EXPECT_EQ(start->width(), start->sizeHint().width());
    EXPECT_EQ(start->time(), QTime(22, 0));
    EXPECT_EQ(end->time(), QTime(8, 0));

    start->setTime(QTime(23, 30));
    EXPECT_EQ(prefs()->notificationSleepStartTime(), QStringLiteral("23:30:00"));
    clock.advance(1.0);
    EXPECT_EQ(posted, 1);
}

TEST_F(PreferencesWindowTest, ThreeOutbidClicksWithinASecondGiveOneSubscriptionUpdate)
{
    controller()->showWindow(nullptr);
    ASSERT_TRUE(clickPane(QStringLiteral("PreferencesToolbarItemIdentifierNotifications"), 2));
    auto* outbid = controller()->window()->findChild<QAbstractButton*>(QStringLiteral("enableOutbidNotifications"));
    auto* won = controller()->window()->findChild<QAbstractButton*>(QStringLiteral("enableItemWonNotifications"));
    ASSERT_TRUE(outbid && won);
    outbid->click();
    clock.advance(0.4);
    won->click();
    clock.advance(0.4);
    outbid->click();
    clock.advance(0.9);
    EXPECT_EQ(accounts->updates, 0);
    clock.advance(0.1);
    EXPECT_EQ(accounts->updates, 1);
    EXPECT_FALSE(prefs()->enableOutbidNotifications());
    EXPECT_TRUE(prefs()->enableItemWonNotifications());
    clock.advance(5);
    EXPECT_EQ(accounts->updates, 1);
    EXPECT_EQ(posted, 1); // the switches are synchronised settings as well
}

TEST_F(PreferencesWindowTest, PopupsComeFromTheTablesAndStoreTheChoice)
{
    prefs()->setDefaultSiteID(3);
    prefs()->setDefaultCountryAbb(QStringLiteral("DE"));
    prefs()->setDeleteExpiredWatchedItems(30);
    QMainWindow* window = controller()->window();

    auto* site = window->findChild<QComboBox*>(QStringLiteral("sitePopupButton"));
    ASSERT_NE(site, nullptr);
    ASSERT_GT(site->count(), 5);
    EXPECT_EQ(site->currentData().toLongLong(), 3);

    auto* country = window->findChild<QComboBox*>(QStringLiteral("countryPopupButton"));
    ASSERT_NE(country, nullptr);
    EXPECT_EQ(country->currentData().toString(), QStringLiteral("DE"));
    for (int i = 1; i < country->count(); ++i)
        ASSERT_LE(country->itemText(i - 1).compare(country->itemText(i), Qt::CaseInsensitive), 0) << i;

    auto* deletion = window->findChild<QComboBox*>(QStringLiteral("deleteExpiredFavoritesPopup"));
    ASSERT_NE(deletion, nullptr);
    EXPECT_EQ(deletion->count(), 7);
    EXPECT_EQ(deletion->currentData().toLongLong(), 30);
    EXPECT_EQ(deletion->itemText(0), QStringLiteral("Immediately"));

    const int us = country->findData(QStringLiteral("US"));
    ASSERT_GE(us, 0);
    country->setCurrentIndex(us);
    emit country->activated(us);
    EXPECT_EQ(prefs()->defaultCountryAbb(), QStringLiteral("US"));
    const int immediately = deletion->findData(QVariant(qint64(-1)));
    deletion->setCurrentIndex(immediately);
    emit deletion->activated(immediately);
    EXPECT_EQ(qv::UserDefaults::standard().integerForKey(QStringLiteral("deleteExpiredWatchedItems")), -1);
}

TEST_F(PreferencesWindowTest, SoundsComeFromTheDataFoldersUserFirst)
{
    const QString userSounds = home.dataHome() + QStringLiteral("/sounds");
    ASSERT_TRUE(QDir().mkpath(userSounds));
    writeSoundFile(userSounds + QStringLiteral("/Chime.wav"));
    writeSoundFile(userSounds + QStringLiteral("/Bell.oga"));
    prefs()->setDefaultCalendarAlertSoundName(QStringLiteral("Chime"));
    auto* sounds = controller()->window()->findChild<QComboBox*>(QStringLiteral("soundsPopupButton"));
    ASSERT_NE(sounds, nullptr);
    ASSERT_GE(sounds->count(), 2);
    EXPECT_EQ(sounds->itemText(0), QStringLiteral("Bell"));
    EXPECT_EQ(sounds->itemText(1), QStringLiteral("Chime"));
    EXPECT_EQ(sounds->currentText(), QStringLiteral("Chime"));
}

namespace {

// Points the system data folders at `folders` for the test's lifetime.
class ScopedDataDirs
{
public:
    explicit ScopedDataDirs(const QString& folders) : m_saved(qgetenv("XDG_DATA_DIRS")), m_was(qEnvironmentVariableIsSet("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_DIRS", folders.toUtf8());
    }
    ~ScopedDataDirs()
    {
        if (m_was)
            qputenv("XDG_DATA_DIRS", m_saved);
        else
            qunsetenv("XDG_DATA_DIRS");
    }

private:
    QByteArray m_saved;
    bool m_was;
};

} // namespace

TEST_F(PreferencesWindowTest, SoundsComeFromTheDesktopSoundThemesToo)
{
    // Two system data folders: a theme in each, the freedesktop theme with
    // a name that the first folder already gave.
    const QString first = home.path() + QStringLiteral("/share-a");
    const QString second = home.path() + QStringLiteral("/share-b");
    writeSoundFile(first + QStringLiteral("/sounds/ocean/stereo/bell.oga"));
    writeSoundFile(first + QStringLiteral("/sounds/ocean/stereo/dialog-warning.ogg"));
    writeSoundFile(second + QStringLiteral("/sounds/freedesktop/stereo/complete.oga"));
    writeSoundFile(second + QStringLiteral("/sounds/freedesktop/stereo/bell.oga"));
    writeSoundFile(second + QStringLiteral("/sounds/freedesktop/stereo/message.wav"));
    writeSoundFile(home.dataHome() + QStringLiteral("/sounds/Chime.wav"));
    // Neither a sound the player plays nor one that starts like its kind.
    QFile(second + QStringLiteral("/sounds/freedesktop/index.theme")).open(QIODevice::WriteOnly);
    QFile(second + QStringLiteral("/sounds/freedesktop/stereo/README.txt")).open(QIODevice::WriteOnly);
    QFile(second + QStringLiteral("/sounds/freedesktop/stereo/empty.oga")).open(QIODevice::WriteOnly);
    ScopedDataDirs dirs(first + QLatin1Char(':') + second);

    auto* sounds = controller()->window()->findChild<QComboBox*>(QStringLiteral("soundsPopupButton"));
    ASSERT_NE(sounds, nullptr);
    controller()->updateSoundsPopup();
    EXPECT_EQ(titlesOf(sounds), (QStringList{"Chime", "bell", "dialog-warning", "complete", "message"}));
    const int bell = sounds->findText(QStringLiteral("bell"));
    EXPECT_EQ(sounds->itemData(bell).toString(), first + QStringLiteral("/sounds/ocean/stereo/bell.oga"));
}

TEST_F(PreferencesWindowTest, TheInstalledFreedesktopSoundsAreListedAndAChosenOneReachesTheMediaPlayer)
{
    const QString bellFile = QStringLiteral("/usr/share/sounds/freedesktop/stereo/bell.oga");
    if (!QFileInfo(bellFile).isFile())
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    ScopedDataDirs dirs(QStringLiteral("/usr/share"));
    auto* sounds = controller()->window()->findChild<QComboBox*>(QStringLiteral("soundsPopupButton"));
    ASSERT_NE(sounds, nullptr);
    controller()->updateSoundsPopup();
    const QStringList titles = titlesOf(sounds);
    for (const char* name : {"bell", "complete", "message", "alarm-clock-elapsed"})
        EXPECT_TRUE(titles.contains(QLatin1String(name))) << name;

    // The application's own sound, recorded as it is made.
    RZSoundEffect* made = nullptr;
    RZCSoundPlayer& player = RZCSoundPlayer::sharedRZCSoundPlayer();
    player.setSoundEffectMaker([&made] {
        auto effect = RZCSoundPlayer::makeQSoundEffect();
        made = effect.get();
        return effect;
    });
    const int bell = sounds->findText(QStringLiteral("bell"));
    ASSERT_GE(bell, 0);
    sounds->setCurrentIndex(bell);
    emit sounds->activated(bell);
    ASSERT_NE(made, nullptr);
    // Made in the sound module, which the first sound loaded.
    EXPECT_TRUE(qv::ProgramModule::isLoaded("quorvane-sound.so"));
    auto* media = qobject_cast<QMediaPlayer*>(made->playerObject());
    ASSERT_NE(media, nullptr) << "an Ogg sound plays through QMediaPlayer";
    EXPECT_EQ(media->source(), QUrl::fromLocalFile(bellFile));
    // The backend decodes it whether or not an audio device is there: it
    // ends loading without a format error.
    EXPECT_TRUE(waitFor([&] {
        return media->error() != QMediaPlayer::NoError ||
               (media->mediaStatus() != QMediaPlayer::LoadingMedia && media->mediaStatus() != QMediaPlayer::NoMedia);
    }));
    EXPECT_NE(media->error(), QMediaPlayer::FormatError) << media->errorString().toStdString();
    EXPECT_NE(media->mediaStatus(), QMediaPlayer::InvalidMedia) << media->errorString().toStdString();
    player.setSoundEffectMaker({});
}

TEST_F(PreferencesWindowTest, ScreenshotsOfAllPanes)
{
    controller()->showWindow(nullptr);
    qint64 tag = 0;
    for (const QString& identifier : RZPreferencesWindowController::allToolbarItemIdentifiers()) {
        ASSERT_TRUE(clickPane(identifier, tag++));
        const QString path = saveScreenshot(controller()->window(), QStringLiteral("preferences-") + identifier);
        EXPECT_FALSE(path.isEmpty()) << identifier.toStdString();
    }
}
