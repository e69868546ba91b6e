// The update helper with root's rights on another user's behalf (as pkexec
// runs it): what it refuses, and that the caller cannot turn it against
// files outside the destination by swapping folders while it works.
#include "support/UpdaterTestSupport.h"

#include <updater/fileops/MVFileTree.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The unprivileged user the helper is told it works for. The same number is written out in the
// setpriv arguments and in an expected message, so all of them must change together.
constexpr uid_t kCaller = 65534;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two states are equal when all four fields are. The mode includes the type of the item, so a
// folder replaced by a link shows up as a difference. Times are not compared.
struct ItemState
{
    uid_t uid;
    gid_t gid;
    mode_t mode;
    QByteArray content;
    bool operator==(const ItemState&) const = default;
};

// Every item below a folder (not followed), with owner, mode and content.
QMap<QString, ItemState> snapshot(const QString& folder)
{
    // Keyed by the path below the folder: for /a/b, the item /a/b/bin/x is stored as "/bin/x". The
    // map is sorted, so the order in which the disk lists items does not affect a comparison.
    QMap<QString, ItemState> items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // Takes the state of a link itself and not of its target. An item that vanished since it
        // was listed is left out.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // Only regular files are read: opening a link would give the content of its target, and
        // opening a FIFO could block.
        items.insert(path.mid(folder.size()),
                     {st.st_uid, st.st_gid, st.st_mode, S_ISREG(st.st_mode) ? readFile(path) : QByteArray()});
    }
    return items;
}

qv::test::AppFolderSpec release(const QString& version, const QString& build)
{
    qv::test::AppFolderSpec spec;
    spec.version = version;
    spec.build = build;
    return spec;
}

// The number serves as both the user and the group.
bool giveTo(const QString& path, uid_t uid)
{
    return MVFileTree::changeOwnerRecursively(path, uid, uid);
}

