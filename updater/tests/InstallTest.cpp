/*
 * Runs updates and disk image starts against real application folders under a temporary home, then
 * looks at the files, the recorded alerts and the order of events. The updater, the file
 * operations and the startup check read their settings from process-wide environments, so each
 * fixture saves what it changes in SetUp and puts it back in TearDown. Quitting and relaunching go
 * through hooks that append a line to a shared event list, which lets a test compare the whole
 * sequence at once. Tests that need another outcome swap a single hook after SetUp and before
 * calling the code under test. One test drops the relaunch hook and lets a real process wait for
 * another to end.
 */
#include "support/UpdaterTestSupport.h"

#include <updater/MVDiskImageStartupCheck.h>
#include <updater/MVUpdater.h>
#include <updater/MVUpdaterPreferencesManager.h>
#include <updater/client/MVUpdaterXPCService.h>
#include <updater/fileops/MVCodeSignature.h>
#include <updater/fileops/MVSecurityExtensions.h>

#include <MVKit/MVBundle.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

using qv::test::AppFolderSpec;
using qv::test::makeAppFolder;
using qv::test::writeFile;

namespace {

// A file that can't be opened reads as empty, the same as an empty file. Comparisons with a
// non-empty text therefore fail for a missing file instead of passing by accident.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The two texts tell the failure stages apart. This one is expected when no acceptable release was
// found, the next one when an acceptable release could not be put in place.
const QString kInstallError = QStringLiteral("An error occurred while installing. Please try again later.");
const QString kPermissionError = QStringLiteral(
    "You do not have permission to write to the application's directory. Are you running off a disk image?");

// A running Quorvane 2.1 (345) in its folder and an unpacked release in a
// download folder; quitting and relaunching are recorded.
class InstallTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        // The old key and file operations must be read before they are overwritten below, because
        // TearDown writes these saved values back.
        savedKey = MVCodeSignature::trustedPublicKey();
        MVCodeSignature::setTrustedPublicKey(qv::test::testPublicKey());
        savedFileOps = MVSecurityExtensions::environment();
        MVSecurityExtensions::environment().helperPath = QStringLiteral(QV_TEST_HELPER);
        MVUpdaterPreferencesManager::setBundle(&bundle);
        AppFolderSpec running;
        running.version = QStringLiteral("2.1");
        running.build = QStringLiteral("345");
        location = makeAppFolder(home.path() + QStringLiteral("/apps"), running);
        downloads = home.path() + QStringLiteral("/tmp/TessarineDownloads/0A1B");
        // A fatal assertion here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs without its download.
        ASSERT_TRUE(writeFile(downloads + QStringLiteral("/Update.zip"), "zip"));

        MVUpdaterEnvironment& env = updater.environment();
        env.applicationFolder = location;
        env.processID = 4242;
        env.quit = [this] { events << QStringLiteral("quit"); };
        env.relaunch = [this](qint32 pid, const QString& path, const QString& folder) {
            // The two-argument arg() fills both paths in one pass, so a percent sequence inside
            // the first path can't be mistaken for the place of the second. With the values above
            // the entry reads "relaunch 4242", then the application folder, then the download
            // folder.
            events << QStringLiteral("relaunch %1 %2 %3").arg(pid).arg(path, folder);
            return true;
        };
        // The handler also compares the sender, so a notification posted for another object fails
        // the test even when the event order is right.
        observation = qv::NotificationCenter::defaultCenter().observe(
            kMVUpdaterWillRestartNotification, nullptr, [this](const qv::Notification& n) {
                events << QStringLiteral("notification");
                EXPECT_EQ(n.object, updater.notificationObject());
            });

