// Files the program writes are its user's alone, and the folders too.
#include <platform/AtomicFile.h>
#include <platform/KeyValueStore.h>
#include <platform/KeyedArchiver.h>
#include <platform/Paths.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

// Uses lstat, so a symbolic link is measured itself and not its target. A missing path gives -1,
// which equals no mode a test expects.
int modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type and keeps the setuid, setgid and sticky bits: a regular file's
    // 0100644 becomes 0644, while a stray special bit would still fail a comparison with 0600.
    return int(st.st_mode & 07777);
}

// Sets the mode with chmod once the file is closed, because the mode given at creation is narrowed
// by the umask. It returns void since the ASSERT macros need that, and a failure leaves only this
// helper, not the test that called it.
void writePlain(const QString& path, const QByteArray& data, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

class AtomicFileTest : public qv::test::HomeTest
{
};

} // namespace

// Each writer saves four times to the same path: once with no file there, then over a file opened
// to 0644, 0640 and 0660. The mode must be 0600 after every save.
TEST_F(AtomicFileTest, EveryWriterLeavesAnOwnerOnlyFileEvenOverAnOpenOne)
{
    const QString data = paths::dataDir();
    struct Case
    {
        const char* name;
        QString path;
        std::function<bool(const QString&)> write;
    } cases[] = {
        {"atomic write", data + QStringLiteral("/new/folder/plain.bin"),
         [](const QString& p) { return writeFileAtomically(p, "bytes"); }},
        {"settings", paths::configDir() + QStringLiteral("/Quorvane.plist"),
         [](const QString& p) {
             // A new object is made for each save and sets the same value again, so the file has
             // to be closed even when its contents do not change.
             UserDefaults defaults(p);
             defaults.setObject(QStringLiteral("v"), QStringLiteral("k"));
             return defaults.synchronize();
         }},
        {"key-value store", data + QStringLiteral("/UbiquitousKeyValueStore.plist"),
         [](const QString& p) {
             auto store = KeyValueStore::open(p);
             store->setString(QStringLiteral("v"), QStringLiteral("k"));
             return store->synchronize();
         }},
        {"keyed archive", data + QStringLiteral("/Favorites.archive"),
         [](const QString& p) { return KeyedArchiver::archiveRootObjectToFile(QVariantMap{{"k", 1}}, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the first check could measure a file that was already there instead of the
        // mode a new one gets.
        QFile::remove(c.path);
        ASSERT_TRUE(c.write(c.path));
        EXPECT_EQ(modeOf(c.path), 0600);
        // A file an earlier version left open to others, or to its group
        // alone, is closed by the next save.
        for (const int opened : {0644, 0640, 0660}) {
            // The trace prints the mode in decimal: 0644 shows as 420, 0640 as 416 and 0660 as
            // 432.
            SCOPED_TRACE(opened);
            ::chmod(QFile::encodeName(c.path).constData(), mode_t(opened));
            ASSERT_TRUE(c.write(c.path));
            EXPECT_EQ(modeOf(c.path), 0600);
        }
        // No temporary file stays behind.
        const QStringList left = QDir(QFileInfo(c.path).absolutePath())
                                     .entryList({QFileInfo(c.path).fileName() + QStringLiteral(".*")}, QDir::Files);
        // The filter is the file's own name plus ".*", so for plain.bin it finds any
        // plain.bin.something beside it.
        EXPECT_TRUE(left.isEmpty()) << left.join(',').toStdString();
    }
    // The first case had to make two missing levels; both are checked, since a writer could close
    // the innermost folder alone.
    EXPECT_EQ(modeOf(data + QStringLiteral("/new")), 0700);
    EXPECT_EQ(modeOf(data + QStringLiteral("/new/folder")), 0700);
}

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFile)
{
    const QString folder = paths::dataDir();
    const QString path = folder + QStringLiteral("/kept.plist");
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    ::chmod(QFile::encodeName(folder).constData(), 0500); // no new entry can be made
    Error error;
    // The result is only stored here, so that the folder is writable again before any check can
    // leave the test. A folder left at 0500 could not be emptied when the temporary home is
    // removed.
    const bool wrote = writeFileAtomically(path, "new", &error);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Permission bits do not stop root, so the write above succeeds and the checks below would
    // fail for no fault of the writer.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(error.isValid());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}

TEST_F(AtomicFileTest, MakingAFolderPrivateTightensWhatIsBelowButNoLinkTarget)
{
    const QString data = paths::dataDir();
    writePlain(data + QStringLiteral("/UbiquitousKeyValueStore.plist"), "tokens", 0644);
    writePlain(data + QStringLiteral("/Searches/saved.plist"), "searches", 0664);
    // Shows that the owner's bits are kept and only the others cleared: 0755 must become 0700, not
    // 0600, or the script would no longer run.
    writePlain(data + QStringLiteral("/script.sh"), "#!", 0755);
    // Group bits alone are opened too.
    writePlain(data + QStringLiteral("/ReadItems.data"), "marks", 0640);
    writePlain(data + QStringLiteral("/Searches/shared.plist"), "searches", 0660);
    ::chmod(QFile::encodeName(data).constData(), 0755);
    ::chmod(QFile::encodeName(data + QStringLiteral("/Searches")).constData(), 0775);
    // Lies beside the data folder and is reached from it only through the link made next. As chmod
    // follows links, a careless walk would change this file's mode.
    const QString outside = home.path() + QStringLiteral("/outside.txt");
    writePlain(outside, "not ours", 0644);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(data + QStringLiteral("/link")).constData()),
              0);

    // One call on the top folder has to reach the files in it, the subfolder and the files in
    // that.
    ASSERT_TRUE(makePrivateFolder(data));
    EXPECT_EQ(modeOf(data), 0700);
    EXPECT_EQ(modeOf(data + QStringLiteral("/Searches")), 0700);
    EXPECT_EQ(modeOf(data + QStringLiteral("/UbiquitousKeyValueStore.plist")), 0600);
    EXPECT_EQ(modeOf(data + QStringLiteral("/Searches/saved.plist")), 0600);
    EXPECT_EQ(modeOf(data + QStringLiteral("/script.sh")), 0700);
    EXPECT_EQ(modeOf(data + QStringLiteral("/ReadItems.data")), 0600);
    EXPECT_EQ(modeOf(data + QStringLiteral("/Searches/shared.plist")), 0600);
    EXPECT_EQ(modeOf(outside), 0644);

    // A missing folder is made private.
    const QString cache = paths::cacheDir();
    ASSERT_TRUE(makePrivateFolder(cache));
    EXPECT_EQ(modeOf(cache), 0700);
}
