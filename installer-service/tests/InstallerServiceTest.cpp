/*
 * Drives the installer service end to end from a temporary home folder. The fixture builds a
 * signed installation, and a test runs its bin/quorvane as a separate process that sends a request
 * and prints a JSON line; the test then checks both that answer and the files on disk. The service
 * outlives the client run that started it, so later runs in the same test meet the same one. Where
 * the caller itself is the point, the tests call MVUpdaterXPCService from this process, with
 * FakeService or nothing listening.
 */
#include <updater/tests/support/UpdaterTestSupport.h>

#include <updater/protocol/MVUpdaterSandboxServiceProtocol.h>
#include <updater/client/MVUpdaterXPCService.h>
#include <updater/fileops/MVElevationRunner.h>

#include <MVKit/MVXattrEditor.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using qv::test::writeFile;

namespace {

// A signed test installation whose bin/quorvane is the test client; the
// client starts the service itself. Each test has its own runtime folder,
// so its own service, which is stopped at the end.
class InstallerServiceTest : public qv::test::HomeTest
{
protected:
    // Lays out the places the requests refer to: a download folder below the temporary folder, the
    // parent of the install target, and a signed installation to send from. The environment is a
    // copy handed to the clients, so this process keeps its own TMPDIR.
    void SetUp() override
    {
        tmp = home.path() + QStringLiteral("/tmp");
        downloads = tmp + QStringLiteral("/TessarineDownloads/f00d");
        ASSERT_TRUE(QDir().mkpath(downloads));
        ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QStringLiteral("/.local/opt")));
        app = makeInstallation(home.path() + QStringLiteral("/apps"), qv::test::testSigningKey());
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tmp);
        // The test client writes this file when it is started without arguments, which is how a
        // relaunch becomes visible.
        environment.insert(QStringLiteral("QV_RELAUNCH_MARKER"), home.path() + QStringLiteral("/relaunched"));
    }
    // Stops the service through the pid it wrote to its lock file; with no lock file there is
    // nothing to stop.
    void TearDown() override
    {
        QFile lock(MVInstallerChannel::lockPath());
        if (lock.open(QIODevice::ReadOnly)) {
            const qint64 pid = lock.readAll().trimmed().toLongLong();
            // Empty or unreadable text converts to 0, and kill with 0 would signal the test's own
            // process group, with -1 nearly everything the user runs.
            if (pid > 1)
                ::kill(pid_t(pid), SIGTERM);
        }
    }

    // Puts the test client, service and helper into an application folder signed with the key. An
    // empty key leaves the folder unsigned.
    QString makeInstallation(const QString& parent, const QByteArray& key)
    {
        qv::test::AppFolderSpec spec;
        spec.program = QStringLiteral(QV_TEST_CLIENT);
        spec.service = QStringLiteral(QV_TEST_SERVICE);
        spec.helper = QStringLiteral(QV_TEST_HELPER);
        spec.key = key;
        return qv::test::makeAppFolder(parent, spec);
    }

    // Runs bin/quorvane of the installation with the arguments.
    QJsonObject client(const QStringList& arguments, const QString& installation = QString())
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start((installation.isEmpty() ? app : installation) + QStringLiteral("/bin/quorvane"), arguments);
        // A client that hangs fails the test after 60 seconds instead of blocking the run.
        EXPECT_TRUE(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        // Takes the last line of the output, so anything printed before the answer does no harm.
        // Text that is no JSON object becomes an empty object, which the next check reports
        // together with stderr.
        const QJsonObject o = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
        EXPECT_FALSE(o.isEmpty()) << out.constData() << p.readAllStandardError().constData();
        return o;
    }

    // Tells which release is installed by its notes. A missing file gives empty bytes, which match
    // no release.
    static QByteArray readNotes(const QString& folder)
    {
        QFile notes(folder + QStringLiteral("/share/notes.txt"));
        return notes.open(QIODevice::ReadOnly) ? notes.readAll() : QByteArray();
    }

    // The temporary folder given to the clients, the download folder inside it, and the signed
    // installation that client() uses unless told otherwise.
    QString tmp, downloads, app;
    QProcessEnvironment environment;
};

