/*
 * Drives MVUpdater from the offered release to an unpacked application, or to the failure
 * expected, against a local HTTP server. The fixture redirects the temporary folder and the
 * unpacking helper, records alerts, and writes one application folder as three archives. Tests
 * register a reply, call download(), then run the event loop through ready() or idle() and look at
 * the status panel, the alerts and the downloads folder. Several settings they change are shared
 * by the whole process, so they must be in place before the download starts.
 */
#include "support/UpdaterTestSupport.h"

#include <updater/MVUpdater.h>
#include <updater/MVUpdaterPreferencesManager.h>
#include <updater/client/MVUpdaterXPCService.h>
#include <updater/fileops/MVCodeSignature.h>
#include <updater/fileops/MVSecurityExtensions.h>

#include <MVKit/MVBundle.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qv::test::FakeHttpServer;
using qv::test::FakeResponse;

namespace {

// A download of the offered release from the fake server into a private
// temporary folder, unpacked by the test build of the helper.
class DownloadTest : public qv::test::HomeTest
{
protected:
    // Everything here must be set before a test calls download(). The three archives hold the same
    // application folder, so a test that picks another kind changes the format and not the
    // content.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        tmp = home.path() + QStringLiteral("/tmp");
        QDir().mkpath(tmp);
        savedTmp = qgetenv("TMPDIR");
        // Qt takes its temporary folder from TMPDIR, which brings the downloads below the test's
        // home, where filesInDownloads() and leftInDownloads() look for them.
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // A copy of the whole process-wide environment, since tests may replace the helper path
        // again; TearDown puts it back.
        savedFileOps = MVSecurityExtensions::environment();
        MVSecurityExtensions::environment().helperPath = QStringLiteral(QV_TEST_HELPER);
        MVUpdaterPreferencesManager::setBundle(&bundle);
        // A real application folder, so the update can be installed in place. Pointing this
        // elsewhere sends the updater to the website instead.
        updater.environment().applicationFolder =
            qv::test::makeAppFolder(home.path() + QStringLiteral("/apps"));
        updater.environment().requestAttention = [this] { ++attention; };
        // Records the address and claims success, so no browser is opened.
        updater.environment().openURL = [this](const QUrl& u) {
            opened << u;
            return true;
        };
        const QString app = qv::test::makeAppFolder(home.path() + QStringLiteral("/release"));
        ASSERT_TRUE(qv::test::writeArchive(home.path() + QStringLiteral("/release.zip"),
                                           QStringLiteral("zip"), qv::test::appFolderEntries(app)));
        ASSERT_TRUE(qv::test::writeArchive(home.path() + QStringLiteral("/release.tar.xz"),
                                           QStringLiteral("tar.xz"), qv::test::appFolderEntries(app)));
        ASSERT_TRUE(qv::test::writeArchive(home.path() + QStringLiteral("/release.iso"),
                                           QStringLiteral("iso"), qv::test::appFolderEntries(app)));
    }
    void TearDown() override
    {
        // The bundle is a member of this fixture, so the manager must let go of it before the
        // fixture is destroyed.
        MVUpdaterPreferencesManager::setBundle(nullptr);
        MVSecurityExtensions::environment() = savedFileOps;
        qputenv("TMPDIR", savedTmp);
    }

