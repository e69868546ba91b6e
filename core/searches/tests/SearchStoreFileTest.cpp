// The saved-search file: its layout, what loading repairs and drops, damaged
// files, and a save cut short by a killed process.
#include "SearchStoreTestSupport.h"

#include <platform/Clock.h>
#include <platform/KeyedArchiver.h>
#include <platform/PropertyList.h>

#include <QProcess>
#include <QFileInfo>

#include <plist/plist.h>

#include <cstdio>
#include <map>

using namespace searchstore;
using qv::PlistUid;

namespace {

// ------------------------------------------------------------ libplist view

struct PlistFree
{
    // `plist_t` is a bare `void*`, which is why the smart pointer needs this deleter. `plist_free`
    // on the root releases the whole tree, so nodes reached through it must not be used
    // afterwards.
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// A keyed archive keeps its objects in one flat `$objects` array and links them by UID, which is
// the index into that array. The returned node still belongs to the tree. For a node that is not a
// UID, `uid` stays 0 and the result is element 0, the archive's `$null`.
plist_t objectAt(plist_t objects, plist_t uidNode)
{
    uint64_t uid = 0;
    plist_get_uid_val(uidNode, &uid);
    return plist_array_get_item(objects, uint32_t(uid));
}

// libplist hands out an allocated copy of the text, so it is freed here once the `std::string` has
// its own. A missing node or one that is not a string leaves `text` null and gives "", so callers
// can't tell those from an empty string.
std::string stringOf(plist_t node)
{
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string out = text ? text : "";
    free(text);
    return out;
}

// Takes two hops: the object's `$class` is a UID that leads to a class description in `$objects`,
// and that description holds the `$classname` text.
std::string classNameOf(plist_t objects, plist_t object)
{
    return stringOf(plist_dict_get_item(objectAt(objects, plist_dict_get_item(object, "$class")), "$classname"));
}

// An NSDictionary object of the archive: key text -> value node (UIDs).
std::map<std::string, plist_t> dictionaryOf(plist_t objects, plist_t object)
{
    std::map<std::string, plist_t> out;
    plist_t keys = plist_dict_get_item(object, "NS.keys");
    plist_t values = plist_dict_get_item(object, "NS.objects");
    // `NS.keys` and `NS.objects` are parallel arrays, so one index pairs a key with its value.
    // Keys are resolved to text here, but values stay unresolved UIDs and callers must pass them
    // through `objectAt` before reading them. The map points into the parsed tree and must not
    // outlive it.
    for (uint32_t i = 0; i < plist_array_get_size(keys); ++i)
        out[stringOf(objectAt(objects, plist_array_get_item(keys, i)))] = plist_array_get_item(values, i);
    return out;
}

// ------------------------------------------------------- hand-built archive

// A keyed archive written object by object, as an older version wrote it:
// one entry "OLD-1" whose search has a plain "RZCSearchFilter", the given
// minimum price (a text, or nothing) and the given unread count.
QByteArray handBuiltArchive(const QVariant& minPrice, qint64 unread, const QDateTime& timestamp)
{
    // The numbers given to `uid` are positions in the `objects` list below. Inserting or removing
    // an element there shifts the later ones, and the references to them must be renumbered.
    const auto uid = [](quint64 n) { return QVariant::fromValue(PlistUid{n}); };
    const auto classOf = [](const char* name) {
        return QVariantMap{{"$classname", QString::fromLatin1(name)},
                           {"$classes", QVariantList{QString::fromLatin1(name), QStringLiteral("NSObject")}}};
    };
    // This becomes element 6 of `objects`. Texts and nested objects are referenced by UID, while
    // the plain numbers `resultOrder` and `siteID` sit inline, as a keyed archive stores
    // primitives.
    QVariantMap search{{"$class", uid(10)},
                       {"title", uid(7)},
                       {"searchRequestID", uid(2)},
                       {"query", uid(12)},
                       {"searchFilter", uid(8)},
                       {"resultOrder", 1},
                       {"siteID", 77}};
    // An invalid `minPrice` leaves the key out of the search altogether. Slot 14 is still filled
    // with an unused text below, so elements 15 to 18 keep their positions.
    if (minPrice.isValid())
        search.insert("minPrice", uid(14));
    // Order is the addressing scheme here. For example, the entry at 3 pairs key 13 ("unread")
    // with value 16, the count, and key 15 ("timestamp") with value 17, the date. `NS.time` counts
    // seconds from the start of 2001 UTC, hence the subtraction from Unix seconds; dividing by
    // 1000.0 keeps the milliseconds, which a test comparing timestamps exactly relies on.
    const QVariantList objects{
        QStringLiteral("$null"),
        // 1: the root dictionary
        QVariantMap{{"NS.keys", QVariantList{uid(2)}}, {"NS.objects", QVariantList{uid(3)}}, {"$class", uid(9)}},
        QStringLiteral("OLD-1"),
        // 3: the entry
        QVariantMap{{"NS.keys", QVariantList{uid(4), uid(5), uid(13), uid(15)}},
                    {"NS.objects", QVariantList{uid(6), uid(2), uid(16), uid(17)}},
                    {"$class", uid(9)}},
        QStringLiteral("searchreq"),
        QStringLiteral("uid"),
        search,
        QStringLiteral("Old lamps"),
        // 8: a plain filter with free shipping only
        QVariantMap{{"$class", uid(11)}, {"freeShippingOnly", true}, {"excludeSellers", 0}},
        classOf("NSDictionary"),
        classOf("RZCSearchRequest"),
        classOf("RZCSearchFilter"),
        QStringLiteral("old lamp"),
        QStringLiteral("unread"),
        minPrice.isValid() ? minPrice : QVariant(QStringLiteral("unused")),
        QStringLiteral("timestamp"),
        unread,
        // 17: the entry's date
        QVariantMap{{"NS.time", double(timestamp.toMSecsSinceEpoch()) / 1000.0 - 978307200.0},
                    {"$class", uid(18)}},
        classOf("NSDate"),
    };
    // Reading starts at `$top`, whose `root` points at element 1, the dictionary of entries.
    const QVariantMap archive{{"$archiver", QStringLiteral("NSKeyedArchiver")},
                              {"$version", 100000},
                              {"$top", QVariantMap{{"root", uid(1)}}},
                              {"$objects", objects}};
    return qv::PropertyList::toData(archive, qv::PropertyList::Format::Binary);
}

// Adds ways to plant file contents without going through a store's save: raw bytes for damaged or
// hand-built files, and an entry dictionary for entries with chosen ages.
class SearchStoreFileTest : public SearchStoreTest
{
protected:
    // `WriteOnly` truncates, so earlier contents are gone. The file is flushed and closed when `f`
    // goes out of scope, before a test goes on to load it. A failed `ASSERT` leaves just this
    // helper; the calling test records the failure but runs on.
    void write(const QByteArray& bytes) const
    {
        QFile f(filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void writeEntries(const QVariantMap& entries) const
    {
        ASSERT_TRUE(qv::KeyedArchiver::archiveRootObjectToFile(entries, filePath()));
    }
    QStringList damagedCopies() const
    {
        return QDir(folder).entryList({QStringLiteral("SavedSearchDict.data.damaged-*")}, QDir::Files);
    }
};

TEST_F(SearchStoreFileTest, AWrittenFileReadsBackWithTheArchiveLayout)
{
    RZCSearchRequestPtr lamps = added("LAMPS", "Lamps");
    lamps->setUnreadCount(4);
    lamps->conditionFilter()->setEnabled(RZCConditionFilter::IsUsed, true);
    added("MUGS", "Mugs");
    // Removing a search does not erase its entry. A tombstone stays under the same ID, which is
    // why two entries are expected on disk below but one live search after loading.
    store->removeSearchRequest(store->searchRequestForSearchRequestID("MUGS"));
    ASSERT_TRUE(store->saveSearchRequestsToTheFilesystem());

    // The layout is checked on the raw plist nodes, since unarchiving would give back finished
    // objects and hide the class names and UIDs.
    const QByteArray data = fileBytes();
    plist_t parsed = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &parsed);
    ASSERT_TRUE(parsed);
    // From here `root` owns the tree and `parsed` is a plain alias. The nodes fetched below are
    // borrowed from it and stay valid until the test ends.
    PlistPtr root(parsed);
    EXPECT_EQ(stringOf(plist_dict_get_item(parsed, "$archiver")), "NSKeyedArchiver");
    plist_t objects = plist_dict_get_item(parsed, "$objects");
    plist_t top = objectAt(objects, plist_dict_get_item(plist_dict_get_item(parsed, "$top"), "root"));
    const auto entries = dictionaryOf(objects, top);
    ASSERT_EQ(entries.size(), 2u);

    const auto live = dictionaryOf(objects, objectAt(objects, entries.at("LAMPS")));
    for (const char* key : {"searchreq", "timestamp", "uid", "unread"})
        EXPECT_TRUE(live.count(key)) << key;
    EXPECT_FALSE(live.count("deld"));
    uint64_t unread = 0;
    // A dictionary's values are object references, even for numbers, so the count has to be looked
    // up in `$objects` before it can be read as an integer.
    plist_get_uint_val(objectAt(objects, live.at("unread")), &unread);
    EXPECT_EQ(unread, 4u);
    EXPECT_EQ(classNameOf(objects, objectAt(objects, live.at("timestamp"))), "NSDate");
    plist_t search = objectAt(objects, live.at("searchreq"));
    EXPECT_EQ(classNameOf(objects, search), "RZCSearchRequest");
    EXPECT_EQ(classNameOf(objects, objectAt(objects, plist_dict_get_item(search, "searchFilter"))),
              "RZCAdvancedSearchFilter");
    EXPECT_EQ(classNameOf(objects, objectAt(objects, plist_dict_get_item(search, "conditionFilter"))),
              "RZCConditionFilter");

    const auto tombstone = dictionaryOf(objects, objectAt(objects, entries.at("MUGS")));
    EXPECT_TRUE(tombstone.count("deld"));
    EXPECT_FALSE(tombstone.count("searchreq"));
    uint8_t deleted = 0;
    plist_get_bool_val(objectAt(objects, tombstone.at("deld")), &deleted);
    EXPECT_TRUE(deleted);

    // A second store on the same folder proves that the state comes from the file and not from
    // memory. The tombstone must survive the trip too: it stays in the dictionary but is not
    // counted among the searches.
    const RZCSearchRequestManagerPtr again = makeStore();
    again->loadSearchRequestsFromTheFilesystem();
    ASSERT_EQ(again->unsortedSearchRequests().size(), 1);
    const RZCSearchRequestPtr back = again->searchRequestForSearchRequestID("LAMPS");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), "Lamps");
    EXPECT_EQ(back->unreadCount(), 4u);
    EXPECT_TRUE(back->conditionFilter()->isUsed());
    EXPECT_TRUE(again->searchRequestDictionary().value("MUGS").toMap().value("deld").toBool());
    EXPECT_FALSE(again->existsAndIsNotDeletedForSearchRequestID("MUGS"));
}

TEST_F(SearchStoreFileTest, AnOlderFileReadsWithAnAdvancedFilterItsUnreadCountAndAPriceNumber)
{
    const QDateTime written = qv::now().addDays(-30);
    write(handBuiltArchive(QStringLiteral("12.50"), 7, written));
    store->loadSearchRequestsFromTheFilesystem();

    const RZCSearchRequestPtr search = store->searchRequestForSearchRequestID("OLD-1");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->title(), "Old lamps");
    // The archive names the plain `RZCSearchFilter`, so a successful cast shows that loading put
    // an advanced filter in its place. The free shipping check that follows shows that the old
    // filter's setting was carried over.
    EXPECT_TRUE(std::dynamic_pointer_cast<RZCAdvancedSearchFilter>(search->searchFilter()));
    EXPECT_TRUE(search->searchFilter()->freeShippingOnly());
    EXPECT_EQ(search->unreadCount(), 7u);
    EXPECT_EQ(search->minPrice(), QVariant(12.5));
    // The repair is a change of its own: timed now, written at once.
    EXPECT_EQ(timeOf(entry("OLD-1")), qv::now());
    // The file is unarchived directly, with no save and no clock advance since the load. Loading
    // it through another store could repair it again and hide a repair that was not written.
    const QVariantMap onDisk = qv::KeyedUnarchiver::unarchiveObjectWithFile(filePath()).toMap();
    const auto reread = qv::objectCast<RZCSearchRequest>(onDisk.value("OLD-1").toMap().value("searchreq"));
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->archivedPriceTexts().isEmpty());
    EXPECT_EQ(reread->minPrice(), QVariant(12.5));

    // Saving writes the count the search has now.
    search->setUnreadCount(9);
    // The entry was loaded with an unread count of 7, so finding 9 on disk shows that saving takes
    // the number from the search object and not from the entry as it was read.
    ASSERT_TRUE(store->saveSearchRequestsToTheFilesystem());
    EXPECT_EQ(qv::KeyedUnarchiver::unarchiveObjectWithFile(filePath()).toMap().value("OLD-1").toMap().value(
                  "unread"),
              QVariant(qint64(9)));
}

