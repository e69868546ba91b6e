#include <platform/AtomicFile.h>
#include <platform/DamagedFiles.h>
#include <platform/NotificationCenter.h>
#include <platform/PropertyList.h>
#include <platform/UserDefaults.h>
#include <testing/PropertyListSamples.h>
#include <testing/TempHome.h>

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <gtest/gtest.h>

using namespace qv;

class UserDefaultsTest : public qv::test::HomeTest
{
};

TEST_F(UserDefaultsTest, TypedGettersConvertLikeTheSettingsOfOldAndMissingKeysAreEmpty)
{
    UserDefaults& d = UserDefaults::standard();
    d.setObject(QStringLiteral("12"), "numberText");
    d.setObject(QStringLiteral("YES"), "yesText");
    d.setInteger(3, "three");
    d.setDouble(2.75, "real");
    d.setObject(QVariantList{QStringLiteral("a"), QStringLiteral("b")}, "list");
    EXPECT_EQ(d.integerForKey("numberText"), 12);
    EXPECT_TRUE(d.boolForKey("yesText"));
    EXPECT_TRUE(d.boolForKey("three"));
    EXPECT_EQ(d.stringForKey("three"), QStringLiteral("3"));
    EXPECT_EQ(d.integerForKey("real"), 2);
    EXPECT_DOUBLE_EQ(d.doubleForKey("real"), 2.75);
    EXPECT_EQ(d.stringArrayForKey("list"), QStringList({"a", "b"}));
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_TRUE(d.dictionaryForKey("list").isEmpty());
    EXPECT_FALSE(d.dateForKey("missing").isValid());
}

TEST_F(UserDefaultsTest, SurvivesARestartAndNeverWritesRegisteredDefaults)
{
    const QString file = UserDefaults::standard().filePath();
    EXPECT_TRUE(file.startsWith(home.configHome()));
    UserDefaults::standard().registerDefaults({{"registered", QStringLiteral("r")}, {"shadowed", 1}});
    UserDefaults::standard().setObject(QStringLiteral("mine"), "set");
    UserDefaults::standard().setInteger(2, "shadowed");
    EXPECT_EQ(UserDefaults::standard().stringForKey("registered"), QStringLiteral("r"));
    EXPECT_EQ(UserDefaults::standard().integerForKey("shadowed"), 2);

    // Another process reads what this one wrote.
    const QVariantMap onDisk = PropertyList::fromFile(file).toMap();
    EXPECT_EQ(onDisk.value("set").toString(), QStringLiteral("mine"));
    EXPECT_FALSE(onDisk.contains("registered"));

    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().stringForKey("set"), QStringLiteral("mine"));
    EXPECT_FALSE(UserDefaults::standard().hasKey("registered"));

    UserDefaults::standard().removeObjectForKey("shadowed");
    UserDefaults::resetStandard();
    EXPECT_FALSE(UserDefaults::standard().hasKey("shadowed"));
}

// A run of changes inside a batch is read at once and reaches the file once,
// at the end of the outermost batch; a batch that changed nothing writes none.
TEST_F(UserDefaultsTest, ABatchOfChangesIsWrittenOnceAtItsEnd)
{
    UserDefaults& d = UserDefaults::standard();
    const QString file = d.filePath();
    auto onDisk = [&] { return PropertyList::fromFile(file).toMap(); };
    {
        const UserDefaults::WriteBatch outer(d);
        d.setInteger(90, "days");
        {
            const UserDefaults::WriteBatch inner(d);
            d.setBool(true, "sound");
        }
        d.removeObjectForKey("days");
        d.setInteger(0, "alert");
        EXPECT_EQ(d.integerForKey("alert"), 0);
        EXPECT_TRUE(d.boolForKey("sound"));
        EXPECT_FALSE(QFileInfo::exists(file)) << "written inside the batch";
    }
    EXPECT_EQ(onDisk(), (QVariantMap{{"sound", true}, {"alert", 0}}));

    ASSERT_TRUE(QFile::remove(file));
    { const UserDefaults::WriteBatch nothing(d); }
    EXPECT_FALSE(QFileInfo::exists(file));

    // Outside a batch every change is on disk at once, as before.
    d.setString(QStringLiteral("x"), "after");
    EXPECT_EQ(onDisk().value("after").toString(), QStringLiteral("x"));
}

