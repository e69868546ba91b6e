/*
 * Checks bundle metadata and resource lookup, the application's folders, file manager helpers,
 * command line parsing and the process list. Most tests run in a fixture with its own home
 * directory and compare paths against that home. Some steps change state that reaches beyond one
 * call, such as an environment variable, a remembered temporary folder and a child process, so the
 * order inside those tests matters.
 */
#include <MVKit/MVBundle.h>
#include <MVKit/MVFileManagerExtensions.h>
#include <MVKit/MVProcessExtensions.h>
#include <testing/TempHome.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

using MVBundleTest = qv::test::HomeTest;

// The first dictionary is the plain info, the second the localized table. Each holds decoy values,
// so the expected texts show which of the two is consulted for which key.
TEST(MVBundleInfo, VersionTextsAndDisplayNameFallback)
{
    const MVBundle bundle({{"CFBundleName", "Quorvane"},
                           {"CFBundleDisplayName", "Plain Display"},
                           {"CFBundleShortVersionString", "2.1"},
                           {"CFBundleVersion", "345"}},
                          {{"CFBundleVersion", "999"}, {"CFBundleShortVersionString", "2.1"}});
    EXPECT_EQ(bundle.versionInfo(), QStringLiteral("2.1 (345)")); // the build never comes from the localized table
    // Without a localized display name the result is the bundle name. "Plain Display" from the
    // plain dictionary is passed over.
    EXPECT_EQ(bundle.bundleDisplayName(), QStringLiteral("Quorvane"));
    const MVBundle localized({{"CFBundleName", "Quorvane"}}, {{"CFBundleDisplayName", "Quorvane Deutsch"}});
    EXPECT_EQ(localized.bundleDisplayName(), QStringLiteral("Quorvane Deutsch"));
    EXPECT_EQ(MVBundle::mainBundle().bundleName(), QStringLiteral("Quorvane"));
}

// Asking for a folder's path only computes it, while the "existing" variant creates the folder.
// The check that it is absent therefore has to come before the one that creates it.
TEST_F(MVBundleTest, FoldersLiveUnderTheHome)
{
    const MVBundle& b = MVBundle::mainBundle();
    EXPECT_EQ(b.applicationSupportFolder(), home.dataHome() + "/Quorvane");
    EXPECT_EQ(b.applicationCachesDirectory(), home.cacheHome() + "/Quorvane");
    EXPECT_EQ(b.applicationSupportFolderPathInContainer(),
              home.dataHome() + "/Containers/com.tessarine.quorvane/Data/Library/Application Support/Quorvane");
    EXPECT_EQ(b.applicationCachesFolderPathInContainer(),
              home.dataHome() + "/Containers/com.tessarine.quorvane/Data/Library/Caches/Quorvane");
    EXPECT_FALSE(QFileInfo::exists(b.applicationSupportFolder()));
    EXPECT_TRUE(QFileInfo(b.existingApplicationSupportFolder()).isDir());
    // Joining leaves exactly one slash between the parts and drops the one at the end.
    EXPECT_EQ(MVPathByAppendingComponent("/a/", "/b"), QStringLiteral("/a/b"));
}

// When a file occupies the folder's path, the path is still returned and the file stays a file, so
// callers cannot take the result as proof of a directory.
TEST_F(MVBundleTest, PlainFileInPlaceOfTheDataFolderIsLeftAlone)
{
    const QString path = MVBundle::mainBundle().applicationSupportFolder();
    // Only the parent is created; the file could not be opened for writing without it.
    QDir().mkpath(home.dataHome());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    EXPECT_EQ(MVBundle::mainBundle().existingApplicationSupportFolder(), path);
    EXPECT_TRUE(QFileInfo(path).isFile());
}