        release = std::make_shared<MVUpdaterRelease>();
        release->versionString = QStringLiteral("2.2");
        release->bundleVersion = QStringLiteral("350");
        release->title = QStringLiteral("Quorvane 2.2 (350)");
        updater.setNewestRelease(release);
        updater.setDownloadPath(downloads + QStringLiteral("/Update.zip"));
        // The flag starts out set so that a failing installation can be seen to clear it, and a
        // postponed relaunch to leave it alone.
        updater.setUpdateInProgress(true);
        updater.setVerbose(true);
    }
    // The bundle pointer refers to a member of this fixture, so it has to be cleared before the
    // fixture is destroyed. The key and the file operations would otherwise leak into the next
    // test.
    void TearDown() override
    {
        MVCodeSignature::setTrustedPublicKey(savedKey);
        MVSecurityExtensions::environment() = savedFileOps;
        MVUpdaterPreferencesManager::setBundle(nullptr);
    }

    // Not the exact opposite of untouched(): if the notes file is missing, both return false, so a
    // half-finished replacement satisfies neither.
    bool replaced() const
    {
        return readFile(location + QStringLiteral("/share/notes.txt")) == "release 2.2\n";
    }
    bool untouched() const
    {
        return readFile(location + QStringLiteral("/share/notes.txt")) == "release 2.1\n";
    }
    // The order is part of the expectation. The notification comes first, while the application is
    // still whole, and quitting comes last, since nothing could arrange the relaunch once the
    // process had gone.
    QStringList expectedRestart() const
    {
        return {QStringLiteral("notification"),
                QStringLiteral("relaunch 4242 %1 %2").arg(location, downloads), QStringLiteral("quit")};
    }

    // Build 345 is the border for the releases below: 345 and 300 are refused, while the folder
    // that makeAppFolder() creates by default is accepted.
    MVBundle bundle{{{QStringLiteral("CFBundleName"), QStringLiteral("Quorvane")},
                     {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                     {QStringLiteral("CFBundleVersion"), QStringLiteral("345")}}};
    QByteArray savedKey;
    // Besides the restoring in TearDown, this supplies the real trash and move operations again to
    // the test that breaks them one after the other.
    MVFileOperationsEnvironment savedFileOps;
    qv::test::AlertRecorder alerts;
    MVUpdater updater;
    QString location, downloads;
    QStringList events;
    // Members are destroyed in reverse order, so the observation goes before the events and the
    // updater that its handler uses. Keep it declared after them.
    qv::Observation observation;
    MVUpdaterReleasePtr release;
};

} // namespace

TEST_F(InstallTest, AGenuineNewerReleaseReplacesTheApplicationAndRelaunches)
{
    // The default folder counts as genuine and newer, so tests that refuse something start from it
    // and change one thing.
    makeAppFolder(downloads);
    updater.installAndRestart();
    EXPECT_TRUE(replaced());
    EXPECT_EQ(events, expectedRestart());
    EXPECT_TRUE(alerts.panels.isEmpty());
    // The relaunch hook only records, so no later clean-up can have removed this folder. Its
    // absence shows that the installation itself took it out of the download folder.
    EXPECT_FALSE(QFileInfo::exists(downloads + QStringLiteral("/Quorvane")));
}

TEST_F(InstallTest, TheApplicationInsideAnUnpackedImageIsFound)
{
    // The application now lies one level deeper, in Update/Quorvane, so a search of the download
    // folder's direct entries alone would miss it.
    makeAppFolder(downloads + QStringLiteral("/Update"));
    updater.installAndRestart();
    EXPECT_TRUE(replaced());
    EXPECT_EQ(events, expectedRestart());
}