TEST_F(UserDefaultsTest, RegistersFromAPropertyListFileAndPostsChanges)
{
    const QString plist = home.path() + "/defaults.plist";
    ASSERT_TRUE(PropertyList::toFile(QVariantMap{{"logLevel", 4}}, plist, PropertyList::Format::Xml));
    ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(plist));
    EXPECT_EQ(UserDefaults::standard().integerForKey("logLevel"), 4);
    Error error;
    EXPECT_FALSE(UserDefaults::standard().registerDefaultsFromFile(home.path() + "/missing.plist", &error));
    EXPECT_TRUE(error.isValid());

    int changes = 0;
    auto obs = NotificationCenter::defaultCenter().observe(UserDefaults::DidChangeNotification, nullptr,
                                                           [&](const Notification&) { ++changes; });
    UserDefaults::standard().setBool(true, "x");
    EXPECT_EQ(changes, 1);
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideAndSettingsStartEmpty)
{
    const QString file = UserDefaults::standard().filePath();
    UserDefaults::resetStandard();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bplist00 garbage");
    f.close();
    EXPECT_FALSE(UserDefaults::standard().hasKey("anything"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(QDir(home.configHome() + "/Quorvane").entryList({"Quorvane.plist.damaged-*"}).size(), 1);
}

TEST_F(UserDefaultsTest, DeeplyNestedSettingsFileIsMovedAsideAndSettingsStartEmpty)
{
    const QString file = UserDefaults::standard().filePath();
    const QString folder = QFileInfo(file).absolutePath();
    QDir().mkpath(folder);
    const std::pair<const char*, QByteArray> rows[] = {
        {"xml", test::nestedArraysXml(200000)},
        {"binary", test::nestedArraysBinary(100000)},
        {"xml behind a single-quoted attribute", test::nestedArraysBehindSingleQuotes(200000)},
    };
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        UserDefaults::resetStandard();
        for (const QString& old : QDir(folder).entryList({"Quorvane.plist.damaged-*"}))
            QFile::remove(folder + '/' + old);
        ASSERT_TRUE(writeFileAtomically(file, bytes));
        EXPECT_FALSE(UserDefaults::standard().hasKey("x"));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(QDir(folder).entryList({"Quorvane.plist.damaged-*"}).size(), 1);
    }
}

// A sound settings list larger than any the program writes (1 GB, but for a
// few bytes a hole of a sparse file): set aside unread, and the user told.
TEST_F(UserDefaultsTest, ASettingsFileLargerThanTheLimitIsMovedAsideUnread)
{
    const QString file = UserDefaults::standard().filePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    UserDefaults::resetStandard();
    const QByteArray sound = PropertyList::toData(QVariantMap{{"x", true}}, PropertyList::Format::Binary);
    ASSERT_TRUE(test::writeBinaryListWithGap(file, sound, qint64(1) << 30));
    takeDamagedFiles();
    EXPECT_FALSE(UserDefaults::standard().hasKey("x"));
    EXPECT_FALSE(QFile::exists(file));
    const QList<DamagedFile> told = takeDamagedFiles();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().path, file);
    EXPECT_TRUE(told.first().reason.contains("larger than any the program writes")) << told.first().reason.toStdString();
    EXPECT_GT(QFileInfo(told.first().keptAs).size(), qint64(1) << 30);
}

TEST_F(UserDefaultsTest, SettingsFileWithANulInAStringOrKeyIsMovedAsideAndSettingsStartEmpty)
{
    const QString file = UserDefaults::standard().filePath();
    const QString folder = QFileInfo(file).absolutePath();
    QDir().mkpath(folder);
    for (const auto& [name, bytes] : test::propertyListsWithNul()) {
        SCOPED_TRACE(name);
        UserDefaults::resetStandard();
        for (const QString& old : QDir(folder).entryList({"Quorvane.plist.damaged-*"}))
            QFile::remove(folder + '/' + old);
        ASSERT_TRUE(writeFileAtomically(file, bytes));
        EXPECT_FALSE(UserDefaults::standard().hasKey("x"));
        EXPECT_FALSE(QFile::exists(file));
        const QStringList aside = QDir(folder).entryList({"Quorvane.plist.damaged-*"});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder + '/' + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        // The settings work on: a write makes a new, sound file.
        UserDefaults::standard().setBool(true, "x");
        EXPECT_TRUE(PropertyList::fromFile(file).toMap().value("x").toBool());
    }
}
