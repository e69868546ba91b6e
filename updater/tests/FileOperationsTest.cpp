/*
 * Exercises the updater's file work on real files in a temporary folder: copying and moving
 * releases into place, clearing quarantine, spotting disk images, relaunching and removing trees.
 * The operations read a shared environment of replaceable hooks, which the fixture saves,
 * overrides and puts back around each test. A test picks the privileged road by having one folder
 * reported as not writable; the request then goes to a runner that records it and starts the
 * helper directly. Cases that need another user's files or a mount run only as root.
 */
#include "support/UpdaterTestSupport.h"

#include <updater/fileops/MVDiskImage.h>
#include <updater/fileops/MVElevationRunner.h>
#include <updater/fileops/MVFileTree.h>
#include <updater/fileops/MVSecurityExtensions.h>

#include <MVKit/MVXattrEditor.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using qv::test::writeFile;

namespace {

// A file that cannot be opened reads as empty, so comparing with known content also covers a
// missing file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The user the tests act for when the helper has root's rights.
constexpr uid_t kCaller = 65534;

// A signed release as the calling user's own download.
QString callersApp(const QString& parent, const qv::test::AppFolderSpec& spec = {})
{
    const QString app = qv::test::makeAppFolder(parent, spec);
    // Giving files to another user needs root, so callers skip first without it. EXPECT is used
    // because gtest's fatal checks cannot stand in a function that returns a value.
    EXPECT_TRUE(MVFileTree::changeOwnerRecursively(app, kCaller, kCaller));
    return app;
}

// File operations in a temporary folder, with the helper run directly in
// place of polkit (the runner's calls are counted).
class FileOperationsTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        // A copy, taken before anything is overridden: TearDown puts it back, and tests take the
        // real move and trash from it.
        saved = MVSecurityExtensions::environment();
        MVFileOperationsEnvironment& env = MVSecurityExtensions::environment();
        env.helperPath = QStringLiteral(QV_TEST_HELPER);
        env.runner = [this](const QStringList& arguments) {
            // Recorded before the refusal check, so a refused request counts as a call too.
            runnerCalls << arguments;
            if (refuse)
                return kMVElevationRefused;
            QProcess helper;
            // Read at each call, so a test may still add variables after SetUp.
            helper.setProcessEnvironment(helperEnvironment);
            helper.start(QStringLiteral(QV_TEST_HELPER), arguments);
            helper.waitForFinished(-1);
            // A helper that crashed has no exit code of its own, so it is reported as 255, a
            // failure.
            return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : 255;
        };
        root = dir.path();
        helperEnvironment = QProcessEnvironment::systemEnvironment();
    }
    // The environment is shared by the whole process; without this, a hook would leak into the
    // next test and keep pointing at a destroyed fixture.
    void TearDown() override { MVSecurityExtensions::environment() = saved; }

    QString captureLog(const std::function<void()>& fn)
    {
        // gtest allows one stderr capture at a time, so calls to this must not be nested.
        testing::internal::CaptureStderr();
        fn();
        return QString::fromStdString(testing::internal::GetCapturedStderr());
    }
    void notWritable(const QString& path)
    {
        // Compares the exact string, and every other path counts as writable, even the items
        // inside the folder. The path is captured by value because the hook outlives this call.
        MVSecurityExtensions::environment().isWritable = [path](const QString& p) { return p != path; };
    }

    MVFileOperationsEnvironment saved;
    QTemporaryDir dir;
    QString root;
    QList<QStringList> runnerCalls;
    // Makes the runner answer as if the user had been denied the rights, without starting the
    // helper.
    bool refuse = false;
    // What the helper sees as its environment; setting PKEXEC_UID here makes it act for another
    // user.
    QProcessEnvironment helperEnvironment;
};

} // namespace

TEST_F(FileOperationsTest, TheParkedNameKeepsTheExtension)
{
    // Without an extension the suffix simply goes at the end.
    EXPECT_EQ(MVSecurityExtensions::temporaryPathForDestination(QStringLiteral("/opt/Quorvane")),
              QStringLiteral("/opt/Quorvane.old"));
    // The suffix goes before the extension, and the trailing slash is dropped: Q.app/ becomes
    // Q.old.app.
    EXPECT_EQ(MVSecurityExtensions::temporaryPathForDestination(QStringLiteral("/a/Q.app/")),
              QStringLiteral("/a/Q.old.app"));
}

