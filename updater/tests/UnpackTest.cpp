/*
 * Runs the updater's helper as a child process on archives written by the test, and judges it by
 * exit status, error text and what lies on disk afterwards. The helper function unpack starts it,
 * optionally with a cap on the unpacked total or a limit on file size, and returns its exit code.
 * The tests cover complete results, entries that point outside the folder, unreadable input,
 * limits and the clean-up after failure. The last test starts the helper itself, because it has to
 * stop it midway through a named pipe.
 */
#include "support/UpdaterTestSupport.h"

#include <updater/fileops/MVCodeSignature.h>
#include <updater/fileops/MVElevationRunner.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using qv::test::ArchiveEntry;
using Kind = ArchiveEntry::Kind;

namespace {

// The helper's exit status; a limit, when given, on the unpacked total;
// fileSizeLimit, when given, on every file the helper writes (its writes
// past it fail as on a full disk).
int unpack(const QString& kind, const QString& folder, const QString& file, QString* message = nullptr,
           qint64 limit = -1, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    QProcess helper;
    // The modifier runs in the child between fork and exec. Resource limits and ignored signals
    // both survive exec, so the helper starts with them while the test process keeps its own.
    helper.setChildProcessModifier([fileSizeLimit] {
        if (fileSizeLimit == RLIM_INFINITY)
            return;
        // Soft and hard limit are set alike, so an ordinary process cannot raise its own limit
        // again.
        const struct rlimit l = {fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &l);
        ::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed helper
    });
    QStringList arguments{QStringLiteral("unpack"), kind, QStringLiteral("-d"), folder, file};
    // The limit is an optional last argument. With -1 it is left out and the helper falls back on
    // its default.
    if (limit >= 0)
        arguments << QString::number(limit);
    helper.start(QStringLiteral(QV_TEST_HELPER), arguments);
    // -1 waits without a timeout, so large archives on a slow machine do not fail here.
    helper.waitForFinished(-1);
    if (message)
        *message = QString::fromLocal8Bit(helper.readAllStandardError());
    return helper.exitCode();
}

// A file that cannot be opened reads as empty, so compare the result with content that is not
// empty, or a missing file goes unnoticed.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each format carries the same signed folder. A zip unpacks straight into the target folder, an
// image into a subfolder named after the file without its suffix: Quorvane-2.2.tar.xz gives
// Quorvane-2.2. A file named just Update has no suffix to drop, and a folder cannot share its
// name, so there the subfolder is "Update volume".
TEST(Unpack, ArchivesAndImagesComeOutWhole)
{
    QTemporaryDir dir;
    const QString app = qv::test::makeAppFolder(dir.path() + QStringLiteral("/source"));
    const QList<ArchiveEntry> entries = qv::test::appFolderEntries(app);
    struct Row
    {
        const char* format;
        const char* kind;
        const char* file;
        const char* unpackedAt; // relative to the folder
    };
    const Row rows[] = {
        {"zip", "zip", "Update.zip", ""},
        {"tar.xz", "image", "Quorvane-2.2.tar.xz", "Quorvane-2.2/"},
        {"iso", "image", "Quorvane-2.2.iso", "Quorvane-2.2/"},
        {"tar.xz", "image", "Update", "Update volume/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // One folder per file name, so no row finds the output of an earlier one.
        const QString folder = dir.path() + QStringLiteral("/dl-") + QString::fromLatin1(row.file);
        QDir().mkpath(folder);
        const QString file = folder + QLatin1Char('/') + QString::fromLatin1(row.file);
        ASSERT_TRUE(qv::test::writeArchive(file, QString::fromLatin1(row.format), entries));
        QString message;
        ASSERT_EQ(unpack(QString::fromLatin1(row.kind), folder, file, &message), 0) << qPrintable(message);
        const QString unpacked =
            folder + QLatin1Char('/') + QString::fromLatin1(row.unpackedAt) + QStringLiteral("Quorvane");
        // Verifying the signature compares the whole tree at once: a changed mode, a link turned
        // into a file or a lost entry would make the result Invalid.
        const MVCodeSignature::Result r = MVCodeSignature::verify(unpacked, qv::test::testPublicKey());
        EXPECT_TRUE(r.isValid()) << qPrintable(r.reason);
    }
}

TEST(Unpack, AZipReplacesWhatItHolds)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/Update.zip");
    // The mode 06755 is 0755 plus the set-user bit 04000 and the set-group bit 02000; the helper
    // has to drop those two and keep the rest.
    ASSERT_TRUE(qv::test::writeArchive(file, QStringLiteral("zip"),
                                       {{QStringLiteral("a.txt"), "new", Kind::File, {}, 0644},
                                        {QStringLiteral("tool"), "#!/bin/sh\n", Kind::File, {}, 06755}}));
    // Put in place before unpacking, so the run meets an existing file under an entry's name and
    // has to overwrite it.
    ASSERT_TRUE(qv::test::writeFile(dir.path() + QStringLiteral("/a.txt"), "old"));
    ASSERT_EQ(unpack(QStringLiteral("zip"), dir.path(), file), 0);
    EXPECT_EQ(readFile(dir.path() + QStringLiteral("/a.txt")), QByteArray("new"));
    struct stat st;
    // The mask 07777 keeps the special bits in the comparison; with 0777 a surviving set-user bit
    // would go unseen.
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + QStringLiteral("/tool")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u); // no set-user or set-group bit
}