TEST_F(SearchStoreFileTest, PriceTextsAreReadInTheUsersLocale)
{
    // An invalid `expected` stands for a text that can't be read as a number, which must leave the
    // search without a minimum price.
    struct Row
    {
        QLocale locale;
        const char* text;
        QVariant expected;
    };
    // The same character changes its role with the locale: the comma groups thousands in the US
    // text "1,250.00", giving 1250.0, but marks the decimals in the German "12,50", giving 12.5. A
    // negative price is kept as it is.
    const Row rows[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "12.50", 12.5},
        {QLocale(QLocale::English, QLocale::UnitedStates), "1,250.00", 1250.0},
        {QLocale(QLocale::German, QLocale::Germany), "12,50", 12.5},
        {QLocale(QLocale::English, QLocale::UnitedStates), "-3.00", -3.0},
        {QLocale(QLocale::English, QLocale::UnitedStates), "twelve", QVariant()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The default locale is process-wide and must be in place before the load, which is when
        // the text is turned into a number.
        QLocale::setDefault(row.locale);
        write(handBuiltArchive(QString::fromLatin1(row.text), 0, qv::now()));
        const RZCSearchRequestManagerPtr loaded = makeStore();
        loaded->loadSearchRequestsFromTheFilesystem();
        const RZCSearchRequestPtr search = loaded->searchRequestForSearchRequestID("OLD-1");
        ASSERT_TRUE(search);
        EXPECT_EQ(search->minPrice(), row.expected);
    }
}