TEST_F(FileOperationsTest, ACopyIntoAWritableFolderTrashesWhatWasThere)
{
    const QString app = qv::test::makeAppFolder(root + QStringLiteral("/new"));
    const QString dest = root + QStringLiteral("/opt/Quorvane");
    // A file the new release lacks: if it is still there afterwards, the folders were merged and
    // not replaced.
    ASSERT_TRUE(writeFile(dest + QStringLiteral("/old.txt"), "old"));
    ASSERT_TRUE(MVSecurityExtensions::copyPathWithAuthentication(app, dest));
    EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/bin/quorvane")));
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/old.txt")));
    // The link has to arrive as a link, not as a copy of its target.
    EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/share/readme")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(home.dataHome() + QStringLiteral("/Trash/files/Quorvane/old.txt")));
    EXPECT_TRUE(runnerCalls.isEmpty());

    // A trash that fails does not stop the copy... which then cannot copy over.
    MVSecurityExtensions::environment().trash = [](const QString&, QString*) { return false; };
    qv::Error error;
    // The destination still holds the release from the first copy, and with the trash failing
    // nothing clears it away.
    EXPECT_FALSE(MVSecurityExtensions::copyPathWithAuthentication(app, dest, &error));
    EXPECT_TRUE(error.isValid());
    QDir(dest).removeRecursively();
    // The failing trash is still in force, but with nothing at the destination the copy goes
    // through.
    EXPECT_TRUE(MVSecurityExtensions::copyPathWithAuthentication(app, dest));
}

TEST_F(FileOperationsTest, ThePrivilegedCopy)
{
    const QString app = qv::test::makeAppFolder(root + QStringLiteral("/new"));
    const QString dest = root + QStringLiteral("/opt/Quorvane");
    // The parent folder decides: the destination itself still counts as writable.
    notWritable(root + QStringLiteral("/opt"));
    ASSERT_TRUE(writeFile(dest + QStringLiteral("/old.txt"), "old"));

    // A parked copy already there: no prompt at all.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/opt/Quorvane.old")));
    const QString log =
        captureLog([&] { EXPECT_FALSE(MVSecurityExtensions::copyPathWithAuthentication(app, dest)); });
    EXPECT_TRUE(log.contains(QStringLiteral("_copyPathWithForcedAuthentication: stat failed")));
    // The check for the parked name comes before the runner, so the user is not asked for rights
    // that could not be used.
    EXPECT_TRUE(runnerCalls.isEmpty());
    // Must go before the next copy, which needs the parked name free.
    QDir(root + QStringLiteral("/opt/Quorvane.old")).removeRecursively();

    ASSERT_TRUE(MVSecurityExtensions::copyPathWithAuthentication(app, dest));
    ASSERT_EQ(runnerCalls.size(), 1);
    // The helper takes a verb, the source and the destination, in that order.
    EXPECT_EQ(runnerCalls[0], (QStringList{QStringLiteral("copy"), app, dest}));
    EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/bin/quorvane")));
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/old.txt")));
    // Once the new release is in place, the parked old one is deleted.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/opt/Quorvane.old")));

    // Onto a file: copied over in place.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/src.txt"), "new"));
    // A plain file as destination, unlike the folder above.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/opt/file.txt"), "old"));
    ASSERT_TRUE(MVSecurityExtensions::copyPathWithAuthentication(root + QStringLiteral("/src.txt"),
                                                                 root + QStringLiteral("/opt/file.txt")));
    EXPECT_EQ(readFile(root + QStringLiteral("/opt/file.txt")), QByteArray("new"));

    // Refused rights: NO with the log line.
    refuse = true;
    const QString refusal =
        captureLog([&] { EXPECT_FALSE(MVSecurityExtensions::copyPathWithAuthentication(app, dest)); });
    EXPECT_TRUE(refusal.contains(QStringLiteral(
        "_copyPathWithForcedAuthentication: AuthorizationExecuteWithPrivileges failed with err 126")));
}