// The first call decides the folder. The later name "B" is ignored, and the path keeps the "A"
// component.
TEST_F(MVBundleTest, RememberedTemporaryFolderIsPrivateAndStable)
{
    const QString first = MVFileManager::temporaryDirectoryWithName("A");
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(MVFileManager::temporaryDirectoryWithName("B"), first);
    EXPECT_TRUE(first.contains("/A/"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
    // The mask drops the file type bits, leaving access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QDir(first).removeRecursively();
}

// One file of 100 bytes sits at each of three depths, so a walk that stopped early would stay
// below 300.
TEST_F(MVBundleTest, FolderSizeCountsEveryDepth)
{
    const QString root = home.path() + "/sized";
    QDir().mkpath(root + "/sub/deeper");
    for (const char* name : {"/a", "/sub/b", "/sub/deeper/c"}) {
        QFile f(root + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
    }
    const quint64 size = MVFileManager::sizeOfFolderAtPath(root);
    // A lower bound only, which leaves room for sizes counted beyond the file contents.
    EXPECT_GE(size, 300u);
    // A plain file and a missing path both count as 0, so 0 does not prove that a folder is empty.
    EXPECT_EQ(MVFileManager::sizeOfFolderAtPath(root + "/a"), 0u);
    EXPECT_EQ(MVFileManager::sizeOfFolderAtPath(root + "/missing"), 0u);
    EXPECT_TRUE(MVFileManager::createDirectoryRecursiveAtPath(root + "/x/y"));
    // Repeating the call succeeds because the folder is already there. Below, a file in the way
    // makes it fail.
    EXPECT_TRUE(MVFileManager::createDirectoryRecursiveAtPath(root + "/x/y"));
    EXPECT_FALSE(MVFileManager::createDirectoryRecursiveAtPath(root + "/a"));
}

// "-x" takes "1", "-y" has no value because another option follows, "-z" takes "w", and "loose"
// belongs to no option. The second "-x" overwrites the first with "2", which leaves three keys.
TEST(MVProcessInfo, ArgumentParsing)
{
    const QVariantMap parsed =
        MVProcessInfo::parsedArguments({"program", "-x", "1", "-y", "-z", "w", "loose", "-x", "2"});
    EXPECT_EQ(parsed.size(), 3);
    EXPECT_EQ(parsed.value("-x").toString(), QStringLiteral("2"));
    EXPECT_TRUE(parsed.contains("-y"));
    // An option without a value is stored with an invalid variant, so only contains() tells it
    // from an option that was not given.
    EXPECT_FALSE(parsed.value("-y").isValid());
    EXPECT_EQ(parsed.value("-z").toString(), QStringLiteral("w"));
}

// The copied program has a path of its own, so the lookup cannot be confused by another sleep
// process on the machine.
TEST_F(MVBundleTest, ProcessListHoldsThisProcessAndAnotherCopyIsSeen)
{
    const QString ownPid = QString::number(QCoreApplication::applicationPid());
    bool found = false;
    for (const QVariant& v : MVWorkspace::launchedBSDProcessInformations())
        found = found || v.toMap().value("id").toString() == ownPid;
    EXPECT_TRUE(found);

    // A private copy of a program nobody else runs.
    const QString program = home.path() + "/idler";
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    EXPECT_FALSE(MVWorkspace::isRunningElsewhere(program));
    QProcess other;
    other.start(program, {"30"});
    // The process must have started before the lookup, or the check would race against the launch.
    ASSERT_TRUE(other.waitForStarted());
    EXPECT_TRUE(MVWorkspace::isRunningElsewhere(program));
    other.kill();
    // kill() only requests the end. Waiting makes sure the process is gone before the last check.
    other.waitForFinished();
    EXPECT_FALSE(MVWorkspace::isRunningElsewhere(program));
}

// Without the variable, resources are looked for relative to the program. Once it is set, the same
// main bundle must answer with the new folder, so the path may not be cached from the first call.
TEST_F(MVBundleTest, ResourcesBesideTheProgramOrWhereTheEnvironmentSays)
{
    // Kept so that the value can be put back for tests running later in this process.
    const QByteArray saved = qgetenv("QUORVANE_RESOURCES");
    qunsetenv("QUORVANE_RESOURCES");
    EXPECT_EQ(MVBundle::mainBundle().resourcePath(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/quorvane"));

    QDir(home.path()).mkpath("res/Sub.bundle");
    QFile file(home.path() + "/res/notes.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("QUORVANE_RESOURCES", (home.path() + "/res").toUtf8());
    const MVBundle& main = MVBundle::mainBundle();
    EXPECT_EQ(main.pathForResource("notes", "txt"), home.path() + "/res/notes.txt");
    EXPECT_TRUE(main.pathForResource("notes", "plist").isEmpty());
    // An empty name finds nothing, even with an extension given.
    EXPECT_TRUE(main.pathForResource("", "txt").isEmpty());
    const QString sub = main.pathForResource("Sub", "bundle");
    ASSERT_FALSE(sub.isEmpty());
    const auto bundle = MVBundle::bundleWithPath(sub);
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->resourcePath(), sub);
    EXPECT_TRUE(bundle->infoDictionary().isEmpty()); // no Info.plist
    // A bundle has to be an existing directory; a missing Info.plist, as above, only leaves its
    // dictionary empty.
    EXPECT_FALSE(MVBundle::bundleWithPath(home.path() + "/res/notes.txt").has_value());
    EXPECT_FALSE(MVBundle::bundleWithPath(home.path() + "/missing").has_value());
    qputenv("QUORVANE_RESOURCES", saved);
}