TEST(Unpack, NothingLeavesTheFolder)
{
    struct Row
    {
        const char* name;
        QList<ArchiveEntry> entries;
        const char* outside; // must not exist afterwards, relative to the temporary folder
    };
    // For a zip, entries start in dl/<row><format>, two levels below the temporary folder, so
    // "../../outside/evil" would land in outside/evil.
    QTemporaryDir dir;
    const QString outside = dir.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    const Row rows[] = {
        {"dot-dot", {{QStringLiteral("../../outside/evil"), "x", Kind::File, {}, 0644}}, "outside/evil"},
        {"absolute path", {{outside + QStringLiteral("/abs"), "x", Kind::File, {}, 0644}}, "outside/abs"},
        {"through a link",
         {{QStringLiteral("out"), {}, Kind::Link, outside, 0777},
          {QStringLiteral("out/through"), "x", Kind::File, {}, 0644}},
         "outside/through"},
        {"through a folder link",
         {{QStringLiteral("d"), {}, Kind::Folder, {}, 0755},
          {QStringLiteral("d/up"), {}, Kind::Link, QStringLiteral("../../outside"), 0777},
          {QStringLiteral("d/up/deep"), "x", Kind::File, {}, 0644}},
         "outside/deep"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* format : {"zip", "tar.xz"}) {
            SCOPED_TRACE(format);
            const QString folder = dir.path() + QStringLiteral("/dl/") + QString::fromLatin1(row.name) +
                                   QString::fromLatin1(format);
            QDir().mkpath(folder);
            const QString file = folder + QStringLiteral("/evil.") + QString::fromLatin1(format);
            ASSERT_TRUE(qv::test::writeArchive(file, QString::fromLatin1(format), row.entries));
            const QString kind = QString::fromLatin1(format) == QLatin1String("zip")
                                     ? QStringLiteral("zip")
                                     : QStringLiteral("image");
            // Both checks are needed: a helper could report failure after the file was already
            // written outside, or skip the entry silently and report success.
            EXPECT_NE(unpack(kind, folder, file), 0);
            EXPECT_FALSE(QFileInfo::exists(dir.path() + QLatin1Char('/') + QString::fromLatin1(row.outside)));
        }
    }
    // Looks at the folder as a whole after the rows, so a stray file under a name no row expects
    // is noticed too.
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST(Unpack, DiskImagesAndGarbageFailClearly)
{
    QTemporaryDir dir;
    // A few bytes under a .dmg name are enough, as the test asks for a message that speaks of a
    // disk image and not for any unpacking.
    ASSERT_TRUE(qv::test::writeFile(dir.path() + QStringLiteral("/Update.dmg"), "koly"));
    QString message;
    EXPECT_NE(
        unpack(QStringLiteral("image"), dir.path(), dir.path() + QStringLiteral("/Update.dmg"), &message), 0);
    EXPECT_TRUE(message.contains(QStringLiteral("disk image"))) << qPrintable(message);
    // Here the name promises a zip and the content is none. The helper must fail with a readable
    // message; unpack replaces the old text in message.
    ASSERT_TRUE(qv::test::writeFile(dir.path() + QStringLiteral("/Update.zip"), "no zip"));
    EXPECT_NE(unpack(QStringLiteral("zip"), dir.path(), dir.path() + QStringLiteral("/Update.zip"), &message),
              0);
    EXPECT_TRUE(message.contains(QStringLiteral("cannot read"))) << qPrintable(message);
}

// Tests two separate limits: the cap on the total, passed as an argument, and a file size limit
// imposed by the system. At the end a cap of 2147483649, one above 2 GiB, is refused with status
// 64, where a failed unpacking gives 1. The cast to qint64 comes before the shift because 2 << 30
// does not fit an int.
TEST(Unpack, NoMoreThanTheLimitComesOutAndNoWriteMayFail)
{
    QTemporaryDir dir;
    // 64 MiB of zeros in a few dozen kilobytes, and an honest 3 MiB archive.
    const QString bomb = dir.path() + QStringLiteral("/bomb.zip");
    ASSERT_TRUE(qv::test::writeArchive(
        bomb, QStringLiteral("zip"),
        {{QStringLiteral("a"), QByteArray(1 << 20, '\0'), Kind::File, {}, 0644},
         {QStringLiteral("zeros"), QByteArray(64 << 20, '\0'), Kind::File, {}, 0644}}));
    // Guards the premise: the 65 MiB of content must be under 1 MiB as an archive, so the
    // archive's own size gives no hint of what comes out.
    ASSERT_LT(QFileInfo(bomb).size(), 1 << 20);
    // The buffer starts uninitialized and the loop fills every byte. Multiplying the index and
    // taking bits from the middle gives varied bytes that are the same in every run: index 1 gives
    // 2654435761 >> 13 = 324027, whose low byte is 187.
    QByteArray noise(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    const QString honest = dir.path() + QStringLiteral("/honest.zip");
    ASSERT_TRUE(qv::test::writeArchive(honest, QStringLiteral("zip"),
                                       {{QStringLiteral("noise"), noise, Kind::File, {}, 0644}}));

    struct Row
    {
        const char* name;
        QString file;
        qint64 limit;
        rlim_t fileSizeLimit;
        bool unpacks;
        const char* says;
    };
    // The cap is inclusive. The bomb holds 1 MiB and 64 MiB, exactly 65 << 20 bytes, and passes
    // with that cap; 16 << 20 is the 16777216 the message names. The third row has no cap argument
    // but a file limit of 1 MiB, which the 3 MiB noise file runs into.
    const Row rows[] = {
        {"the bomb within 16 MiB", bomb, 16 << 20, RLIM_INFINITY, false, "more than 16777216 bytes"},
        {"the bomb within 65 MiB", bomb, 65 << 20, RLIM_INFINITY, true, ""},
        {"the honest one on a disk with 1 MiB a file", honest, -1, 1 << 20, false, "cannot write noise"},
        {"the honest one", honest, -1, RLIM_INFINITY, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = dir.path() + QStringLiteral("/out-") + QString::fromLatin1(row.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        QString message;
        const int status =
            unpack(QStringLiteral("zip"), folder, row.file, &message, row.limit, row.fileSizeLimit);
        EXPECT_EQ(status == 0, row.unpacks) << qPrintable(message);
        EXPECT_TRUE(message.contains(QString::fromLatin1(row.says))) << qPrintable(message);
    }
    // A zero exit status alone would not show a short or damaged file, so the bytes are compared
    // as well.
    EXPECT_EQ(readFile(dir.path() + QStringLiteral("/out-the honest one/noise")), noise);
    // The limit cannot be raised past the default.
    EXPECT_EQ(unpack(QStringLiteral("zip"), dir.path(), honest, nullptr, (qint64(2) << 30) + 1), 64);
}

TEST(Unpack, AFailedOrCappedUnpackingLeavesOnlyWhatWasThere)
{
    QTemporaryDir dir;
    // At 8 MiB this entry exceeds both the 1 MiB cap and the 1 MiB file limit used below.
    const QByteArray zeros(8 << 20, '\0');
    // The order matters: the two small entries hold 13 bytes together and come before the large
    // one, so they are within both limits and there is something to clean up when the large one
    // fails. In the zip rows existing/new.txt goes into a folder that was there before, so the
    // file must go and the folder must stay.
    const QList<ArchiveEntry> entries{
        {QStringLiteral("Quorvane/bin/quorvane"), "#!/bin/sh\n", Kind::File, {}, 0755},
        {QStringLiteral("existing/new.txt"), "new", Kind::File, {}, 0644},
        {QStringLiteral("Quorvane/share/zeros"), zeros, Kind::File, {}, 0644},
    };
    struct Row
    {
        const char* name;
        const char* format;
        const char* file;
        qint64 limit;
        rlim_t fileSizeLimit;
        bool truncate; // the archive cut off half-way
        const char* says;
    };
    const Row rows[] = {
        {"capped zip", "zip", "Update.zip", 1 << 20, RLIM_INFINITY, false, "more than"},
        {"zip on a full disk", "zip", "Update.zip", -1, 1 << 20, false, "cannot write"},
        {"capped image", "tar.xz", "Quorvane-2.2.tar.xz", 1 << 20, RLIM_INFINITY, false, "more than"},
        {"image on a full disk", "tar.xz", "Quorvane-2.2.tar.xz", -1, 1 << 20, false, "cannot write"},
        {"image cut off", "tar.xz", "Quorvane-2.2.tar.xz", -1, RLIM_INFINITY, true, "cannot"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = dir.path() + QLatin1Char('/') + QString::fromLatin1(row.name);
        const QString file = folder + QLatin1Char('/') + QString::fromLatin1(row.file);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(qv::test::writeArchive(file, QString::fromLatin1(row.format), entries));
        // Cut before the copy below is read, so the later comparison is with the shortened archive
        // the helper was given.
        if (row.truncate) {
            QFile f(file);
            ASSERT_TRUE(f.resize(f.size() / 2));
        }
        const QByteArray archive = readFile(file);
        ASSERT_TRUE(qv::test::writeFile(folder + QStringLiteral("/existing/keep.txt"), "keep"));
        QString message;
        const QString kind = QString::fromLatin1(row.format) == QLatin1String("zip")
                                 ? QStringLiteral("zip")
                                 : QStringLiteral("image");
        // Exactly 1, the status of an unpacking that failed; a refused argument would give 64 and
        // mean that nothing was tried.
        EXPECT_EQ(unpack(kind, folder, file, &message, row.limit, row.fileSizeLimit), 1);
        EXPECT_TRUE(message.contains(QString::fromLatin1(row.says))) << qPrintable(message);
        // The download and what was beside it stay; nothing unpacked does.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("existing"), QString::fromLatin1(row.file)}));
        // The shared folder is the hard case: removing it whole would lose keep.txt, and leaving
        // it alone would keep new.txt.
        EXPECT_EQ(
            QDir(folder + QStringLiteral("/existing")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("keep.txt")});
        EXPECT_EQ(readFile(file), archive);
    }
}

// Cancelling the update ends the helper with SIGTERM; what it had unpacked
// goes too. The test build stops after the first entry, where the signal
// arrives.
TEST(Unpack, ACancelledUnpackingLeavesOnlyTheArchive)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/dl");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Update.zip");
    ASSERT_TRUE(qv::test::writeArchive(
        file, QStringLiteral("zip"),
        {{QStringLiteral("Quorvane/bin/quorvane"), "#!/bin/sh\n", Kind::File, {}, 0755},
         {QStringLiteral("Quorvane/share/notes.txt"), "x", Kind::File, {}, 0644}}));
    // The pipe lies beside the dl folder, not in it, or it would show up in the listing at the
    // end.
    const QString fifo = dir.path() + QStringLiteral("/pause.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These two variables tell the helper where to stop and which pipe to report on; the rest of
    // the environment is passed on unchanged.
    env.insert(QStringLiteral("QV_HELPER_PAUSE_AT"), QStringLiteral("unpacked-entry"));
    env.insert(QStringLiteral("QV_HELPER_PAUSE_FIFO"), fifo);
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(QV_TEST_HELPER),
                 {QStringLiteral("unpack"), QStringLiteral("zip"), QStringLiteral("-d"), folder, file});
    ASSERT_TRUE(helper.waitForStarted());
    QFile stop(fifo);
    ASSERT_TRUE(stop.open(QIODevice::ReadOnly)); // until the helper has stopped after its first entry
    // readAll returns at end of file, so the helper has written its line and closed the pipe by
    // then.
    EXPECT_EQ(stop.readAll(), QByteArray("unpacked-entry\n"));
    // Our reading end must be closed before the loop below. A non-blocking open for writing
    // succeeds as soon as anyone reads the pipe, and this descriptor would count as that reader.
    stop.close();
    // Shows that something had been unpacked when the signal was sent; without it the empty result
    // at the end would prove nothing.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Quorvane/bin/quorvane")));
    ::kill(pid_t(helper.processId()), SIGTERM);
    // Let it go on, should the signal not have ended its wait (it may come
    // before the helper waits).
    bool finished = false;
    // Each round gives the helper 10 ms to exit, then tries to open the pipe for writing. Without
    // a reader that open fails at once instead of blocking, and the loop goes round again.
    while (!(finished = helper.waitForFinished(10))) {
        const int go = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (go >= 0) {
            ::close(go);
            // Opening and closing the pipe is what releases a waiting helper. It still has to
            // exit, so finished stays false and the wait below takes over.
            break;
        }
    }
    // The order of the operands matters: waitForFinished returns false for a process that has
    // already ended, so it must not be called again after success.
    ASSERT_TRUE(finished || helper.waitForFinished(-1));
    // An exit code of 1 with a message means the helper handled SIGTERM and left by itself; the
    // signal's default action would have given it no chance to clean up.
    EXPECT_EQ(helper.exitCode(), 1);
    EXPECT_TRUE(helper.readAllStandardError().contains("was stopped"));
    // Hidden and System widen the listing to dot files, pipes and broken links, so leftovers of
    // those kinds count too.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Update.zip")});
}