TEST_F(FileOperationsTest, MovingToNothingIsNo)
{
    // The destination's parent folder does not exist. The move must return false quietly: no log
    // line, no request for rights, and the source left where it was.
    const QString app = qv::test::makeAppFolder(root + QStringLiteral("/new"));
    const QString log = captureLog([&] {
        EXPECT_FALSE(
            MVSecurityExtensions::movePathWithAuthentication(app, root + QStringLiteral("/none/Quorvane")));
    });
    EXPECT_TRUE(log.isEmpty()) << qPrintable(log);
    EXPECT_TRUE(runnerCalls.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(app));
}

TEST_F(FileOperationsTest, TheOrdinaryMoveTrashesFirstAndRestoresOnFailure)
{
    const QString app = qv::test::makeAppFolder(root + QStringLiteral("/new"));
    const QString dest = root + QStringLiteral("/opt/Quorvane");
    ASSERT_TRUE(writeFile(dest + QStringLiteral("/old.txt"), "old"));

    // A reference to the shared environment, so each assignment below takes effect for the next
    // call.
    MVFileOperationsEnvironment& env = MVSecurityExtensions::environment();
    // Fails after the old release has already gone to the trash, which forces the restore.
    env.move = [](const QString&, const QString&, QString* error) {
        *error = QStringLiteral("disk full");
        return false;
    };
    qv::Error error;
    EXPECT_FALSE(MVSecurityExtensions::movePathWithAuthentication(app, dest, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("disk full"));
    // The old release is back at its place, and both halves of its trash entry, the files and the
    // .trashinfo record, are gone.
    EXPECT_EQ(readFile(dest + QStringLiteral("/old.txt")), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(home.dataHome() + QStringLiteral("/Trash/files/Quorvane")));
    EXPECT_FALSE(QFileInfo::exists(home.dataHome() + QStringLiteral("/Trash/info/Quorvane.trashinfo")));

    // The other way round: the trash fails while the real move is back in use.
    env.trash = [](const QString&, QString*) { return false; };
    env.move = saved.move;
    EXPECT_FALSE(MVSecurityExtensions::movePathWithAuthentication(app, dest));
    EXPECT_TRUE(QFileInfo::exists(app)); // nothing moved without the trash step

    // With both real hooks again, the same move succeeds, which shows that the failures above left
    // source and destination usable.
    env.trash = saved.trash;
    ASSERT_TRUE(MVSecurityExtensions::movePathWithAuthentication(app, dest));
    EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/bin/quorvane")));
    EXPECT_FALSE(QFileInfo::exists(app));
    EXPECT_TRUE(runnerCalls.isEmpty());
}

TEST_F(FileOperationsTest, ThePrivilegedMoveKeepsTheOwnerAndRestoresOnFailure)
{
    const QString dest = root + QStringLiteral("/opt/Quorvane");
    ASSERT_TRUE(writeFile(dest + QStringLiteral("/old.txt"), "old"));
    // Writable itself, its folder not: still the privileged road.
    notWritable(root + QStringLiteral("/opt"));

    // Mid-way failure: a source on another file system holding a pipe.
    QTemporaryDir shm(QStringLiteral("/dev/shm/qv-XXXXXX"));
    const QString bad = shm.path() + QStringLiteral("/Quorvane");
    ASSERT_TRUE(writeFile(bad + QStringLiteral("/bin/quorvane"), "x"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(bad + QStringLiteral("/pipe")).constData(), 0600), 0);
    EXPECT_FALSE(MVSecurityExtensions::movePathWithAuthentication(bad, dest));
    // The request did reach the helper, so the failure and the restore both happened there.
    EXPECT_EQ(runnerCalls.size(), 1);
    EXPECT_EQ(readFile(dest + QStringLiteral("/old.txt")), QByteArray("old"));
    // The parked name was moved back, not copied: a leftover would block the next attempt.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/opt/Quorvane.old")));

    const QString app = qv::test::makeAppFolder(root + QStringLiteral("/new"));
    if (geteuid() == 0) {
        // Gives the old folder an owner other than the one running the test. Otherwise files that
        // merely kept their source's owner would pass the check below.
        ASSERT_EQ(::lchown(QFile::encodeName(dest).constData(), 65534, 65534), 0);
    }
    ASSERT_TRUE(MVSecurityExtensions::movePathWithAuthentication(app, dest));
    EXPECT_EQ(runnerCalls.size(), 2);
    // Compares the first three arguments alone; whatever may follow them is not checked here.
    EXPECT_EQ(runnerCalls[1].mid(0, 3), (QStringList{QStringLiteral("move"), app, dest}));
    EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/bin/quorvane")));
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/old.txt")));
    EXPECT_FALSE(QFileInfo::exists(app));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/opt/Quorvane.old")));
    if (geteuid() == 0) {
        // The first entry is the release folder itself. The last is a link, hence lstat, which
        // looks at the link and not at its target.
        for (const char* item : {"", "/bin", "/bin/quorvane", "/share/readme"}) {
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(dest + QString::fromLatin1(item)).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u) << item;
            EXPECT_EQ(st.st_gid, 65534u) << item;
        }
    }
}