TEST_F(SearchStoreFileTest, ANumberPriceIsNoRepairAndLeavesTheFileAlone)
{
    const QDateTime written = qv::now().addDays(-30);
    // The price is a number this time, but the filter is still the plain class. The unchanged
    // timestamp and bytes therefore also show that upgrading the filter on reading does not by
    // itself count as a repair.
    write(handBuiltArchive(12.5, 0, written));
    const QByteArray before = fileBytes();
    store->loadSearchRequestsFromTheFilesystem();
    EXPECT_EQ(timeOf(entry("OLD-1")), written);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SearchStoreFileTest, TombstonesExpireAfterTheirAge)
{
    struct Row
    {
        qint64 age;
        bool kept;
    };
    // The first two ages lie one second either side of 3634200 seconds: at 3634201 the tombstone
    // is dropped, at 3634199 it is kept. The exact limit itself is not covered.
    for (const Row row : {Row{3634201, false}, Row{3634199, true}, Row{60, true}}) {
        SCOPED_TRACE(row.age);
        // `LIVE` is 90 days old, or 7776000 seconds, well past the age at which `GONE` is dropped.
        // It must still survive, because expiry applies to tombstones and not to searches.
        writeEntries({{"GONE", QVariantMap{{"uid", "GONE"}, {"deld", true},
                                           {"timestamp", qv::now().addSecs(-row.age)}}},
                      {"LIVE", QVariantMap{{"uid", "LIVE"},
                                           {"timestamp", qv::now().addDays(-90)},
                                           {"searchreq", qv::objectVariant(RZCSearchRequest::searchRequest())}}}});
        const QByteArray before = fileBytes();
        const RZCSearchRequestManagerPtr loaded = makeStore();
        loaded->loadSearchRequestsFromTheFilesystem();
        EXPECT_EQ(loaded->searchRequestDictionary().contains("GONE"), row.kept);
        EXPECT_TRUE(loaded->existsAndIsNotDeletedForSearchRequestID("LIVE"));
        // Nothing calls save or advances the clock after the load, so an expired tombstone missing
        // here was removed from the file by loading itself.
        const QVariantMap onDisk = qv::KeyedUnarchiver::unarchiveObjectWithFile(filePath()).toMap();
        EXPECT_EQ(onDisk.contains("GONE"), row.kept);
        // Nothing to drop or repair: the file stays as it was.
        EXPECT_EQ(fileBytes() == before, row.kept);
    }
}