// Each test builds its folders below a temporary one, runs the real helper through runHelper() and
// compares snapshots from before and after. The outside folder stands for everything the helper
// must not touch. The helper can be stopped at a named step, which makes a race repeatable: the
// attack is finished before the helper goes on.
class ElevatedHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only root can give files to other users or act as one of them. A skip in SetUp also
        // keeps the test's body from running.
        if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "needs root and setpriv (to act as user 65534); runs when the tests run as root";
        root = dir.path();
        // The caller must reach what it attacks.
        ::chmod(QFile::encodeName(root).constData(), 0755);
        makeOutside(root + QStringLiteral("/outside"));
    }

    // A folder of root's with root's secrets, where links swapped in point.
    void makeOutside(const QString& folder)
    {
        // May be called again for a fresh folder; swapFoldersForLinks() and
        // expectOutsideUntouched() then work with the latest one.
        outside = folder;
        // The subfolders carry names that a release has as well, bin and share, so that a path
        // which goes through a swapped link can meet a file that exists.
        for (const char* file : {"/secret", "/bin/secret", "/share/secret"})
            EXPECT_TRUE(qv::test::writeFile(outside + QString::fromLatin1(file), "root's", 0600));
        // Taken after the files are written, as this is the state that must still hold after an
        // attack.
        outsideBefore = snapshot(outside);
    }

    // Runs the helper as pkexec would for the caller; at every step so
    // named (unless empty) it stops and attack runs meanwhile. Answers the
    // exit status.
    int runHelper(const QStringList& arguments, const QString& step = {},
                  const std::function<void()>& attack = {}, bool* reached = nullptr)
    {
        const QString fifo = root + QStringLiteral("/pause.fifo");
        ::unlink(QFile::encodeName(fifo).constData());
        // Made anew for each run, so nothing of an earlier run is left in it. With mode 0600 and
        // root as its owner, the caller cannot take part in the exchange.
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // pkexec passes on the user who called it in this variable, so setting it makes the helper
        // act for kCaller.
        env.insert(QStringLiteral("PKEXEC_UID"), QString::number(kCaller));
        if (!step.isEmpty()) {
            env.insert(QStringLiteral("QV_HELPER_PAUSE_AT"), step);
            env.insert(QStringLiteral("QV_HELPER_PAUSE_FIFO"), fifo);
        }
        QProcess helper;
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        helper.start(QStringLiteral(QV_TEST_HELPER), arguments);
        EXPECT_TRUE(helper.waitForStarted());
        int stops = 0;
        // Each round serves one stop: the helper writes the step's name and a newline, the attack
        // runs, and opening the FIFO for writing lets the helper go on. A step can be reached
        // several times, so the loop runs until the helper ends without another stop.
        while (!step.isEmpty()) {
            // With O_NONBLOCK the open succeeds although no writer is there yet. A blocking open
            // would hang if the helper ended without reaching the step.
            const int in = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QByteArray said;
            bool ended = false;
            while (in >= 0 && !said.endsWith('\n')) {
                pollfd p{in, POLLIN, 0};
                // The short wait of 20 ms lets the loop notice in between that the helper has
                // ended, for instance because it refused the job.
                if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                    char buf[64];
                    const ssize_t n = ::read(in, buf, sizeof buf);
                    if (n > 0)
                        said.append(buf, n);
                } else if (helper.waitForFinished(0) || helper.state() == QProcess::NotRunning) {
                    ended = true; // no further stop
                    break;
                }
            }
            // Our reading end must be closed before the FIFO is opened for writing below.
            // Otherwise that open would find a reader in this very process and return before the
            // helper was listening.
            if (in >= 0)
                ::close(in);
            if (ended || in < 0)
                break;
            EXPECT_EQ(said, step.toUtf8() + '\n');
            ++stops;
            attack();
            // This open blocks until the helper has the FIFO open for reading. Nothing is written:
            // the close alone gives the helper the end of file.
            const int go = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
            if (go >= 0)
                ::close(go);
        }
        const bool stopped = stops > 0;
        // Lets the caller tell a step that was attacked from one the helper never came to.
        if (reached)
            *reached = stopped;
        helper.waitForFinished(-1);
        log = QString::fromLocal8Bit(helper.readAllStandardError());
        // A crash becomes 255, so it cannot be mistaken for success or for the refusal status 1.
        return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : 255;
    }

    // As the caller: in every folder below base it can reach, a name like
    // one outside, then the folder swapped for a link to the outside folder.
    void swapFoldersForLinks(const QString& base)
    {
        // Runs as the real unprivileged user without extra groups, so the kernel decides what can
        // be swapped; failures are expected and silenced. With -depth, inner folders come before
        // outer ones, so the paths found stay valid while folders are renamed. The file "secret"
        // is added to each folder before it is moved: a helper that listed the folder earlier and
        // goes on by path would then land on root's file of the same name.
        QProcess user;
        user.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                    QStringLiteral("find \"$1\" -mindepth 1 -depth -type d 2>/dev/null | while read -r d; do "
                                   "  touch \"$d/secret\" 2>/dev/null; "
                                   "  mv \"$d\" \"$d.swapped\" 2>/dev/null && ln -s \"$2\" \"$d\"; "
                                   "done; true"),
                    QStringLiteral("attack"), base, outside});
        // The helper stays stopped until the whole attack is over.
        EXPECT_TRUE(user.waitForFinished(-1));
        // Counts the runs of the attack, not the folders it managed to swap.
        ++attacks;
    }

    void expectOutsideUntouched()
    {
        EXPECT_EQ(snapshot(outside), outsideBefore) << "a file outside the destination changed";
    }

    QTemporaryDir dir;
    QString root, outside, log;
    QMap<QString, ItemState> outsideBefore;
    int attacks = 0;
};

} // namespace