TEST_F(FileOperationsTest, WithRightsForAnotherUserOnlyASignedCopyGoesInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // pkexec sets this variable to the ID of the user who asked; the value is that of kCaller.
    helperEnvironment.insert(QStringLiteral("PKEXEC_UID"), QStringLiteral("65534"));
    const QString dest = root + QStringLiteral("/opt/Quorvane");
    ASSERT_TRUE(writeFile(dest + QStringLiteral("/old.txt"), "old"));
    notWritable(root + QStringLiteral("/opt"));

    qv::test::AppFolderSpec unsignedSpec;
    // The unsigned release is made by clearing the key in its spec.
    unsignedSpec.key.clear();
    const QString unsignedApp = callersApp(root + QStringLiteral("/u"), unsignedSpec);
    // Move and copy are separate verbs of the helper, so each must refuse by itself and leave the
    // old release alone.
    EXPECT_FALSE(MVSecurityExtensions::movePathWithAuthentication(unsignedApp, dest));
    EXPECT_FALSE(MVSecurityExtensions::copyPathWithAuthentication(unsignedApp, dest));
    EXPECT_EQ(readFile(dest + QStringLiteral("/old.txt")), QByteArray("old"));

    // Onto nothing (a first install): only the signed copy, owned by root.
    QDir(dest).removeRecursively();
    const QString app = callersApp(root + QStringLiteral("/new"));
    ASSERT_TRUE(MVSecurityExtensions::copyPathWithAuthentication(app, dest));
    EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/bin/quorvane")));
    EXPECT_TRUE(QFileInfo::exists(app));
    // The source belongs to kCaller, so the ownership must have changed on the way: a user must
    // not own what was installed with root's rights.
    EXPECT_EQ(QFileInfo(dest + QStringLiteral("/bin/quorvane")).ownerId(), 0u);
    // Hidden entries are listed too, since a staging folder could have a name starting with a dot.
    const QStringList left =
        QDir(root + QStringLiteral("/opt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("Quorvane")}); // no staging folder left
}

TEST_F(FileOperationsTest, TheRunnerWaitsForItsOwnChildOnly)
{
    QProcess other;
    // Ends at once, while the runner is still waiting for its own child. A wait for just any child
    // could pick up this one and report 0 instead of 3.
    other.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    EXPECT_EQ(
        MVRunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3; exit 3")}),
        3);
    other.waitForFinished();
    // A program that cannot be started gives 127, the shell's own code for a command not found.
    EXPECT_EQ(MVRunProgram(QStringLiteral("/nonexistent/tool"), {}), 127);
}

TEST_F(FileOperationsTest, QuarantineIsClearedFromFolderFileAndLinkItself)
{
    const QString folder = root + QStringLiteral("/dl");
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/a/file"), "x"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/outside"), "y"));
    // A link inside the folder to a file outside it, to show whether the walk follows links.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside"), folder + QStringLiteral("/link")));
    const QString name = QStringLiteral("com.apple.quarantine");
    for (const QString& p : {folder, folder + QStringLiteral("/a"), folder + QStringLiteral("/a/file"),
                             root + QStringLiteral("/outside")})
        ASSERT_TRUE(MVXattrEditor::setValue(QStringLiteral("0081;download"), name, p)) << qPrintable(p);
    // The link's own attribute (user attributes on links are refused by
    // Linux, so the link itself can carry none; its target keeps its own).
    MVSecurityExtensions::releaseItemFromQuarantine(folder);
    for (const QString& p : {folder, folder + QStringLiteral("/a"), folder + QStringLiteral("/a/file")})
        EXPECT_FALSE(MVXattrEditor::valueForName(name, p).has_value()) << qPrintable(p);
    // The file outside keeps its attribute although the folder holds a link to it.
    EXPECT_TRUE(MVXattrEditor::valueForName(name, root + QStringLiteral("/outside")).has_value());

    ASSERT_TRUE(MVXattrEditor::setValue(QStringLiteral("0081"), name, root + QStringLiteral("/outside")));
    // Given directly, a single file is cleared as well; the walk is not limited to folders.
    MVSecurityExtensions::releaseItemFromQuarantine(root + QStringLiteral("/outside"));
    EXPECT_FALSE(MVXattrEditor::valueForName(name, root + QStringLiteral("/outside")).has_value());
    MVSecurityExtensions::releaseItemFromQuarantine(root + QStringLiteral("/missing")); // no error
    // Set to zero first, so the value checked below comes from this call.
    errno = 0;
    EXPECT_EQ(MVSecurityExtensions::removeXAttr("com.apple.quarantine", QString(), 1), -1);
    EXPECT_EQ(errno, 33);
}