    // The kind is the file's ending: "tar.xz" reads release.tar.xz. A file that cannot be opened
    // gives an empty array, which a test would then serve as an empty body.
    QByteArray archive(const char* kind)
    {
        QFile f(home.path() + QStringLiteral("/release.") + QString::fromLatin1(kind));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Puts the updater in the state it has once a release has been offered, without a check for
    // updates, and starts the download. It returns before the transfer is over, so the caller must
    // follow with ready(), idle() or its own wait.
    void download(const QString& path)
    {
        auto release = std::make_shared<MVUpdaterRelease>();
        release->versionString = QStringLiteral("2.2");
        release->bundleVersion = QStringLiteral("350");
        release->title = QStringLiteral("Quorvane 2.2 (350)");
        release->fileURL = server.url(path);
        updater.setNewestRelease(release);
        // Verbose is the opposite of the background preference, which is read on each call; a test
        // that wants silence sets the preference first.
        updater.setVerbose(
            !qv::UserDefaults::standard().boolForKey(MVUpdaterPreferencesManager::kDownloadInBackground));
        updater.setUpdateInProgress(true);
        updater.beginDownload();
    }
    // Waits until the panel says it is ready or the update has ended. The last condition then
    // tells the two apart, so a failed download answers false at once instead of using up the 20
    // seconds. It depends on the panel, so background downloads have to use idle().
    bool ready()
    {
        return qv::test::waitFor(
                   [this] {
                       return !updater.updateInProgress() ||
                              (updater.statusPanelController() && updater.statusPanelController()->title() ==
                                                                      QStringLiteral("Ready to install"));
                   },
                   20000) &&
               updater.updateInProgress();
    }
    bool idle()
    {
        return qv::test::waitFor([this] { return !updater.updateInProgress(); }, 20000);
    }
    // Files only, at any depth. An empty folder left behind does not show here; leftInDownloads()
    // catches that one.
    QStringList filesInDownloads() const
    {
        QStringList out;
        QDirIterator it(tmp + QStringLiteral("/TessarineDownloads"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }

    // What the downloads folder holds, folders included.
    QStringList leftInDownloads() const
    {
        // QDir::System adds entries such as broken links, which the other filters would pass over.
        return QDir(tmp + QStringLiteral("/TessarineDownloads"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The installed version, 2.1 (345), is older than the 2.2 (350) that download() offers. The
    // website address is the page opened when the application cannot be replaced in place.
    MVBundle bundle{
        {{QStringLiteral("CFBundleName"), QStringLiteral("Quorvane")},
         {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
         {QStringLiteral("CFBundleVersion"), QStringLiteral("345")},
         {QStringLiteral("MVUpdaterDownloadWebsiteURL"), QStringLiteral("https://www.example/download")}}};
    FakeHttpServer server;
    qv::test::AlertRecorder alerts;
    QString tmp;
    QByteArray savedTmp;
    MVFileOperationsEnvironment savedFileOps;
    MVUpdater updater;
    int attention = 0;
    QList<QUrl> opened;
};

const QString kMountError =
    QStringLiteral("An error occurred while mounting the update. Please try again later.");
const QString kDownloadError =
    QStringLiteral("An error occurred while downloading the update. Please try again later.");

} // namespace

// The route gives the name and kind gives the true content, so the table can set them against each
// other: a sound ZIP called Update.dmg must fail, while a tar.xz without any ending must unpack.
TEST_F(DownloadTest, NamesDecideTheUnpacker)
{
    struct Row
    {
        const char* route;
        const char* kind;
        const char* savedAs;
        const char* application; // below the download folder; empty: unpacking fails
    };
    // A trailing .txt is dropped from the saved name and the case of the ending does not matter. A
    // ZIP unpacks straight into the download folder, the other formats into a folder named after
    // the file. Without an ending that folder is called "Update volume", as "Update" is already
    // the name of the downloaded file.
    const Row rows[] = {
        {"/dl/Update.zip.txt", "zip", "Update.zip", "Quorvane"},
        {"/dl/Update.ZIP", "zip", "Update.ZIP", "Quorvane"},
        {"/dl/Update.tar.xz", "tar.xz", "Update.tar.xz", "Update/Quorvane"},
        {"/dl/Update.iso", "iso", "Update.iso", "Update/Quorvane"},
        {"/dl/Update", "tar.xz", "Update", "Update volume/Quorvane"},
        {"/dl/Update.dmg", "zip", "Update.dmg", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.route);
        server.on("GET", row.route, FakeResponse::text(200, archive(row.kind), "application/octet-stream"));
        // The recorder keeps the alerts of earlier rows, so each row counts from where the last
        // one stopped.
        const int alertsBefore = int(alerts.panels.size());
        download(QString::fromLatin1(row.route));
        if (*row.application) {
            ASSERT_TRUE(ready());
            EXPECT_EQ(QFileInfo(updater.downloadPath()).fileName(), QString::fromLatin1(row.savedAs));
            const QString folder = QFileInfo(updater.downloadPath()).absolutePath();
            EXPECT_TRUE(folder.startsWith(QDir::cleanPath(tmp + QStringLiteral("/TessarineDownloads/"))));
            EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromLatin1(row.application) +
                                          QStringLiteral("/bin/quorvane")));
            EXPECT_EQ(updater.statusPanelController()->buttonTitle(), QStringLiteral("Install and Relaunch"));
            EXPECT_TRUE(updater.statusPanelController()->actionButton()->isDefault());
            EXPECT_EQ(alerts.panels.size(), alertsBefore);
            // Ends this row's update, so that the next row starts from an idle updater and the
            // check for leftovers below holds.
            updater.abandonUpdate();
        } else {
            ASSERT_TRUE(idle());
            ASSERT_EQ(alerts.panels.size(), alertsBefore + 1);
            EXPECT_EQ(alerts.panels.last().informativeText, kMountError);
        }
        // Abandoned or failed, the update leaves nothing behind.
        EXPECT_TRUE(leftInDownloads().isEmpty()) << qPrintable(leftInDownloads().join(QLatin1Char(' ')));
    }
    // Five of the six rows get as far as "Ready to install" and ask for attention once each; the
    // failed one does not.
    EXPECT_EQ(attention, 5);
}

TEST_F(DownloadTest, ServerNamesNeverLeaveTheDownloadFolder)
{
    // Names with separators, the two dot names, a control character, an empty name and a hidden
    // file. For each of them the updater must fall back on the last part of the URL, Release.zip.
    const char* names[] = {"../../x.zip", ".", "..", "a/b.zip", "evil\x01.zip", "", ".hidden.zip"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The name is captured by value, because the handler runs later, when the request comes
        // in.
        server.on("GET", "/files/Release.zip", [name, this](const qv::test::FakeRequest&) {
            FakeResponse r = FakeResponse::text(200, archive("zip"));
            r.headers.add("Content-Disposition", QByteArray("attachment; filename=\"") + name + "\"");
            return r;
        });
        download(QStringLiteral("/files/Release.zip"));
        ASSERT_TRUE(ready());
        EXPECT_EQ(QFileInfo(updater.downloadPath()).fileName(), QStringLiteral("Release.zip"));
        updater.abandonUpdate();
    }
    // A usable name from the server wins over the one in the URL, and still loses its .txt.
    server.on("GET", "/files/Release.zip", [this](const qv::test::FakeRequest&) {
        FakeResponse r = FakeResponse::text(200, archive("zip"));
        r.headers.add("Content-Disposition", "attachment; filename=\"Quorvane 2.2.zip.txt\"");
        return r;
    });
    download(QStringLiteral("/files/Release.zip"));
    ASSERT_TRUE(ready());
    EXPECT_EQ(QFileInfo(updater.downloadPath()).fileName(), QStringLiteral("Quorvane 2.2.zip"));
    // Neither a header nor a path offers a name here, so the fixed one is used.
    EXPECT_EQ(MVUpdater::downloadFileName("", QUrl(QStringLiteral("https://h.example/"))),
              QStringLiteral("update"));
    // The last update was not abandoned, so its archive and unpacked files are still there to be
    // checked.
    for (const QString& f : filesInDownloads())
        EXPECT_TRUE(f.startsWith(tmp + QStringLiteral("/TessarineDownloads/"))) << qPrintable(f);
}

TEST_F(DownloadTest, ProgressOnlyWithAKnownLength)
{
    // 3 << 20 is 3145728 bytes, added to the size of the archive itself.
    const QByteArray body = archive("zip") + QByteArray(3 << 20, 'p'); // a zip with trailing bytes
    server.on("GET", "/big.zip", FakeResponse::text(200, body));
    QStringList statuses;
    download(QStringLiteral("/big.zip"));
    ASSERT_TRUE(updater.statusPanelController());
    EXPECT_EQ(updater.statusPanelController()->title(), QStringLiteral("Downloading update..."));
    EXPECT_EQ(updater.statusPanelController()->buttonTitle(), QStringLiteral("Cancel"));
    // Connected before ready() runs the event loop, so that the texts sent while data arrives are
    // collected.
    QObject::connect(updater.statusPanelController(), &MVUpdaterStatusPanelController::statusTextChanged,
                     [&statuses](const QString& t) { statuses << t; });
    ready(); // or failed: trailing bytes after a ZIP may or may not be read
    EXPECT_TRUE(updater.downloadPath().endsWith(QStringLiteral("big.zip")));
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.contains(QStringLiteral("100% downloaded.")))
        << qPrintable(statuses.join(QLatin1Char('|')));
    // An empty text is allowed beside the percentages; any other wording fails.
    for (const QString& s : statuses)
        EXPECT_TRUE(s.isEmpty() || s.endsWith(QStringLiteral("% downloaded."))) << qPrintable(s);
    updater.abandonUpdate();

    // Without a length (chunked): the status stays empty.
    FakeResponse chunked = FakeResponse::text(200, QByteArray::number(archive("zip").size(), 16) + "\r\n" +
                                                       archive("zip") + "\r\n0\r\n\r\n");
    // The body above is chunked by hand: the size in hexadecimal, the data, then a chunk of size 0
    // as the end. An archive of 1000 bytes would be announced as 3e8.
    chunked.headers.add("Transfer-Encoding", "chunked");
    server.on("GET", "/chunked.zip", chunked);
    statuses.clear();
    download(QStringLiteral("/chunked.zip"));
    // This download has to be watched through its own panel, so the signal is connected again.
    QObject::connect(updater.statusPanelController(), &MVUpdaterStatusPanelController::statusTextChanged,
                     [&statuses](const QString& t) { statuses << t; });
    ASSERT_TRUE(ready());
    for (const QString& s : statuses)
        EXPECT_TRUE(s.isEmpty()) << qPrintable(s);
    // 5 of 10 bytes make 50%. A total of -1 means the length is unknown and gives no text, the
    // same rule the chunked download has just shown.
    EXPECT_EQ(MVUpdater::progressStatusText(5, 10), QStringLiteral("50% downloaded."));
    EXPECT_TRUE(MVUpdater::progressStatusText(5, -1).isEmpty());
}

// Whatever goes wrong in the transfer, the user sees exactly one alert, the updater is idle again
// and neither a file nor a folder stays on disk.
TEST_F(DownloadTest, FailedDownloadsKeepNothingAndARetryWorks)
{
    // The 404 reply carries a sound archive, so it must be the status that makes the download fail
    // and not the content.
    const std::pair<const char*, FakeResponse> failures[] = {
        {"not found", FakeResponse::text(404, archive("zip"))},
        {"server error", FakeResponse::text(500, "oops")},
        {"dropped", FakeResponse::dropped()},
        {"truncated", FakeResponse::truncated(archive("zip"), 100)},
    };
    for (const auto& [name, response] : failures) {
        SCOPED_TRACE(name);
        server.on("GET", "/Update.zip", response);
        const qsizetype before = alerts.panels.size();
        download(QStringLiteral("/Update.zip"));
        ASSERT_TRUE(idle());
        ASSERT_EQ(alerts.panels.size(), before + 1);
        EXPECT_EQ(alerts.panels.last().informativeText, kDownloadError);
        EXPECT_EQ(updater.statusPanelController(), nullptr);
        EXPECT_TRUE(filesInDownloads().isEmpty()) << qPrintable(filesInDownloads().join(QLatin1Char(' ')));
        EXPECT_TRUE(leftInDownloads().isEmpty()) << qPrintable(leftInDownloads().join(QLatin1Char(' ')));
    }
    // The route that failed four times now answers properly, which shows that no state of the
    // failures stands in the way.
    server.on("GET", "/Update.zip", FakeResponse::text(200, archive("zip")));
    download(QStringLiteral("/Update.zip"));
    ASSERT_TRUE(ready());
    updater.abandonUpdate();
    download(QStringLiteral("/Update.zip")); // the same name again, in a new folder
    ASSERT_TRUE(ready());
}

TEST_F(DownloadTest, CancellingTheDownloadShowsNothing)
{
    // The delay of 3 seconds keeps the download open long enough to be cancelled.
    server.on("GET", "/slow.zip", FakeResponse::text(200, archive("zip")).delayed(3000));
    download(QStringLiteral("/slow.zip"));
    // Without this wait the click could come before the request was sent, and the test would not
    // cancel a running transfer.
    ASSERT_TRUE(server.waitForRequests(1));
    // While downloading, the panel's button is Cancel. The click is handled before it returns, so
    // the next two checks need no wait.
    updater.statusPanelController()->actionButton()->click();
    EXPECT_FALSE(updater.updateInProgress());
    EXPECT_EQ(updater.statusPanelController(), nullptr);
    // Gives the aborted transfer time to report an error, which must not turn into an alert.
    qv::test::processEventsFor(300);
    EXPECT_TRUE(alerts.panels.isEmpty());
    EXPECT_TRUE(leftInDownloads().isEmpty()) << qPrintable(leftInDownloads().join(QLatin1Char(' ')));

    server.on("GET", "/fast.zip", FakeResponse::text(200, archive("zip")));
    download(QStringLiteral("/fast.zip"));
    ASSERT_TRUE(ready());
}

TEST_F(DownloadTest, CancellingWhileUnpackingIgnoresTheLateReport)
{
    // A helper that takes its time before unpacking.
    const QString slow = home.path() + QStringLiteral("/slow-helper");
    // The script sleeps for a second and then becomes the real helper with the same arguments.
    // Mode 0755 makes it executable.
    ASSERT_TRUE(qv::test::writeFile(
        slow, "#!/bin/sh\nsleep 1\nexec '" + QByteArray(QV_TEST_HELPER) + "' \"$@\"\n", 0755));
    MVSecurityExtensions::environment().helperPath = slow;
    server.on("GET", "/Update.zip", FakeResponse::text(200, archive("zip")));
    download(QStringLiteral("/Update.zip"));
    // This title means that the download is complete and the helper has been given its turn, so
    // the click below falls into the unpacking.
    ASSERT_TRUE(qv::test::waitFor([this] {
        return updater.statusPanelController() &&
               updater.statusPanelController()->title() == QStringLiteral("Mounting update...");
    }));
    updater.statusPanelController()->actionButton()->click();
    EXPECT_FALSE(updater.updateInProgress());
    EXPECT_EQ(updater.extractor(), nullptr);
    // Longer than the helper's sleep of one second, so a report from it would arrive within this
    // time. It would show as a request for attention, an alert or a revived update.
    qv::test::processEventsFor(1600);
    EXPECT_EQ(attention, 0);
    EXPECT_TRUE(alerts.panels.isEmpty());
    EXPECT_FALSE(updater.updateInProgress());
    EXPECT_TRUE(leftInDownloads().isEmpty()) << qPrintable(leftInDownloads().join(QLatin1Char(' ')));
}

TEST_F(DownloadTest, AutomaticUpdatingShowsNoPanelAndNoFailure)
{
    // Must come before download(), which derives the verbose setting from it.
    qv::UserDefaults::standard().setBool(true, MVUpdaterPreferencesManager::kDownloadInBackground);
    server.on("GET", "/Update.zip", FakeResponse::text(404, "none"));
    download(QStringLiteral("/Update.zip"));
    EXPECT_EQ(updater.statusPanelController(), nullptr);
    ASSERT_TRUE(idle());
    // The transfer succeeds this time and the unpacking fails, as a .dmg is not accepted. Together
    // with the 404 this covers both stages, and neither may raise an alert.
    server.on("GET", "/Update.dmg", FakeResponse::text(200, "koly"));
    download(QStringLiteral("/Update.dmg"));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(alerts.panels.isEmpty());
    EXPECT_EQ(updater.statusPanelController(), nullptr);
}

TEST_F(DownloadTest, SandboxedWithoutTheServiceUnpackingFails)
{
    // No program exists at this path, so a sandboxed updater cannot reach the service it needs.
    MVUpdaterXPCService::configuration().servicePath = home.path() + QStringLiteral("/no-service");
    updater.setSandboxed(true);
    server.on("GET", "/Update.zip", FakeResponse::text(200, archive("zip")));
    download(QStringLiteral("/Update.zip"));
    ASSERT_TRUE(idle());
    // Lets alerts that are still queued appear after the update has ended.
    qv::test::processEventsFor(50);
    const QStringList titles = alerts.titles();
    EXPECT_TRUE(
        titles.contains(QStringLiteral("Couldn't communicate with a helper application."))); // quarantine
    ASSERT_FALSE(alerts.panels.isEmpty());
    // Two failures are reported, the service's and the unpacking's. All panels are searched, so
    // their order does not matter.
    bool mountError = false;
    for (const auto& p : alerts.panels)
        mountError = mountError || p.informativeText == kMountError;
    EXPECT_TRUE(mountError);
}

TEST_F(DownloadTest, NotReplaceableInPlaceOpensThePageAndDownloadsNothing)
{
    // The home folder is not an application folder, so there is nothing that could be replaced.
    updater.environment().applicationFolder = home.path();
    download(QStringLiteral("/Quorvane 2.2.zip"));
    // The decision falls inside beginDownload(), before any event is processed.
    EXPECT_FALSE(updater.updateInProgress());
    ASSERT_EQ(opened.size(), 1);
    // The release's address becomes the fragment of the page's address and is encoded a second
    // time: the space is first %20, then %2520. arg() fills the lowest marker, %1, with the port,
    // and leaves the %25 alone.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("https://www.example/download#http://127.0.0.1:%1/Quorvane%25202.2.zip")
                  .arg(server.port()));
    qv::test::processEventsFor(100);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(DownloadTest, AFailedInstallRemovesItsDownload)
{
    // Signed with a key this process does not trust: never genuine.
    const QByteArray savedKey = MVCodeSignature::trustedPublicKey();
    // The archive stays as SetUp made it; what changes is the key it is checked against. That key
    // belongs to the whole process, so it is put back at the end.
    MVCodeSignature::setTrustedPublicKey(MVCodeSignature::publicKeyOfPrivateKey(qv::test::otherSigningKey()));
    server.on("GET", "/Update.zip", FakeResponse::text(200, archive("zip")));
    download(QStringLiteral("/Update.zip"));
    ASSERT_TRUE(ready());
    // Shows that there is something to remove; otherwise the check after the install would prove
    // nothing.
    ASSERT_FALSE(leftInDownloads().isEmpty());
    // Fails before it returns, so the state and the alert can be checked straight away.
    updater.installAndRestart();
    EXPECT_FALSE(updater.updateInProgress());
    ASSERT_FALSE(alerts.panels.isEmpty());
    EXPECT_EQ(alerts.panels.last().informativeText,
              QStringLiteral("An error occurred while installing. Please try again later."));
    EXPECT_TRUE(leftInDownloads().isEmpty()) << qPrintable(leftInDownloads().join(QLatin1Char(' ')));
    MVCodeSignature::setTrustedPublicKey(savedKey);
}