// Each row spoils one thing and is tried as a copy and as a move. The helper must exit with 1,
// name the source and the reason, and leave both the source and the destination's folder exactly
// as they were.
TEST_F(ElevatedHelperTest, WhatTheHelperRefuses)
{
    struct Row
    {
        const char* name;
        // Called when the source exists and belongs to the caller; the destination is not there
        // yet and is for this function to make.
        std::function<void(const QString& source, const QString& destination)> arrange;
        const char* says;
    };
    const Row rows[] = {
        {"unsigned destination",
         [](const QString&, const QString& d) {
             // Clearing the key gives a folder without a signature. makeAppFolder() takes the
             // parent and adds the application's folder itself, hence the absolutePath() of the
             // destination.
             qv::test::AppFolderSpec spec;
             spec.key.clear();
             qv::test::makeAppFolder(QFileInfo(d).absolutePath(), spec);
         },
         "carries no valid signature"},
        {"signature stripped from the destination",
         [](const QString&, const QString& d) {
             // Signed at first and then robbed of the signature, unlike the row above, which never
             // had one.
             qv::test::makeAppFolder(QFileInfo(d).absolutePath());
             QDir(d + QStringLiteral("/.signature")).removeRecursively();
         },
         "carries no valid signature"},
        {"empty destination", [](const QString&, const QString& d) { QDir().mkpath(d); },
         "carries no valid signature"},
        {"destination signed by another key",
         [](const QString&, const QString& d) {
             qv::test::AppFolderSpec spec;
             spec.key = qv::test::otherSigningKey();
             qv::test::makeAppFolder(QFileInfo(d).absolutePath(), spec);
         },
         "carries no valid signature"},
        {"source of another user",
         [](const QString& s, const QString& d) {
             // User 1234 is neither root nor the caller. The destination is properly signed in
             // this row and the ones after it, so that the signature check does not refuse first
             // and hide the reason under test.
             giveTo(s, 1234);
             qv::test::makeAppFolder(QFileInfo(d).absolutePath(),
                                     release(QStringLiteral("2.2"), QStringLiteral("300")));
         },
         "it belongs to user 1234, not to the calling user 65534"},
        {"destination's folder writable by others",
         [](const QString&, const QString& d) {
             qv::test::makeAppFolder(QFileInfo(d).absolutePath(),
                                     release(QStringLiteral("2.2"), QStringLiteral("300")));
             ::chmod(QFile::encodeName(QFileInfo(d).absolutePath()).constData(), 0777);
         },
         "can be changed by users other than root"},
        {"destination's folder the caller's",
         [](const QString&, const QString& d) {
             qv::test::makeAppFolder(QFileInfo(d).absolutePath(),
                                     release(QStringLiteral("2.2"), QStringLiteral("300")));
             // Here the mode is harmless and the owner is the problem, as an owner may rename
             // entries and change the mode. A failed ASSERT only leaves this lambda, not the test.
             ASSERT_EQ(::chown(QFile::encodeName(QFileInfo(d).absolutePath()).constData(), kCaller, kCaller), 0);
         },
         "can be changed by users other than root"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool move : {false, true}) {
            SCOPED_TRACE(move ? "move" : "copy");
            // Seven rows run twice each, so the folders are case1 to case14 and no run sees what
            // another one left.
            const QString base = root + QStringLiteral("/case%1").arg(++n);
            const QString source = qv::test::makeAppFolder(base + QStringLiteral("/dl"));
            ASSERT_TRUE(giveTo(source, kCaller));
            const QString destination = base + QStringLiteral("/opt/Quorvane");
            row.arrange(source, destination);
            ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/opt")));
            struct stat st;
            // A move needs an installed copy, whose owner and group are passed on below, so st
            // must have been filled. A copy does not use st.
            ASSERT_EQ(::lstat(QFile::encodeName(destination).constData(), &st) == 0 || !move, true);
            const auto sourceBefore = snapshot(source);
            const auto optBefore = snapshot(base + QStringLiteral("/opt"));
            QStringList arguments{move ? QStringLiteral("move") : QStringLiteral("copy"), source,
                                  destination};
            // A move takes two more arguments than a copy: the user and the group.
            if (move)
                arguments << QString::number(st.st_uid) << QString::number(st.st_gid);
            // Exactly 1, a deliberate refusal; runHelper() would answer 255 for a crash.
            EXPECT_EQ(runHelper(arguments), 1);
            EXPECT_TRUE(log.contains(QStringLiteral("update helper: refusing %1: ").arg(source)))
                << qPrintable(log);
            EXPECT_TRUE(log.contains(QString::fromLatin1(row.says))) << qPrintable(log);
            EXPECT_EQ(snapshot(source), sourceBefore);
            EXPECT_EQ(snapshot(base + QStringLiteral("/opt")), optBefore); // no staging folder left either
        }
    }
}

