// The end-time cache and its file "ItemEndTimeCache.data".
#include <core/items/RZCItemEndTimeCache.h>

#include <platform/Assert.h>
#include <platform/KeyedArchiver.h>
#include <testing/PropertyListSamples.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <thread>

namespace {

// The 250 milliseconds make the round trip fail if dates are cut to whole seconds, and UTC keeps
// the machine's time zone out of the comparisons.
const QDateTime kChristmas(QDate(2025, 12, 24), QTime(18, 30, 15, 250), Qt::UTC);
const QDateTime kNewYear(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

// The tests share one folder and treat each new cache from loadedCache as a restart: whatever it
// knows must have come from the file. Raw bytes go in through writeFile, and asideFiles shows
// whether a load put the file away as damaged.
class EndTimeCacheTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        folder = home.dataHome() + QStringLiteral("/Quorvane");
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // A cache on the folder, loaded.
    std::unique_ptr<RZCItemEndTimeCache> loadedCache() const
    {
        auto cache = std::make_unique<RZCItemEndTimeCache>();
        // The folder has to be set before loading; loadEndTimes asserts without it.
        cache->setDocumentsDirectory(folder);
        cache->loadEndTimes();
        return cache;
    }
    QString filePath() const { return folder + QStringLiteral("/ItemEndTimeCache.data"); }
    void writeFile(const QByteArray& bytes) const
    {
        // Opening for writing empties an existing file, and the QFile closes on return, so the
        // next load sees exactly these bytes.
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList asideFiles() const
    {
        // Matches by prefix, so the tests don't depend on what follows "damaged-" in the name.
        return QDir(folder).entryList({QStringLiteral("ItemEndTimeCache.data.damaged-*")}, QDir::Files);
    }

    QString folder;
};

} // namespace

TEST_F(EndTimeCacheTest, RoundTripSurvivesARestartAsAKeyedArchiveOfIDsToDates)
{
    {
        auto cache = loadedCache(); // no file yet
        EXPECT_TRUE(cache->endTimes().isEmpty());
        EXPECT_EQ(cache->endTimesFilepath(), filePath());
        // The first cache lives only in this block. It is gone before the restarted one loads,
        // which leaves the file as the only link between them.
        cache->setEndTime(kChristmas, QStringLiteral("123"));
        cache->setEndTime(kNewYear, QStringLiteral("456"));
        cache->setEndTime(kNewYear, QStringLiteral("123")); // replaces
        EXPECT_TRUE(cache->saveEndTimes());
    }
    const auto restarted = loadedCache();
    EXPECT_EQ(restarted->endTimeForItemWithID(QStringLiteral("123")), kNewYear);
    EXPECT_EQ(restarted->endTimeForItemWithID(QStringLiteral("456")), kNewYear);
    // An unknown ID gives an invalid date, not an error.
    EXPECT_FALSE(restarted->endTimeForItemWithID(QStringLiteral("789")).isValid());
    // Three calls but two entries, because the second date for "123" took the place of the first.
    EXPECT_EQ(restarted->endTimes().size(), 2);

    // The file: a keyed archive whose root is the dictionary.
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    // Read without the cache class, so a mistake that its saving and loading share can't hide a
    // wrong file layout.
    const QVariant root = qv::KeyedUnarchiver::unarchiveObjectWithData(bytes);
    ASSERT_EQ(root.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(root.toMap().value(QStringLiteral("456")).toDateTime(), kNewYear);
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(EndTimeCacheTest, MissingDateOrIDChangesNothingAndLoadingReplacesEntries)
{
    auto cache = loadedCache();
    // Each call lacks one half of the pair and must be ignored without an assertion.
    cache->setEndTime(QDateTime(), QStringLiteral("1"));
    cache->setEndTime(kChristmas, QString());
    EXPECT_TRUE(cache->endTimes().isEmpty());

    cache->setEndTime(kChristmas, QStringLiteral("1"));
    ASSERT_TRUE(cache->saveEndTimes());
    cache->setEndTime(kNewYear, QStringLiteral("2")); // not saved
    // Loading into a cache in use drops what wasn't saved: "2" disappears and only "1" from the
    // file remains.
    cache->loadEndTimes();
    EXPECT_EQ(cache->endTimes().keys(), QStringList({"1"})) << "replaced, not merged";
}

TEST_F(EndTimeCacheTest, AnEmptyDictionaryGivesAnEmptyWritableCache)
{
    // A file with no entries must be told apart from a damaged one, though both give an empty
    // cache.
    ASSERT_TRUE(qv::KeyedArchiver::archiveRootObjectToFile(QVariantMap(), filePath()));
    auto cache = loadedCache();
    EXPECT_TRUE(cache->endTimes().isEmpty());
    EXPECT_TRUE(asideFiles().isEmpty()) << "an empty dictionary is a good file";
    cache->setEndTime(kChristmas, QStringLiteral("9"));
    ASSERT_TRUE(cache->saveEndTimes());
    EXPECT_EQ(loadedCache()->endTimeForItemWithID(QStringLiteral("9")), kChristmas);
}

TEST_F(EndTimeCacheTest, AnUnreadableFileIsKeptAsideAndTheCacheStartsEmpty)
{
    struct Row
    {
        const char* label;
        QByteArray bytes;
    };
    // The rows fail at different depths: no property list at all, a binary one without its
    // trailer, a sound archive with a list as root, and nesting that must be refused before
    // recursion uses up the stack.
    const Row rows[] = {
        {"not an archive", "this is not a property list"},
        {"cut short", qv::KeyedArchiver::archivedDataWithRootObject(QVariantMap{{"1", kChristmas}}).left(40)},
        {"no dictionary", qv::KeyedArchiver::archivedDataWithRootObject(QVariantList{kChristmas})},
        // Deep enough to overflow the stack inside the property-list library.
        {"200,000 nested XML arrays", qv::test::nestedArraysXml(200000)},
        {"100,000 nested binary arrays", qv::test::nestedArraysBinary(100000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Clears what the previous row left, so the count of one below belongs to this row.
        for (const QString& old : asideFiles())
            QFile::remove(folder + QLatin1Char('/') + old);
        writeFile(row.bytes);

        auto cache = loadedCache();
        EXPECT_TRUE(cache->endTimes().isEmpty());
        // The damaged file is moved, not copied, which frees the name for the next save.
        EXPECT_FALSE(QFile::exists(filePath()));
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), row.bytes) << "kept as it was";

        // Writable: the next save makes a good file.
        cache->setEndTime(kNewYear, QStringLiteral("5"));
        ASSERT_TRUE(cache->saveEndTimes());
        EXPECT_EQ(loadedCache()->endTimeForItemWithID(QStringLiteral("5")), kNewYear);
    }
}

TEST_F(EndTimeCacheTest, EntriesThatAreNotAnIDWithADateAreSkipped)
{
    // Only the first value is a date; the string and the number are dropped one by one, and the
    // file as a whole still counts as good.
    ASSERT_TRUE(qv::KeyedArchiver::archiveRootObjectToFile(
        QVariantMap{{"1", kChristmas}, {"2", QStringLiteral("tomorrow")}, {"3", 42}}, filePath()));
    const auto cache = loadedCache();
    EXPECT_EQ(cache->endTimes().keys(), QStringList({"1"}));
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(EndTimeCacheTest, AFailedWriteKeepsTheOldFileAndTheEntries)
{
    auto cache = loadedCache();
    cache->setEndTime(kChristmas, QStringLiteral("1"));
    ASSERT_TRUE(cache->saveEndTimes());
    cache->setEndTime(kNewYear, QStringLiteral("2"));
    // A file where the folder should be: no write can succeed, not even as root.
    QFile blocker(folder + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The same cache is pointed to a path that runs through a plain file; its two entries stay in
    // memory.
    cache->setDocumentsDirectory(folder + QStringLiteral("/blocker/folder"));
    // A failed write is reported by the return value, unlike the missing folder below, which
    // throws.
    EXPECT_FALSE(cache->saveEndTimes());
    EXPECT_EQ(cache->endTimes().size(), 2);
    // Reads the original folder, where the file still holds only the first save.
    EXPECT_EQ(loadedCache()->endTimes().keys(), QStringList({"1"}));
}

TEST_F(EndTimeCacheTest, ProgrammingErrors)
{
    RZCItemEndTimeCache cache;
    // Caught by hand because EXPECT_THROW checks the type but not the text; ADD_FAILURE covers the
    // case that nothing is thrown.
    try {
        cache.loadEndTimes();
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("documentsDirectory needed for loading or saving"));
    }
    EXPECT_THROW(cache.saveEndTimes(), qv::AssertionFailure);

    // With the folder set, a missing folder can't be the reason for the next assertion.
    cache.setDocumentsDirectory(folder);
    QString offMain;
    // The failure has to be caught inside the thread, since an exception leaving a std::thread
    // function ends the process. The text is read only after join, so it needs no lock.
    std::thread([&] {
        try {
            cache.endTimeForItemWithID(QStringLiteral("1"));
        } catch (const qv::AssertionFailure& failure) {
            offMain = failure.text();
        }
    }).join();
    EXPECT_EQ(offMain, QStringLiteral("Must be on main thread"));
}