// Listens where the service would and says yes to every request, as a
// squatter would; counts the requests it was sent.
class FakeService
{
public:
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor is done. A failure shows in listening, which the test must check first.
    explicit FakeService(const QString& socketPath) : m_path(QFile::encodeName(socketPath))
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        listening = ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(m_listener, 4) == 0;
        m_thread = std::thread([this] {
            while (!m_stop) {
                // Waits at most 20 ms at a time so that the thread sees m_stop soon; a plain
                // accept would block and the destructor would hang in join.
                pollfd p{m_listener, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const int fd = ::accept(m_listener, nullptr, nullptr);
                QJsonObject request;
                if (MVInstallerChannel::readMessage(fd, 2000, &request) ==
                    MVInstallerChannel::ReadResult::Ok) {
                    // Counts a request once a whole frame has been read, and before answering, so
                    // a caller that has its reply also finds it counted. The reply carries both
                    // result and status, and so looks like success to copy, move and launch calls
                    // alike.
                    ++requests;
                    MVInstallerChannel::writeMessage(
                        fd, {{QStringLiteral("result"), true}, {QStringLiteral("status"), 0}}, 2000);
                }
                ::close(fd);
            }
        });
    }
    ~FakeService()
    {
        // The thread must have ended before the listener is closed, as it still polls that
        // descriptor. Removing the socket file afterwards leaves the path free for the next
        // listener.
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
        ::unlink(m_path.constData());
    }