// Each row lays out a download that must be refused, and the same checks follow for all of them:
// old files in place, no restart begun, the progress flag cleared and exactly one alert.
TEST_F(InstallTest, NothingButAGenuineNewerReleaseIsEverMoved)
{
    struct Row
    {
        const char* name;
        // Called with the download folder after it has been emptied and given its zip file again,
        // so a row sees nothing of the row before.
        std::function<void(const QString& downloads)> prepare;
    };
    const Row rows[] = {
        {"name differing in case",
         [](const QString& d) {
             AppFolderSpec s;
             s.name = QStringLiteral("quorvane");
             makeAppFolder(d, s);
         }},
        {"no application", [](const QString&) {}},
        {"hidden folder only", [](const QString& d) { makeAppFolder(d + QStringLiteral("/.x")); }},
        {"unsigned",
         [](const QString& d) {
             // With the key cleared the folder is otherwise the default one, which leaves the
             // missing signature as the reason for refusal.
             AppFolderSpec s;
             s.key.clear();
             makeAppFolder(d, s);
         }},
        {"one byte changed",
         [](const QString& d) {
             // The text is written after the folder was signed and has the same length as "release
             // 2.2", so a comparison of sizes alone would not notice the change.
             writeFile(makeAppFolder(d) + QStringLiteral("/share/notes.txt"), "release 2.3\n");
         }},
        {"extra file",
         [](const QString& d) { writeFile(makeAppFolder(d) + QStringLiteral("/bin/extra"), "x", 0755); }},
        {"link retargeted",
         [](const QString& d) {
             // Only the target of the link changes, not the content of a file. The old link has to
             // be removed first because QFile::link() doesn't overwrite an existing name.
             const QString f = makeAppFolder(d);
             QFile::remove(f + QStringLiteral("/share/readme"));
             QFile::link(QStringLiteral("/etc/shadow"), f + QStringLiteral("/share/readme"));
         }},
        {"another key",
         [](const QString& d) {
             // This folder is signed, but with a key other than the one SetUp installed as
             // trusted. A signature that is merely consistent in itself is not enough.
             AppFolderSpec s;
             s.key = qv::test::otherSigningKey();
             makeAppFolder(d, s);
         }},
        {"equal build",
         [](const QString& d) {
             // The version string stays at 2.2, above the running 2.1, while the build equals the
             // running 345. The build decides, and equal doesn't count as newer.
             AppFolderSpec s;
             s.build = QStringLiteral("345");
             makeAppFolder(d, s);
         }},
        {"older build",
         [](const QString& d) {
             AppFolderSpec s;
             s.version = QStringLiteral("2.0");
             s.build = QStringLiteral("300");
             makeAppFolder(d, s);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing everything also deletes the zip file, which is why it is written again before
        // the row adds its own folder.
        QDir(downloads).removeRecursively();
        writeFile(downloads + QStringLiteral("/Update.zip"), "zip");
        row.prepare(downloads);
        alerts.panels.clear();
        events.clear();
        // The preceding row's failure cleared the flag, so without setting it again the check
        // below would pass without proving anything.
        updater.setUpdateInProgress(true);
        updater.installAndRestart();
        EXPECT_TRUE(untouched());
        EXPECT_TRUE(events.isEmpty());
        EXPECT_FALSE(updater.updateInProgress());
        // Fatal, because the next line indexes the list. It also ends the whole loop, so rows
        // after a failing one are not run.
        ASSERT_EQ(alerts.panels.size(), 1);
        EXPECT_EQ(alerts.panels[0].informativeText, kInstallError);
    }
}

TEST_F(InstallTest, NoBundleNameInstallsNothing)
{
    makeAppFolder(downloads);
    // The download is acceptable and the build is present, so the missing name is the only
    // obstacle. Without it there is no name to look for in the download folder.
    MVBundle nameless({{QStringLiteral("CFBundleVersion"), QStringLiteral("345")}});
    MVUpdaterPreferencesManager::setBundle(&nameless);
    updater.installAndRestart();
    EXPECT_TRUE(untouched());
    ASSERT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(alerts.panels[0].informativeText, kInstallError);
}

TEST_F(InstallTest, ARefusedReplacementSpeaksOfPermission)
{
    makeAppFolder(downloads);
    // Both hooks are needed: the first reports that the place can't be written directly, the
    // second makes the request for higher rights come back as refused.
    MVSecurityExtensions::environment().isWritable = [](const QString&) { return false; };
    MVSecurityExtensions::environment().runner = [](const QStringList&) { return kMVElevationRefused; };
    updater.installAndRestart();
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(events.isEmpty());
    ASSERT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(alerts.panels[0].informativeText, kPermissionError);
    EXPECT_FALSE(updater.updateInProgress());
}

TEST_F(InstallTest, SandboxedWithoutTheServiceSpeaksOfPermission)
{
    // The release itself is in order, so the permission text, not the general one, shows that the
    // attempt got past choosing it and failed at the replacement.
    makeAppFolder(downloads);
    // The path names nothing that exists in the temporary home, so a sandboxed updater has no
    // service to hand the work to.
    MVUpdaterXPCService::configuration().servicePath = home.path() + QStringLiteral("/no-service");
    updater.setSandboxed(true);
    updater.installAndRestart();
    EXPECT_TRUE(untouched());
    ASSERT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(alerts.panels[0].informativeText, kPermissionError);
}

TEST_F(InstallTest, AutomaticUpdatingFailsSilentlyAndKeepsTheOriginal)
{
    // The preference together with the verbose flag turned off selects the silent mode. The same
    // failures with SetUp's settings would put up an alert.
    qv::UserDefaults::standard().setBool(true, MVUpdaterPreferencesManager::kDownloadInBackground);
    updater.setVerbose(false);
    makeAppFolder(downloads);
    MVFileOperationsEnvironment& env = MVSecurityExtensions::environment();

    // First attempt: the old application can't be put in the trash, so nothing may be moved and
    // the release has to stay in the download folder. The later attempts use that same folder.
    env.trash = [](const QString&, QString*) { return false; };
    updater.installAndRestart();
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/Quorvane")));

    env.trash = savedFileOps.trash;
    // Second attempt: trashing works again but moving fails. The hook writes its reason through
    // the pointer without testing it, so callers have to pass a valid one.
    env.move = [](const QString&, const QString&, QString* error) {
        *error = QStringLiteral("no space");
        return false;
    };
    updater.setUpdateInProgress(true);
    updater.installAndRestart();
    EXPECT_TRUE(untouched()); // back from the trash
    EXPECT_FALSE(QFileInfo::exists(home.dataHome() + QStringLiteral("/Trash/files/Quorvane")));
    EXPECT_TRUE(alerts.panels.isEmpty());
    EXPECT_TRUE(events.isEmpty());

    // Succeeding: the question, and "Relaunch Later" leaves the update in progress.
    env.move = savedFileOps.move;
    // The reply must be set before the installation starts, because the question is asked inside
    // installAndRestart(). The second button is "Relaunch Later", as the titles checked below
    // confirm.
    alerts.answer(MVAlertSecondButtonReturn);
    updater.setNewestRelease(release); // dropped by the failures
    updater.setUpdateInProgress(true);
    updater.installAndRestart();
    EXPECT_TRUE(replaced());
    ASSERT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(alerts.panels[0].messageText, QStringLiteral("A new version of Quorvane has been installed"));
    EXPECT_EQ(
        alerts.panels[0].informativeText,
        QStringLiteral("Quorvane 2.2 (350) has been installed and will be ready to use next time Quorvane "
                       "starts! Would you like to relaunch now?"));
    EXPECT_EQ(alerts.panels[0].buttonTitles,
              (QStringList{QStringLiteral("Relaunch Now"), QStringLiteral("Relaunch Later")}));
    // The new files are in place but nothing has been restarted: postponing posts no notification
    // either.
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(updater.updateInProgress());
}

TEST_F(InstallTest, WithoutTheServiceTheApplicationKeepsRunning)
{
    // Without the recording hook the updater takes its own route to a relaunch, which fails here
    // because the service path leads nowhere.
    updater.environment().relaunch = nullptr;
    MVUpdaterXPCService::configuration().servicePath = home.path() + QStringLiteral("/no-service");
    updater.setSandboxed(true);
    updater.restartCurrentApplication();
    // Gives a quit that was merely queued the time to show up, so the check below doesn't pass too
    // early.
    qv::test::processEventsFor(50);
    EXPECT_EQ(events, QStringList{QStringLiteral("notification")}); // no quit
    EXPECT_EQ(alerts.panels.size(), 1);
    EXPECT_FALSE(updater.updateInProgress());
}

TEST_F(InstallTest, EndToEndTheNewVersionStartsAfterTheOldProcessEnded)
{
    const QString marker = home.path() + QStringLiteral("/started");
    // Set before the installation because child processes inherit the environment at the moment
    // they are started.
    qputenv("QV_RELAUNCH_MARKER", QFile::encodeName(marker));
    makeAppFolder(downloads);
    QProcess oldApp;
    // The shell stands in for the old application: "read line" blocks until its input delivers a
    // line or is closed, so the test decides when it ends.
    oldApp.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")});
    ASSERT_TRUE(oldApp.waitForStarted());
    updater.environment().processID = qint32(oldApp.processId());
    // With the hook gone a real relaunch takes place and leaves no entry, hence two events below
    // instead of three.
    updater.environment().relaunch = nullptr;
    updater.installAndRestart();
    EXPECT_EQ(events.size(), 2); // the notification, then quit
    // value() returns an empty string for a missing index, so a short list fails the comparison
    // instead of crashing the test.
    EXPECT_EQ(events.value(1), QStringLiteral("quit"));
    EXPECT_TRUE(replaced());
    // The old process is still alive during this wait, so a marker appearing now would mean the
    // new version had started too soon.
    qv::test::processEventsFor(600);
    EXPECT_FALSE(QFileInfo::exists(marker));
    oldApp.closeWriteChannel();
    ASSERT_TRUE(oldApp.waitForFinished());
    // Two things are awaited, the marker of the started version and the removal of the download
    // folder. They happen outside this process, so the test polls for them.
    EXPECT_TRUE(
        qv::test::waitFor([&] { return QFileInfo::exists(marker) && !QFileInfo::exists(downloads); }, 10000));
    // Processes started by later tests would otherwise inherit the marker path.
    qunsetenv("QV_RELAUNCH_MARKER");
}

namespace {

// Sets up an application of version 2.2 on a pretended disk image and a folder under the temporary
// home that plays the part of the system's applications folder, so no real installation is
// touched.
class StartupCheckTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        saved = MVDiskImageStartupCheck::environment();
        savedFileOps = MVSecurityExtensions::environment();
        MVSecurityExtensions::environment().helperPath = QStringLiteral(QV_TEST_HELPER);
        MVDiskImageStartupCheck::Environment& env = MVDiskImageStartupCheck::environment();
        AppFolderSpec image;
        image.version = QStringLiteral("2.2");
        env.applicationFolder = makeAppFolder(home.path() + QStringLiteral("/media/Quorvane 2.2"), image);
        env.applicationsFolder = home.path() + QStringLiteral("/opt");
        QDir().mkpath(env.applicationsFolder);
        // The answer ignores the path and reads the member at the time of the call, so a test can
        // change it after SetUp.
        env.isReadOnlyDiskImage = [this](const QString&) { return onImage; };
        env.processID = 777;
        env.quit = [this] { events << QStringLiteral("quit"); };
        env.relaunch = [this](qint32 pid, const QString& path, bool sandboxed) {
            // The flag is formatted as a number, so an unsandboxed relaunch ends in 0.
            events << QStringLiteral("relaunch %1 %2 %3").arg(pid).arg(path).arg(sandboxed);
            return true;
        };
        MVUpdaterPreferencesManager::setBundle(&bundle);
    }
    void TearDown() override
    {
        // The hooks capture this fixture and must not stay in the shared environment after it is
        // gone.
        MVDiskImageStartupCheck::environment() = saved;
        MVSecurityExtensions::environment() = savedFileOps;
        MVUpdaterPreferencesManager::setBundle(nullptr);
    }
    QString copy() const { return home.path() + QStringLiteral("/opt/Quorvane"); }

    MVBundle bundle{{{QStringLiteral("CFBundleName"), QStringLiteral("Quorvane")}}};
    MVDiskImageStartupCheck::Environment saved;
    MVFileOperationsEnvironment savedFileOps;
    qv::test::AlertRecorder alerts;
    bool onImage = true;
    QStringList events;
};

} // namespace