TEST_F(SearchStoreFileTest, AMissingFileGivesAnEmptyStore)
{
    // A missing file is a normal first start, not damage: loading neither creates a file nor
    // leaves a damaged copy.
    store->loadSearchRequestsFromTheFilesystem();
    EXPECT_TRUE(store->searchRequestDictionary().isEmpty());
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_TRUE(damagedCopies().isEmpty());
}

TEST_F(SearchStoreFileTest, AFileThatCannotBeReadIsMovedAsideAndKept)
{
    // Three different ways to fail: bytes that are no property list, a real archive cut to its
    // first 60 bytes, and an intact archive whose root is a text where a dictionary is expected.
    const std::pair<const char*, QByteArray> rows[] = {
        {"bytes", QByteArray("not an archive at all")},
        {"cut short", qv::KeyedArchiver::archivedDataWithRootObject(QVariantMap{{"A", QVariantMap{{"uid", "A"}}}})
                          .left(60)},
        {"no dictionary", qv::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("a text"))},
    };
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        // Copies set aside by the previous row are cleared first, or the count of exactly one
        // below would fail from the second row on.
        for (const QString& old : damagedCopies())
            QFile::remove(QDir(folder).filePath(old));
        write(bytes);
        const RZCSearchRequestManagerPtr loaded = makeStore();
        const std::string log = loggedBy([&] { loaded->loadSearchRequestsFromTheFilesystem(); });
        EXPECT_NE(log.find("could not be read"), std::string::npos) << log;
        EXPECT_TRUE(loaded->searchRequestDictionary().isEmpty());
        // The file must be gone from its normal path, so it was moved and not copied. The bytes
        // compared below must match what was planted, which keeps the contents available for
        // recovery.
        EXPECT_FALSE(QFile::exists(filePath()));
        const QStringList aside = damagedCopies();
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QDir(folder).filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);

        // A later save writes a new file and leaves the damaged one alone.
        ASSERT_TRUE(loaded->addSearchRequestWithUID("NEW"));
        // Adding a search schedules a delayed save; moving the test clock on by a second lets it
        // run.
        clock.advance(1);
        EXPECT_TRUE(QFile::exists(filePath()));
        EXPECT_EQ(damagedCopies(), aside);
    }
}