    bool listening = false;
    // Atomic because the thread counts while the test reads.
    std::atomic<int> requests{0};

private:
    QByteArray m_path;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Sends the requests an update makes, in a row, from a correctly signed client, and checks what
// each did on disk as well as what it answered.
TEST_F(InstallerServiceTest, FiveRoundTripsForTheSignedApplication)
{
    const QString target = QDir::homePath() + QStringLiteral("/.local/opt/Quorvane");
    const QString first = qv::test::makeAppFolder(downloads + QStringLiteral("/one"));
    QJsonObject r = client({QStringLiteral("copy"), first, target});
    EXPECT_TRUE(r.value(QStringLiteral("result")).toBool()) << QJsonDocument(r).toJson().constData();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/bin/quorvane")));
    // A copy leaves its source in place, unlike the move below.
    EXPECT_TRUE(QFileInfo::exists(first));

    // The folder just copied has the default build 350, so 360 counts as newer and may replace it;
    // an equal or lower build would be refused.
    qv::test::AppFolderSpec newer;
    newer.version = QStringLiteral("2.3");
    newer.build = QStringLiteral("360");
    const QString second = qv::test::makeAppFolder(downloads + QStringLiteral("/two"), newer);
    r = client({QStringLiteral("move"), second, target});
    EXPECT_TRUE(r.value(QStringLiteral("result")).toBool());
    EXPECT_FALSE(QFileInfo::exists(second));
    QFile notes(target + QStringLiteral("/share/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    // The text comes from the second folder, so the move replaced the contents and did not merely
    // report success.
    EXPECT_EQ(notes.readAll(), QByteArray("release 2.3\n"));

    const QString file = downloads + QStringLiteral("/Update.zip");
    ASSERT_TRUE(writeFile(file, "zip"));
    ASSERT_TRUE(
        MVXattrEditor::setValue(QStringLiteral("0081"), QStringLiteral("com.apple.quarantine"), file));
    r = client({QStringLiteral("quarantine"), file});
    EXPECT_TRUE(r.value(QStringLiteral("replied")).toBool());
    EXPECT_FALSE(MVXattrEditor::valueForName(QStringLiteral("com.apple.quarantine"), file).has_value());

    // The helper's own status comes back; without waiting, 0 at once.
    const QString helper = app + QStringLiteral("/libexec/quorvane-update-helper");
    ASSERT_TRUE(writeFile(downloads + QStringLiteral("/broken.zip"), "not an archive"));
    const QStringList unpack{QStringLiteral("unpack"), QStringLiteral("zip"), QStringLiteral("-d"), downloads,
                             downloads + QStringLiteral("/broken.zip")};
    // Runs the helper directly to learn the status it gives for this broken archive; the service
    // must hand back the same number.
    const int direct = MVRunProgram(helper, unpack);
    EXPECT_NE(direct, 0);
    r = client(QStringList{QStringLiteral("launch"), QStringLiteral("wait"), helper} + unpack);
    // The fallback -2 keeps a missing status apart from -1, which the client returns when the task
    // could not be run.
    EXPECT_EQ(r.value(QStringLiteral("status")).toInt(-2), direct);
    r = client(QStringList{QStringLiteral("launch"), QStringLiteral("nowait"), helper} + unpack);
    // True although unpacking this archive fails: without waiting, the answer covers the start of
    // the task and not its outcome.
    EXPECT_TRUE(r.value(QStringLiteral("result")).toBool());
    // What a sandboxed update unpacks through the service.
    const QString release = qv::test::makeAppFolder(home.path() + QStringLiteral("/release"));
    // Replaces the three-byte Update.zip of the quarantine step with a real archive of a whole
    // application folder.
    ASSERT_TRUE(qv::test::writeArchive(downloads + QStringLiteral("/Update.zip"), QStringLiteral("zip"),
                                       qv::test::appFolderEntries(release)));
    r = client({QStringLiteral("launch"), QStringLiteral("wait"), helper, QStringLiteral("unpack"),
                QStringLiteral("zip"), QStringLiteral("-d"), downloads,
                downloads + QStringLiteral("/Update.zip")});
    EXPECT_EQ(r.value(QStringLiteral("status")).toInt(-2), 0);
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/Quorvane/bin/quorvane")));

    // The relaunch job waits for the client to end, starts the application
    // and removes the download folder.
    r = client({QStringLiteral("relaunch-self"), app, downloads});
    EXPECT_TRUE(r.value(QStringLiteral("replied")).toBool());
    // The job works on after the client has ended, so the test polls for up to 15 seconds until
    // the mark is there and the download folder is gone, in whichever order that happens.
    EXPECT_TRUE(qv::test::waitFor(
        [&] {
            return QFileInfo::exists(home.path() + QStringLiteral("/relaunched")) &&
                   !QFileInfo::exists(downloads);
        },
        15000));
    EXPECT_EQ(r.value(QStringLiteral("alerts")).toInt(), 0);
}

// Sends the same copy request from callers with different identities. The request itself is a good
// one, as the first copy shows, so a refusal comes from who is asking.
TEST_F(InstallerServiceTest, OnlyThisUsersSignedQuorvaneIsServed)
{
    const QString source = qv::test::makeAppFolder(downloads + QStringLiteral("/one"));
    const QString target = QDir::homePath() + QStringLiteral("/.local/opt/Quorvane");
    // Start the service through the signed client first.
    ASSERT_TRUE(client({QStringLiteral("copy"), source, target}).value(QStringLiteral("result")).toBool());
    // Clears the target so that a later copy would be noticed, and so that no installed build of
    // equal number can be the cause of a refusal.
    QDir(target).removeRecursively();

    // This test program is no Quorvane.
    MVUpdaterXPCService::configuration().servicePath =
        app + QStringLiteral("/bin/quorvane-installer-service");
    qv::Error error;
    EXPECT_FALSE(MVUpdaterXPCService::copyPathWithAuthentication(source, target, &error));
    EXPECT_EQ(error.code(), 4099);
    // /bin/true would end with 0, so -1 shows that it was not run.
    EXPECT_EQ(MVUpdaterXPCService::terminationStatusOfTaskWithLaunchPath(QStringLiteral("/bin/true"), {}),
              -1);

    const QString unsignedApp = makeInstallation(home.path() + QStringLiteral("/unsigned"), QByteArray());
    QJsonObject r = client({QStringLiteral("copy"), source, target}, unsignedApp);
    EXPECT_FALSE(r.value(QStringLiteral("result")).toBool());
    EXPECT_FALSE(r.value(QStringLiteral("error")).toString().isEmpty());

    // Signed with the right key first and changed afterwards, so the signature is there but no
    // longer fits the contents.
    const QString tampered =
        makeInstallation(home.path() + QStringLiteral("/tampered"), qv::test::testSigningKey());
    ASSERT_TRUE(writeFile(tampered + QStringLiteral("/share/notes.txt"), "changed\n"));
    r = client({QStringLiteral("copy"), source, target}, tampered);
    EXPECT_FALSE(r.value(QStringLiteral("result")).toBool());
    EXPECT_FALSE(QFileInfo::exists(target));

    // Intact and properly signed, but with a key the service does not trust: a valid signature
    // alone is not enough.
    const QString otherKey =
        makeInstallation(home.path() + QStringLiteral("/other"), qv::test::otherSigningKey());
    EXPECT_FALSE(
        client({QStringLiteral("copy"), source, target}, otherKey).value(QStringLiteral("result")).toBool());
}

// Here the caller is the accepted, signed client and the arguments are what is wrong, so the rows
// test the limits on paths and tools rather than the identity check.
TEST_F(InstallerServiceTest, RequestsOutsideAnUpdateAreRefused)
{
    const QString elsewhere = qv::test::makeAppFolder(home.path() + QStringLiteral("/elsewhere"));
    const QString inside = qv::test::makeAppFolder(downloads + QStringLiteral("/one"));
    const QString target = QDir::homePath() + QStringLiteral("/.local/opt/Quorvane");
    // One request and the value its answer must have; key names the JSON field to compare, since
    // copy and move answer with result, launch with status and relaunch-self with replied.
    struct Row
    {
        const char* name;
        QStringList arguments;
        QString key;
        QJsonValue expected;
    };
    const Row rows[] = {
        {"copy from outside the downloads",
         {QStringLiteral("copy"), elsewhere, target},
         QStringLiteral("result"),
         false},
        {"copy to another place",
         {QStringLiteral("copy"), inside, home.path() + QStringLiteral("/x/Quorvane")},
         QStringLiteral("result"),
         false},
        {"move over the system",
         {QStringLiteral("move"), inside, QStringLiteral("/etc")},
         QStringLiteral("result"),
         false},
        {"another tool",
         {QStringLiteral("launch"), QStringLiteral("wait"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
          QStringLiteral("true")},
         QStringLiteral("status"),
         -1},
        {"the helper doing something else",
         {QStringLiteral("launch"), QStringLiteral("wait"),
          app + QStringLiteral("/libexec/quorvane-update-helper"), QStringLiteral("move"), inside, target,
          QStringLiteral("0"), QStringLiteral("0")},
         QStringLiteral("status"),
         -1},
        {"relaunching with another folder removed",
         {QStringLiteral("relaunch-self"), app, home.path()},
         QStringLiteral("replied"),
         true},
    };
    // The rows share one service and one set of folders. That works because a refused request
    // changes nothing, which the checks after the loop confirm.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QJsonObject r = client(row.arguments);
        EXPECT_EQ(r.value(row.key), row.expected);
    }
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/x/Quorvane")));
    // The refused move to /etc must not have taken its source away either.
    EXPECT_TRUE(QFileInfo::exists(inside));
    // The relaunch row is answered with replied true even though it is refused, so the refusal can
    // be seen only from what does not happen: no mark is written and the home folder stays.
    qv::test::processEventsFor(800); // a relaunch job would have acted by now
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/relaunched")));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/elsewhere")));
}