// At each step, the caller swaps every folder it can reach for a link to a
// folder of root's: nothing outside the destination changes owner or
// appears, and what is installed is the signed release.
TEST_F(ElevatedHelperTest, SwappingFoldersForLinksAtEachStepReachesNothingOutside)
{
    // What the caller owns is set by move and callersFolder, and what it attacks by attackSource.
    // The last two fields are the outcome expected.
    struct Row
    {
        const char* name;
        bool move;
        bool callersFolder; // the destination's folder belongs to the caller
        const char* step;
        bool attackSource; // the caller's download too, not only the destination's folder
        bool installs;
        const char* says; // when refused
    };
    // An early swap spoils what is still to be checked, so the move and the swapped download must
    // be refused at "staging". From "verified" on the signed release must be installed in spite of
    // the swaps. The plain copy succeeds even at "staging", because the installed folder is root's
    // and the caller cannot alter it.
    const Row rows[] = {
        // A staging folder in a folder the caller may change: refused before
        // anything is staged.
        {"copy beside the caller's folder", false, true, "staging", true, false,
         "can be changed by users other than root"},
        {"move beside the caller's folder", true, true, "staging", true, false,
         "can be changed by users other than root"},
        {"copy, staging", false, false, "staging", false, true, ""},
        // The caller's own installed copy (a move replaces the caller's
        // folder) changed before it was checked: no longer a genuine release.
        {"move, staging", true, false, "staging", false, false, "carries no valid signature"},
        // The download changed before it was copied: its copy does not verify.
        {"move, download swapped before the copy", true, false, "staging", true, false,
         "update helper: refusing"},
        {"copy, verified", false, false, "verified", true, true, ""},
        {"move, verified", true, false, "verified", true, true, ""},
        {"move, placed", true, false, "placed", true, true, ""},
        // Each folder given to the caller, the walk not over.
        {"move, owners changing", true, false, "owner", true, true, ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = root + QStringLiteral("/race%1").arg(++n);
        // Every race has its own outside folder and baseline, so a change can be traced to its
        // row.
        makeOutside(base + QStringLiteral("/outside"));
        const QString opt = base + QStringLiteral("/opt");
        const QString destination = opt + QStringLiteral("/Quorvane");
        // The installed copy is 2.1 and the download is 2.2, so the notes file tells afterwards
        // which one is in place.
        qv::test::makeAppFolder(opt, release(QStringLiteral("2.1"), QStringLiteral("300")));
        const QString source = qv::test::makeAppFolder(base + QStringLiteral("/dl"));
        ASSERT_TRUE(::chmod(QFile::encodeName(base).constData(), 0755) == 0);
        ASSERT_TRUE(giveTo(source, kCaller));
        // The folder around the download as well: renaming an entry takes write permission on its
        // parent.
        ASSERT_TRUE(giveTo(base + QStringLiteral("/dl"), kCaller));
        if (row.callersFolder) {
            ASSERT_EQ(::chown(QFile::encodeName(opt).constData(), kCaller, kCaller), 0);
        }
        // For a move the installed copy belongs to the caller, who can therefore swap the folders
        // inside it. For a copy it stays root's.
        if (row.move) {
            ASSERT_TRUE(giveTo(destination, kCaller));
        }
        QStringList arguments{row.move ? QStringLiteral("move") : QStringLiteral("copy"), source,
                              destination};
        if (row.move)
            arguments << QString::number(kCaller) << QString::number(kCaller);

        bool reached = false;
        const int status = runHelper(
            arguments, QString::fromLatin1(row.step),
            [&] {
                // The destination's folder is attacked in every row, the download only where the
                // row asks for it.
                swapFoldersForLinks(opt);
                if (row.attackSource)
                    swapFoldersForLinks(base + QStringLiteral("/dl"));
            },
            &reached);
        // Checked before the outcome is considered, since it must hold for refused and for
        // completed updates alike.
        expectOutsideUntouched();
        EXPECT_EQ(status == 0, row.installs) << qPrintable(log);
        // The step is missed in just the two rows where the destination's folder is the caller's:
        // the helper refuses those before it stages anything.
        EXPECT_EQ(reached, !row.callersFolder) << qPrintable(log);
        if (!row.installs) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(row.says))) << qPrintable(log);
            // A refusal must leave a real folder in place, not a link and not a gap.
            EXPECT_TRUE(QFileInfo(destination).isDir() && !QFileInfo(destination).isSymLink());
            continue;
        }
        EXPECT_TRUE(QFileInfo(destination).isDir() && !QFileInfo(destination).isSymLink());
        // The text of the new release shows that the helper did replace the old copy and did not
        // merely exit with 0.
        EXPECT_EQ(readFile(destination + QStringLiteral("/share/notes.txt")), QByteArray("release 2.2\n"));
        // Everything installed has the owner it should have; nothing in it
        // is a link to the outside but what the release holds.
        const uid_t owner = row.move ? kCaller : 0;
        for (const auto& [path, state] : snapshot(destination).asKeyValueRange()) {
            SCOPED_TRACE(qPrintable(path));
            // A copy ends up owned by root, a move by the caller. A folder skipped while owners
            // were changing would be found here.
            EXPECT_EQ(state.uid, owner);
            // A release may hold links of its own, so a link is wrong only if it leads to the
            // outside folder.
            if (S_ISLNK(state.mode)) {
                EXPECT_NE(QFile::symLinkTarget(destination + path), outside);
            }
        }
        // The staging folder's name starts with a dot, so hidden entries have to be listed.
        const QStringList left = QDir(opt).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : left)
            EXPECT_FALSE(name.startsWith(QStringLiteral(".quorvane-staging"))) << qPrintable(name);
    }
    // Guards against a run in which no attack took place, where an untouched outside folder would
    // mean nothing.
    EXPECT_GT(attacks, 0);
}