TEST_F(SearchStoreFileTest, AFailedWriteIsLoggedAndChangesNothingElse)
{
    // A folder where the file should be: no rename can replace it, not even
    // as root.
    ASSERT_TRUE(QDir().mkpath(filePath() + "/inside"));
    // Failure is reported twice, by the return value and in the log. The search added just before
    // stays in memory, so a later save could still write it.
    const std::string log = loggedBy([&] {
        added("B", "Bananas");
        EXPECT_FALSE(store->saveSearchRequestsToTheFilesystem());
    });
    EXPECT_NE(log.find("couldn't save search requests!"), std::string::npos) << log;
    EXPECT_TRUE(QFileInfo(filePath() + "/inside").isDir());
    EXPECT_TRUE(store->existsAndIsNotDeletedForSearchRequestID("B"));
}

// ------------------------------------------------ a save cut short by a kill

const char* const kChildFolderVariable = "QV_SEARCH_STORE_WRITER_FOLDER";

// Run by SearchStoreFileTest.AKilledSaveLeavesTheOldFileReadable in a child
// process of its own: saves 1,000 searches over and over until killed.
TEST(SearchStoreWriterChild, SavesUntilKilled)
{
    const QString folder = qEnvironmentVariable(kChildFolderVariable);
    // In an ordinary run the variable is not set and the test skips itself. Without this check it
    // would enter the endless loop below and the test run would hang.
    if (folder.isEmpty())
        GTEST_SKIP() << "only run as the writer of the kill test";
    auto store = std::make_shared<RZCSearchRequestManager>();
    store->setDocumentsDirectory(folder);
    QVariantMap entries;
    for (int i = 0; i < 1000; ++i) {
        auto search = RZCSearchRequest::searchRequest();
        search->setTitle(QStringLiteral("Search %1 ").arg(i).repeated(20));
        const QString id = QStringLiteral("NEW-%1").arg(i);
        search->setSearchRequestID(id);
        // Entries are built by hand and handed over in one go, without loading what the folder
        // already holds. A file written by this process therefore has 1,000 searches and no `OLD`,
        // which is how the parent tells the two files apart.
        entries.insert(id, QVariantMap{{"uid", id}, {"timestamp", qv::now()}, {"searchreq", qv::objectVariant(search)}});
    }
    store->setSearchRequestDictionary(entries);
    // The loop has no exit; the parent ends it by killing the process. The line is printed after
    // the save returns, so "saved 2" means two calls have finished. Output to a pipe is buffered
    // in blocks, and without the flush the parent would wait for a line that had not been sent.
    for (qint64 n = 1;; ++n) {
        store->saveSearchRequestsToTheFilesystem();
        printf("saved %lld\n", static_cast<long long>(n));
        fflush(stdout);
    }
}