// Sends malformed input straight to the socket and expects the connection to end without a reply
// while the service itself lives on.
TEST_F(InstallerServiceTest, BadFramesCloseTheConnection)
{
    const QString file = downloads + QStringLiteral("/Update.zip");
    ASSERT_TRUE(writeFile(file, "zip"));
    // Starts the service. The badframe command merely connects to the socket, and would report
    // closed as false if nobody listened there.
    ASSERT_TRUE(client({QStringLiteral("quarantine"), file}).value(QStringLiteral("replied")).toBool());
    for (const char* kind : {"large", "json", "selector"}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(client({QStringLiteral("badframe"), QString::fromLatin1(kind)})
                        .value(QStringLiteral("closed"))
                        .toBool());
    }
    // The service goes on serving.
    EXPECT_TRUE(client({QStringLiteral("quarantine"), file}).value(QStringLiteral("replied")).toBool());
}

// Pins down how a call reports a service that cannot be started: copy, move and launch fail
// quietly through their return values, while releasing from quarantine and waiting for an
// application also show an alert.
TEST_F(InstallerServiceTest, WithoutTheServiceEveryCallFailsItsOwnWay)
{
    MVUpdaterXPCService::configuration().servicePath = home.path() + QStringLiteral("/no-such-service");
    int alerts = 0;
    // Counts the alerts instead of showing them. The runner is global and the lambda refers to a
    // local variable, so the previous one is put back at the end.
    const MVAlertPanelRunner previous =
        MVSetAlertPanelRunner([&alerts](const MVAlertPanelContent& c, bool*) -> qint64 {
            ++alerts;
            EXPECT_EQ(c.messageText, QStringLiteral("Couldn't communicate with a helper application."));
            return MVAlertFirstButtonReturn;
        });
    qv::Error error;
    EXPECT_FALSE(
        MVUpdaterXPCService::copyPathWithAuthentication(QStringLiteral("/a"), QStringLiteral("/b"), &error));
    EXPECT_EQ(error.domain(), QStringLiteral("NSCocoaErrorDomain"));
    EXPECT_FALSE(MVUpdaterXPCService::movePathWithAuthentication(QStringLiteral("/a"), QStringLiteral("/b")));
    EXPECT_EQ(MVUpdaterXPCService::terminationStatusOfTaskWithLaunchPath(QStringLiteral("/bin/true"), {}),
              -1);
    EXPECT_FALSE(MVUpdaterXPCService::launchTaskWithLaunchPath(QStringLiteral("/bin/true"), {}));
    // The two path calls and the two launch calls above raise no alert.
    EXPECT_EQ(alerts, 0);
    EXPECT_FALSE(MVUpdaterXPCService::releaseItemAtPathFromQuarantine(QStringLiteral("/a")));
    EXPECT_FALSE(MVUpdaterXPCService::waitForApplicationWithProcessIDToQuit(getpid(), QStringLiteral("/a"),
                                                                            QStringLiteral("/b")));
    EXPECT_EQ(alerts, 0); // presented later, on the main thread
    qv::test::processEventsFor(50);
    // One alert for the quarantine call and one for the wait call.
    EXPECT_EQ(alerts, 2);
    // An operation type that is neither copy nor move is a programming error: it throws instead of
    // returning false. ADD_FAILURE is reached only if nothing was thrown.
    try {
        MVUpdaterXPCService::copyOrMovePathWithAuthentication(QStringLiteral("/a"), QStringLiteral("/b"), 2,
                                                              nullptr);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Unknown opeeration type 2");
    }
    MVSetAlertPanelRunner(previous);
}

