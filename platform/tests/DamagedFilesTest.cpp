// A file that cannot be read is kept aside, said in the log at any level,
// and remembered until the user has been told, once.
#include <platform/DamagedFiles.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/PropertyListSamples.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qv;

using DamagedFilesTest = qv::test::HomeTest;

TEST_F(DamagedFilesTest, AFileSetAsideIsLoggedKeptAndToldOnce)
{
    const QString path = home.path() + QStringLiteral("/SavedFavorites.data");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an archive");
    file.close();
    int posted = 0;
    const auto observer = NotificationCenter::defaultCenter().observe(DamagedFileSetAsideNotification, nullptr,
                                                                      [&](const Notification&) { ++posted; });

    ::testing::internal::CaptureStderr();
    const QString keptAs = setDamagedFileAside(path, QStringLiteral("cut short"));
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(QFile::exists(keptAs));
    EXPECT_TRUE(QFileInfo(keptAs).fileName().startsWith(QStringLiteral("SavedFavorites.data.damaged-")));
    // Whatever the log level: nothing else says why the program started empty.
    EXPECT_NE(log.find(path.toStdString() + " could not be read (cut short)"), std::string::npos) << log;
    EXPECT_NE(log.find("kept as " + keptAs.toStdString()), std::string::npos) << log;
    EXPECT_EQ(posted, 1);

    const QList<DamagedFile> told = takeDamagedFiles();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().path, path);
    EXPECT_EQ(told.first().keptAs, keptAs);
    EXPECT_EQ(told.first().reason, QStringLiteral("cut short"));
    EXPECT_TRUE(takeDamagedFiles().isEmpty()) << "each file is told once";
}

TEST_F(DamagedFilesTest, ADeeplyNestedSettingsFileIsAmongTheFilesToTell)
{
    const QString settings = UserDefaults::standard().filePath();
    UserDefaults::resetStandard();
    QDir().mkpath(QFileInfo(settings).absolutePath());
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::nestedArraysBinary(100000));
    file.close();
    takeDamagedFiles();

    EXPECT_FALSE(UserDefaults::standard().hasKey(QStringLiteral("x")));
    const QList<DamagedFile> told = takeDamagedFiles();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().path, settings);
    EXPECT_TRUE(QFile::exists(told.first().keptAs));
    EXPECT_TRUE(told.first().reason.contains(QStringLiteral("levels deep"))) << told.first().reason.toStdString();
}