TEST_F(StartupCheckTest, AWritableLocationShowsNothing)
{
    onImage = false;
    MVDiskImageStartupCheck::handleStartFromDiskImageIsSandboxed(false);
    EXPECT_TRUE(alerts.panels.isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(StartupCheckTest, ContinueCopiesNothing)
{
    // The second button is "Continue". Declining must neither copy nor restart.
    alerts.answer(MVAlertSecondButtonReturn);
    MVDiskImageStartupCheck::handleStartFromDiskImageIsSandboxed(false);
    ASSERT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(alerts.panels[0].messageText, QStringLiteral("Running from Disk Image"));
    EXPECT_EQ(alerts.panels[0].informativeText,
              QStringLiteral(
                  "You are about to start Quorvane from a disk image. If you intend to use it regularly, "
                  "we recommend that you copy the application to your hard drives 'Applications' "
                  "directory."));
    EXPECT_EQ(alerts.panels[0].buttonTitles,
              (QStringList{QStringLiteral("Copy and Restart"), QStringLiteral("Continue")}));
    EXPECT_EQ(alerts.panels[0].alertStyle, MVInformationalAlertStyle);
    EXPECT_FALSE(QFileInfo::exists(copy()));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(StartupCheckTest, CopyAndRestartReplacesAnEarlierCopy)
{
    // An older copy is put in the way first. No answer is set in this test, so the recorder's
    // default reply is what selects "Copy and Restart".
    ASSERT_TRUE(writeFile(copy() + QStringLiteral("/share/notes.txt"), "release 1.0\n"));
    MVDiskImageStartupCheck::handleStartFromDiskImageIsSandboxed(false);
    EXPECT_EQ(readFile(copy() + QStringLiteral("/share/notes.txt")), QByteArray("release 2.2\n"));
    // The link has to arrive as a link, not as a copy of the file it points to.
    EXPECT_TRUE(QFileInfo(copy() + QStringLiteral("/share/readme")).isSymLink());
    EXPECT_EQ(events, (QStringList{QStringLiteral("relaunch 777 %1 0").arg(copy()), QStringLiteral("quit")}));
    EXPECT_EQ(alerts.panels.size(), 1);
}

TEST_F(StartupCheckTest, AFailedCopySpeaksOfPermissionAndKeepsRunning)
{
    // As with a refused update, the folder can't be written and the request for higher rights is
    // turned down.
    MVSecurityExtensions::environment().isWritable = [](const QString&) { return false; };
    MVSecurityExtensions::environment().runner = [](const QStringList&) { return kMVElevationRefused; };
    MVDiskImageStartupCheck::handleStartFromDiskImageIsSandboxed(false);
    // The offer to copy comes first, so the error is the second panel, at index 1.
    ASSERT_EQ(alerts.panels.size(), 2);
    EXPECT_EQ(alerts.panels[1].messageText, QStringLiteral("Update Error"));
    EXPECT_EQ(alerts.panels[1].informativeText,
              QStringLiteral("You do not have permission to write to the /Applications directory."));
    EXPECT_EQ(alerts.panels[1].buttonTitles, QStringList{QStringLiteral("Continue")});
    EXPECT_EQ(alerts.panels[1].alertStyle, MVWarningAlertStyle);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(copy()));
}

TEST_F(StartupCheckTest, OnlyAOneFolderInstallIsOfferedTheCopy)
{
    // A live system's /usr is a read-only image too; the package manager owns it.
    QDir().mkpath(home.path() + QStringLiteral("/media/Other/bin"));
    // This folder has an executable in bin but is not laid out like the ones makeAppFolder()
    // creates, and so must not be offered for copying.
    writeFile(home.path() + QStringLiteral("/media/Other/bin/quorvane"), "#!/bin/sh\n", 0755);
    // A system folder, an incomplete one, a missing one and an empty path. The image hook still
    // answers yes for all four, so only the folder itself can prevent the offer.
    const QString rows[] = {QStringLiteral("/usr"), home.path() + QStringLiteral("/media/Other"),
                            home.path() + QStringLiteral("/media/missing/Quorvane"), QString()};
    for (const QString& folder : rows) {
        SCOPED_TRACE(folder.toStdString());
        MVDiskImageStartupCheck::environment().applicationFolder = folder;
        MVDiskImageStartupCheck::handleStartFromDiskImageIsSandboxed(false);
        EXPECT_TRUE(alerts.panels.isEmpty());
        EXPECT_TRUE(events.isEmpty());
    }
    // A copy takes the last part of its source path as its name, so a mistaken copy of /usr would
    // turn up here.
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/opt/usr")));
}