TEST_F(FileOperationsTest, ReadOnlyDiskImagesAreLoopDevicesWithABackingFile)
{
    const QString sys = root + QStringLiteral("/sys/block");
    ASSERT_TRUE(writeFile(sys + QStringLiteral("/loop3/loop/backing_file"), "/home/u/Quorvane.iso\n"));
    // A bare newline: the loop device exists but has no file behind it.
    ASSERT_TRUE(writeFile(sys + QStringLiteral("/loop4/loop/backing_file"), "\n"));
    const QString mounts = root + QStringLiteral("/mountinfo");
    const QString media = root + QStringLiteral("/media");
    // Written in the form of the kernel's mountinfo, which escapes a space in a mount point as
    // \040. The reader has to turn "image\040one" back into "image one" to match the path asked
    // for.
    ASSERT_TRUE(writeFile(mounts, QStringLiteral("22 1 8:1 / / rw - ext4 /dev/sda2 rw\n"
                                                 "30 22 0:40 / %1/tmp ro - tmpfs tmpfs ro\n"
                                                 "31 22 8:1 / %1/disk ro - ext4 /dev/sda1 ro\n"
                                                 "32 22 7:3 / %1/image\\040one ro - iso9660 /dev/loop3 ro\n"
                                                 "33 22 7:4 / %1/gone ro - iso9660 /dev/loop4 ro\n")
                                      .arg(media)
                                      .toUtf8()));
    for (const char* d : {"tmp", "disk", "image one/Quorvane", "gone"})
        QDir().mkpath(media + QLatin1Char('/') + QString::fromUtf8(d));

    struct Row
    {
        const char* name;
        QString path;
        bool readOnly;
        bool expected;
    };
    // The first and fourth rows ask about the same path and differ in the read-only flag alone, so
    // the mount being an image is not enough. That path also lies below its mount point, so the
    // mount has to be found from a folder inside it.
    const Row rows[] = {
        {"writable", media + QStringLiteral("/image one/Quorvane"), false, false},
        {"read-only memory file system", media + QStringLiteral("/tmp"), true, false},
        {"read-only disk", media + QStringLiteral("/disk"), true, false},
        {"read-only image", media + QStringLiteral("/image one/Quorvane"), true, true},
        {"loop device without a file", media + QStringLiteral("/gone"), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MVMountTable table;
        table.mountInfoPath = mounts;
        table.sysBlockPath = sys;
        // Reports just the flag the row asks for, so nothing has to be mounted for real. Capturing
        // the row by reference is fine, as the table lives no longer than the iteration.
        table.statvfs = [&row](const char*, struct statvfs* out) {
            *out = {};
            out->f_flag = row.readOnly ? ST_RDONLY : 0;
            return 0;
        };
        EXPECT_EQ(isReadOnlyDiskImageAtPath(row.path, table), row.expected);
    }
    // No table is given here, so the real system is asked. The 2 in the log line is ENOENT, for a
    // path that does not exist.
    const QString log =
        captureLog([&] { EXPECT_FALSE(isReadOnlyDiskImageAtPath(root + QStringLiteral("/missing"))); });
    EXPECT_TRUE(
        log.contains(QStringLiteral("ERROR - statfs returned error: 2 -- for path: %1/missing").arg(root)));
    // The temporary folder is writable, so the answer is no on the real mount table as well.
    EXPECT_FALSE(isReadOnlyDiskImageAtPath(root));
}

TEST_F(FileOperationsTest, TheRelaunchJobStartsTheApplicationOnlyAfterTheProcessEnded)
{
    const QString app = qv::test::makeAppFolder(root + QStringLiteral("/apps"));
    const QString tmp = root + QStringLiteral("/TessarineDownloads/abc");
    ASSERT_TRUE(writeFile(tmp + QStringLiteral("/Update.zip"), "zip"));
    const QString marker = root + QStringLiteral("/started");
    // Must be set before the job is started, since a child process takes its environment from this
    // one at that moment.
    qputenv("QV_RELAUNCH_MARKER", QFile::encodeName(marker));

    QProcess oldApp;
    // Stands for the running application: the shell blocks on its input until the test closes it,
    // so the test chooses when it ends.
    oldApp.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")});
    ASSERT_TRUE(oldApp.waitForStarted());
    MVSecurityExtensions::waitForApplicationWithProcessIDToQuit(qint32(oldApp.processId()), app, tmp);
    qv::test::processEventsFor(700); // several of the job's checks
    // While the old process lives, neither step may have happened: no start and no clean-up.
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(QFileInfo::exists(tmp));

    // The shell's read meets the end of its input, and the shell exits.
    oldApp.closeWriteChannel();
    // Also collects the child. Until that is done, an ended process keeps its ID and would still
    // look alive to the job.
    ASSERT_TRUE(oldApp.waitForFinished());
    // Waits for both effects, as the start and the removal of the download folder need not happen
    // at the same moment.
    EXPECT_TRUE(
        qv::test::waitFor([&] { return QFileInfo::exists(marker) && !QFileInfo::exists(tmp); }, 10000));
    qunsetenv("QV_RELAUNCH_MARKER");

    // Each row spoils one argument and keeps the other two valid. The condition 1 < inProcessID
    // turns away process 1 and accepts 2 and up.
    for (const auto& [pid, path, folder, text] :
         {std::tuple{1, app, tmp, "1 < inProcessID"}, std::tuple{42, QString(), tmp, "inPath"},
          std::tuple{42, app, QString(), "inTemporaryFolder"}}) {
        try {
            MVSecurityExtensions::waitForApplicationWithProcessIDToQuit(pid, path, folder);
            // Reached when nothing was thrown.
            ADD_FAILURE() << text;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid parameter not satisfying: ") + text);
        }
    }
}

TEST_F(FileOperationsTest, WithRightsForAnotherUserNoOlderOrEqualBuildGoesInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    helperEnvironment.insert(QStringLiteral("PKEXEC_UID"), QStringLiteral("65534"));
    const QString dest = qv::test::makeAppFolder(root + QStringLiteral("/opt")); // build 350
    notWritable(root + QStringLiteral("/opt"));
    // The notes name the release they came with, so their text shows which one is installed.
    auto installedNotes = [&] { return readFile(dest + QStringLiteral("/share/notes.txt")); };

    struct Row
    {
        const char* build;
        bool installs;
    };
    // The installed build is 350, so 349 is older, 350 equal and 351 newer. The one that installs
    // comes last, because it changes what the others are compared with.
    const Row rows[] = {{"349", false}, {"350", false}, {"351", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.build);
        qv::test::AppFolderSpec spec;
        // Ends up in the notes: for 351 they read "release build 351", while the installed release
        // starts with "release 2.2".
        spec.version = QStringLiteral("build ") + QString::fromLatin1(row.build);
        spec.build = QString::fromLatin1(row.build);
        const QString app = callersApp(root + QStringLiteral("/b") + spec.build, spec);
        if (!row.installs) {
            // The copy is tried for the refused builds alone. If 351 were copied first, the move
            // below would meet an equal build and be refused.
            EXPECT_FALSE(MVSecurityExtensions::copyPathWithAuthentication(app, dest));
        }
        EXPECT_EQ(MVSecurityExtensions::movePathWithAuthentication(app, dest), row.installs);
        EXPECT_EQ(installedNotes(), row.installs ? "release build " + QByteArray(row.build) + "\n"
                                                 : QByteArray("release 2.2\n"));
        // A refused move leaves the source where it was; a successful one takes it away.
        EXPECT_EQ(QFileInfo::exists(app), !row.installs);
    }
}

TEST_F(FileOperationsTest, RemovalFollowsNoLinkAndCrossesNoDevice)
{
    const QString outside = root + QStringLiteral("/outside");
    // Has the same name as the item removed below, so a removal that followed the swapped link
    // would find this folder and empty it.
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/Quorvane/keep.txt"), "keep"));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/keep.txt"), "keep"));
    auto outsideIntact = [&] {
        return readFile(outside + QStringLiteral("/Quorvane/keep.txt")) == "keep" &&
               readFile(outside + QStringLiteral("/keep.txt")) == "keep";
    };

    // A folder on the way swapped for a link: nothing there is removed.
    const QString swapped = root + QStringLiteral("/dl/F00D");
    ASSERT_TRUE(writeFile(swapped + QStringLiteral("/Quorvane/bin/quorvane"), "x"));
    QDir(swapped).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, swapped));
    // False, since the item could not be reached without going through a link.
    EXPECT_FALSE(MVFileTree::removeTree(swapped + QStringLiteral("/Quorvane")));
    EXPECT_TRUE(outsideIntact());

    // Links inside, and the item itself a link, are removed as links.
    const QString tree = root + QStringLiteral("/tree/Quorvane");
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/a/b/file"), "x"));
    // One link to a folder and, below, one to a file: following the first would empty the outside
    // folder, following the second would reach a single file.
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/a/out")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep.txt"), tree + QStringLiteral("/a/b/file-link")));
    EXPECT_TRUE(MVFileTree::removeTree(tree));
    EXPECT_FALSE(MVFileTree::exists(tree));
    EXPECT_TRUE(outsideIntact());
    // The earlier removal took the folder but left its parent, so a link can now take the same
    // name.
    ASSERT_TRUE(QFile::link(outside, tree));
    EXPECT_TRUE(MVFileTree::removeTree(tree));
    EXPECT_FALSE(MVFileTree::exists(tree));
    EXPECT_TRUE(outsideIntact());
    EXPECT_TRUE(MVFileTree::removeTree(tree)); // nothing there: nothing left

    // A file system mounted inside is left as it is.
    if (geteuid() != 0)
        return;
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/a/file"), "x"));
    const QString mount = tree + QStringLiteral("/a/mnt");
    ASSERT_TRUE(QDir().mkpath(mount));
    if (MVRunProgram(QStringLiteral("mount"),
                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                      QStringLiteral("size=1m"), QStringLiteral("none"), mount}) != 0)
        GTEST_SKIP() << "cannot mount here";
    ASSERT_TRUE(writeFile(mount + QStringLiteral("/keep.txt"), "keep"));
    // False because the tree could not be removed completely, yet everything outside the mount is
    // still cleared, as the file checked below shows.
    EXPECT_FALSE(MVFileTree::removeTree(tree));
    EXPECT_EQ(readFile(mount + QStringLiteral("/keep.txt")), QByteArray("keep"));
    EXPECT_FALSE(MVFileTree::exists(tree + QStringLiteral("/a/file")));
    EXPECT_EQ(MVRunProgram(QStringLiteral("umount"), {mount}), 0);
    // With the file system unmounted, only plain folders remain, and the same call now finishes
    // the job.
    EXPECT_TRUE(MVFileTree::removeTree(tree));
}