TEST_F(SearchStoreFileTest, AKilledSaveLeavesTheOldFileReadable)
{
    added("OLD", "Old search");
    // Lets the delayed save write the file with the single search `OLD`, which has to exist before
    // the child starts.
    clock.advance(1);
    ASSERT_TRUE(QFile::exists(filePath()));

    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolderVariable), folder);
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    // The child is this same test program, with a filter that runs just the writer test. The
    // folder reaches it through the environment.
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SearchStoreWriterChild.SavesUntilKilled")});
    ASSERT_TRUE(writer.waitForStarted(10000));
    // Killed in the middle of a later save, after a few whole ones.
    QByteArray out;
    // Output can arrive in pieces, so it is collected until the whole line is there; the newline
    // keeps "saved 20" from matching. The loop also ends when the child exits or stays silent for
    // 20 seconds, and the assertion after it then prints what was received.
    while (!out.contains("saved 2\n") && writer.state() == QProcess::Running)
        if (writer.waitForReadyRead(20000))
            out += writer.readAllStandardOutput();
        else
            break;
    ASSERT_TRUE(out.contains("saved 2\n")) << out.toStdString();
    writer.kill();
    // The child must be gone before the file is loaded, or it could still be replacing it during
    // the checks.
    ASSERT_TRUE(writer.waitForFinished(10000));

    const RZCSearchRequestManagerPtr loaded = makeStore();
    loaded->loadSearchRequestsFromTheFilesystem();
    EXPECT_TRUE(damagedCopies().isEmpty());
    // The old file or a whole new one, never a part.
    const qsizetype count = loaded->unsortedSearchRequests().size();
    EXPECT_TRUE(count == 1000 || (count == 1 && loaded->searchRequestForSearchRequestID("OLD"))) << count;
}

} // namespace