// Starts from an installed build 350 and offers 350, 349, 300, an unsigned 400 and 351. Only the
// last is both higher and signed, so it alone may replace the installation.
TEST_F(InstallerServiceTest, NoOlderOrEqualBuildReplacesTheInstalledOne)
{
    const QString target = QDir::homePath() + QStringLiteral("/.local/opt/Quorvane");
    ASSERT_TRUE(client({QStringLiteral("copy"), qv::test::makeAppFolder(downloads + QStringLiteral("/first")),
                        target})
                    .value(QStringLiteral("result"))
                    .toBool()); // build 350
    // Makes a release folder in the downloads. Its name joins the build and the key size, so
    // releases that differ in either do not share a folder. The version becomes part of the notes:
    // build 351 gives "release build 351".
    auto release = [this](const char* build, const QByteArray& key = qv::test::testSigningKey()) {
        qv::test::AppFolderSpec spec;
        spec.version = QStringLiteral("build ") + QString::fromLatin1(build);
        spec.build = QString::fromLatin1(build);
        spec.key = key;
        return qv::test::makeAppFolder(
            downloads + QStringLiteral("/") + spec.build + QString::number(key.size()), spec);
    };
    struct Row
    {
        const char* name;
        QStringList arguments;
        bool done;
    };
    // The row that succeeds must stay last: the others expect the notes of the first installation,
    // "release 2.2", which are gone once 351 is in place.
    const Row rows[] = {
        {"moving an equal build", {QStringLiteral("move"), release("350"), target}, false},
        {"moving an older build", {QStringLiteral("move"), release("349"), target}, false},
        {"copying an older build", {QStringLiteral("copy"), release("300"), target}, false},
        {"moving an unsigned folder", {QStringLiteral("move"), release("400", QByteArray()), target}, false},
        {"moving a higher build", {QStringLiteral("move"), release("351"), target}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(client(row.arguments).value(QStringLiteral("result")).toBool(), row.done);
        EXPECT_EQ(readNotes(target),
                  row.done ? QByteArray("release build 351\n") : QByteArray("release 2.2\n"));
    }
}

// Puts a listener that says yes to everything where the client looks for the service, under
// folders of differing trust. The client must notice before it sends, so the calls have to fail
// and the listener must have read no request.
TEST_F(InstallerServiceTest, NothingIsSentToASquatterOrAnotherProgram)
{
    MVUpdaterXPCService::configuration().servicePath =
        app + QStringLiteral("/bin/quorvane-installer-service");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR"); // the folder then lies in the shared temporary folder
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString folder = tmp + QStringLiteral("/Quorvane-%1").arg(getuid());
    // Makes sure that the rows prepare the folder the client will really use, for example
    // Quorvane-1000 below tmp for user 1000; otherwise they would prove nothing.
    ASSERT_EQ(MVInstallerChannel::socketFolder(), folder);
    const QString elsewhere = home.path() + QStringLiteral("/private");

    // prepare builds the folder as the row describes it, and listenAt is the real folder that gets
    // the socket.
    struct Row
    {
        const char* name;
        std::function<bool()> prepare; // false: cannot be made here
        QString listenAt;
    };
    const Row rows[] = {
        {"another user's folder",
         [&] {
             // Giving a folder to another user needs root, so without it this row is skipped.
             return geteuid() == 0 && ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 &&
                    ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0;
         },
         folder},
        {"our folder open to others",
         [&] {
             // The mode is set by a separate chmod because mkdir applies the umask: with 022,
             // asking for 0777 would give 0755.
             return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 &&
                    ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
         },
         folder},
        {"a link to a private folder",
         [&] {
             // The folder behind the link is private and our own, so the link is the one thing
             // wrong here. The socket goes into the real folder and is reachable through the link.
             return ::mkdir(QFile::encodeName(elsewhere).constData(), 0700) == 0 &&
                    QFile::link(elsewhere, folder);
         },
         elsewhere},
        {"our private folder, another program listening",
         [&] { return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0; }, folder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes a link left by an earlier row as a link, before the recursive removal could
        // follow it. On a real folder this call fails without effect and the next line does the
        // work.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        QDir(elsewhere).removeRecursively();
        if (!row.prepare()) {
            if (geteuid() == 0)
                ADD_FAILURE() << "cannot prepare";
            continue; // another user's folder needs root
        }
        FakeService squatter(row.listenAt + QStringLiteral("/installer.sock"));
        ASSERT_TRUE(squatter.listening);
        qv::Error error;
        EXPECT_FALSE(MVUpdaterXPCService::copyPathWithAuthentication(
            downloads, QStringLiteral("/opt/Quorvane"), &error));
        EXPECT_EQ(error.code(), 4099);
        EXPECT_EQ(MVUpdaterXPCService::terminationStatusOfTaskWithLaunchPath(QStringLiteral("/bin/true"), {}),
                  -1);
        // The failed calls alone would not show whether something was sent first; the count does.
        EXPECT_EQ(squatter.requests, 0);
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // An unset variable was read as empty above, so TMPDIR is unset again rather than left as an
    // empty string.
    if (savedTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
}

// An update exchanges the service's file while the old process is still running. The next request
// must be answered by a process started from the new file, which the pid in the lock file shows.
TEST_F(InstallerServiceTest, AServiceWhoseProgramWasReplacedMakesWayForTheNewOne)
{
    const QString file = downloads + QStringLiteral("/Update.zip");
    ASSERT_TRUE(writeFile(file, "zip"));
    ASSERT_TRUE(client({QStringLiteral("quarantine"), file}).value(QStringLiteral("replied")).toBool());
    QFile lock(MVInstallerChannel::lockPath());
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    const qint64 first = lock.readAll().trimmed().toLongLong();
    // Closed so that it can be opened again below and read from the start, with the pid of the new
    // service.
    lock.close();

    // As an update does: the same program, a new file in its place.
    const QString service = app + QStringLiteral("/bin/quorvane-installer-service");
    // The old file has to go first, since QFile::copy does not overwrite. The running service
    // keeps the removed file open as its program, so the new one is a different file under the
    // same name.
    ASSERT_TRUE(QFile::remove(service));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_TEST_SERVICE), service));
    ASSERT_TRUE(QFile::setPermissions(service, QFile::permissions(QStringLiteral(QV_TEST_SERVICE))));
    EXPECT_TRUE(client({QStringLiteral("quarantine"), file}).value(QStringLiteral("replied")).toBool());
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    const qint64 second = lock.readAll().trimmed().toLongLong();
    EXPECT_NE(second, first);
    // An empty lock file would read as 0, which also differs from the first pid.
    EXPECT_GT(second, 1);
}