namespace {

QDateTime modificationOf(const QString& path)
{
    // `QFileInfo` caches what it reads, so a new one is made on each call to see the current time.
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// The file's time put an hour back, so a rewrite shows whatever the
// file system's time resolution.
void ageFile(const QString& path)
{
    // Setting the time needs an open file, and `ReadWrite` opens it without truncating, where
    // `WriteOnly` would empty it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
}

} // namespace

TEST_F(SearchStoreFileTest, AHundredSearchesAddedAreWrittenOnceWithinASecond)
{
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(added(QStringLiteral("BURST-%1").arg(i), QStringLiteral("Search %1").arg(i)), nullptr);
    // Each addition announced itself; none wrote yet.
    EXPECT_EQ(store->fileWrites(), 0);
    EXPECT_FALSE(QFileInfo::exists(filePath()));
    // Together the two steps bracket the one-second delay: still no write at 0.9 seconds, exactly
    // one at 1.1.
    clock.advance(0.9);
    EXPECT_EQ(store->fileWrites(), 0);
    clock.advance(0.2);
    EXPECT_EQ(store->fileWrites(), 1);

    // One write must hold the whole burst, not just the search that started the timer.
    const RZCSearchRequestManagerPtr reread = makeStore();
    reread->loadSearchRequestsFromTheFilesystem();
    EXPECT_EQ(reread->unsortedSearchRequests().size(), 100);

    // A later change is written by the next coalesced save; a save point
    // writes a pending change at once and leaves nothing for the timer.
    ASSERT_NE(added(QStringLiteral("LATE"), QStringLiteral("Late search")), nullptr);
    EXPECT_TRUE(store->saveSearchRequestsToTheFilesystem());
    EXPECT_EQ(store->fileWrites(), 2);
    // Runs past the moment when the save scheduled by `LATE` would be due. The count stays at 2
    // because the explicit save already wrote that change.
    clock.advance(2);
    EXPECT_EQ(store->fileWrites(), 2);
}

TEST_F(SearchStoreFileTest, AStoreOnlyReadIsNotWrittenBack)
{
    ASSERT_NE(added(QStringLiteral("KEEP-1"), QStringLiteral("Lamps")), nullptr);
    ASSERT_TRUE(store->saveSearchRequestsToTheFilesystem());
    store.reset();
    ageFile(filePath());
    const QDateTime before = modificationOf(filePath());
    const QByteArray bytes = fileBytes();

    const RZCSearchRequestManagerPtr reread = makeStore();
    reread->loadSearchRequestsFromTheFilesystem();
    // Success here means that the file matches the store, not that something was written: the call
    // returns true while `fileWrites` stays 0. The delayed save requested next has to be skipped
    // in the same way.
    EXPECT_TRUE(reread->saveSearchRequestsToTheFilesystem());
    reread->saveSearchRequestsSoon();
    clock.advance(2);
    EXPECT_EQ(reread->fileWrites(), 0);
    EXPECT_EQ(modificationOf(filePath()), before);

    // Changed by someone else since it was read: the save writes.
    write(QByteArray("not an archive"));
    EXPECT_TRUE(reread->saveSearchRequestsToTheFilesystem());
    EXPECT_EQ(reread->fileWrites(), 1);
    EXPECT_EQ(fileBytes(), bytes);
}
