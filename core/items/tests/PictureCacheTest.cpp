// The picture cache on disk, its index, the item's pictures and the
// cleaning of the cache folder.
#include "PictureTestSupport.h"

#include <core/operations/RZCPreferencesManager.h>
#include <testing/TestClock.h>

#include <QUrl>
#include <sys/stat.h>

using namespace qv::test;

namespace {

// The two constants belong together: kDigest is the digest expected for kURL, written out so that
// a change in how URLs are hashed fails here. Cache files are named after it, so such a change
// would also stop pictures already on disk from being found.
const QString kURL = QStringLiteral("https://i.ebayimg.com/images/g/abc/s-l1600.jpg");
const QString kDigest = QStringLiteral("37f3d592cadc5442fd8971de5e964ffcf4ead066");

// Each number gives a different URL, and so a digest and a cache file of its own.
QString url(int n)
{
    return QStringLiteral("https://i.ebayimg.com/images/g/%1/s-l500.jpg").arg(n);
}

// The index keeps plain paths while the item hands out file URLs; this converts the one to the
// other for the comparisons.
QString fileURL(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

class PictureCacheTest : public PictureTest
{
};

} // namespace

TEST_F(PictureCacheTest, AFileIsNamedAfterTheDigestOfItsURL)
{
    EXPECT_EQ(RZCImage::digestForURL(kURL), kDigest);
    RZCImage image(kURL);
    EXPECT_EQ(image.urlDigest(), kDigest);
    // A picture without a URL has a null digest, not the digest of an empty string.
    EXPECT_TRUE(RZCImage().urlDigest().isNull());

    // The first two digits name the sub-folder and the other 38 the file, so 37f3d5... becomes
    // 37/f3d5... with .data at the end. digestFromImagePath puts the two parts together again.
    const QString path = index()->imageFilePathForImageURLDigest(kDigest);
    EXPECT_EQ(path, cacheFolder() + "/37/f3d592cadc5442fd8971de5e964ffcf4ead066.data");
    EXPECT_TRUE(QFileInfo(cacheFolder() + "/37").isDir()) << "the sub-folder is made on demand";
    EXPECT_EQ(RZCImagePathCache::digestFromImagePath(path), kDigest);

    // Only our digests name files.
    for (const QString& bad : {QString(), QStringLiteral("../../../etc/passwd"), kDigest.toUpper(), kDigest.left(39)}) {
        SCOPED_TRACE(bad.toStdString());
        // A null digest, text with path steps, upper-case digits and a digest one digit short each
        // give a null path, so such text never becomes part of a file name.
        EXPECT_TRUE(index()->imageFilePathForImageURLDigest(bad).isNull());
    }
}

TEST_F(PictureCacheTest, ACachedPictureAndItsFolderAreTheUsersAlone)
{
    // Whatever the session's umask lets through.
    const mode_t before = ::umask(0);
    // With a umask of 0 nothing is masked out, so the modes checked below must come from the index
    // itself. The umask belongs to the whole process, so it is put back before the ASSERT can
    // leave the test.
    const QString path = index()->writeImageDataToDisk("picture bytes", QStringLiteral("1"), 0, kURL, kDigest);
    ::umask(before);
    ASSERT_FALSE(path.isNull());
    // The mask drops the file type and keeps the permission bits. A failed stat gives -1, which
    // equals neither expected mode, so a missing file cannot pass.
    const auto modeOf = [](const QString& p) {
        struct stat st;
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700);
}

// An index past the end is cut to the list's length: 3 in an empty list inserts at 0, and 5 in a
// list of two inserts at 2. A path already listed keeps its old place, even when another index is
// asked for.
TEST_F(PictureCacheTest, RecordingAPathInsertsItAtItsIndexAndAlwaysTellsTheViews)
{
    const struct
    {
        const char* name;
        QStringList before;
        QString path;
        qsizetype index;
        QStringList after;
    } rows[] = {
        {"first path of the item", {}, "c", 3, {"c"}},
        {"index past the end appends", {"a", "b"}, "c", 5, {"a", "b", "c"}},
        {"index 0 inserts first", {"a", "b"}, "c", 0, {"c", "a", "b"}},
        {"index 1 inserts between", {"a", "b"}, "c", 1, {"a", "c", "b"}},
        {"a listed path changes nothing", {"a", "b"}, "a", 1, {"a", "b"}},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row uses an item ID of its own, so its list starts empty.
        const QString itemID = QString::number(++n);
        for (qsizetype i = 0; i < row.before.size(); ++i)
            index()->insertImageWithPath(row.before.at(i), i, QString(), itemID);
        // Notices reach the main thread some time after the insert. Those of the set-up must be
        // delivered before the recorder exists, or they would be counted with the one under test.
        drainMainThread(); // the notices of the set-up
        NotificationRecorder changed(kRZCImagePathCacheChangedNotification);
        index()->insertImageWithPath(row.path, row.index, QStringLiteral("unused"), itemID);
        EXPECT_EQ(index()->imagePathsForItemID(itemID), row.after);
        EXPECT_EQ(index()->firstImagePathForItemID(itemID), row.after.first());
        ASSERT_TRUE(waitFor([&] { return !changed.itemIDs.isEmpty(); }));
        // Exactly one notice comes for each insert, also in the row where the list stays the same.
        EXPECT_EQ(changed.itemIDs, QStringList{itemID});
        EXPECT_EQ(changed.objects.first(), index());
        EXPECT_TRUE(changed.allOnMainThread);
    }
    EXPECT_TRUE(index()->imagePathsForItemID("none").isEmpty());
    EXPECT_TRUE(index()->firstImagePathForItemID("none").isNull());
}

// The lookup does two things: it answers with the path, and on a hit it also inserts that path
// into the item's list at the given index.
TEST_F(PictureCacheTest, AnExistingFileIsFoundAndRecordedOnlyOnAHit)
{
    NotificationRecorder changed(kRZCImagePathCacheChangedNotification);
    const QString digest = RZCImage::digestForURL(url(1));
    EXPECT_TRUE(index()->pathToExistingImageForDigest(digest, "1", 0).isNull());
    EXPECT_TRUE(index()->pathToExistingImageForDigest(QString(), "1", 0).isNull());
    EXPECT_TRUE(index()->imagePathsForItemID("1").isEmpty()) << "a miss records nothing";

    // Two items that show the same picture share its file, each at its own place.
    const QString shared = cacheURL(url(1));
    index()->insertImageWithPath("/other.data", 0, QString(), "2");
    // The hit for item 2 asks for index 0, so the shared file goes in front of the path already
    // listed.
    EXPECT_EQ(index()->pathToExistingImageForDigest(digest, "1", 0), shared);
    EXPECT_EQ(index()->pathToExistingImageForDigest(digest, "2", 0), shared);
    EXPECT_EQ(index()->imagePathsForItemID("1"), QStringList{shared});
    EXPECT_EQ(index()->imagePathsForItemID("2"), QStringList({shared, "/other.data"}));

    // The three notices are the direct insert for item 2 and the hits for items 1 and 2, in the
    // order of the calls.
    ASSERT_TRUE(waitFor([&] { return changed.itemIDs.size() == 3; }));
    EXPECT_EQ(changed.itemIDs, QStringList({"2", "1", "2"})) << "no notice for the misses";
}

TEST_F(PictureCacheTest, TheItemsPicturesLinkToCachedFilesInTheirOrder)
{
    const auto item = makeItem("42");
    int imagesChanged = 0;
    QObject::connect(item.get(), &RZCItem::imagesChanged, [&] { ++imagesChanged; });
    EXPECT_TRUE(item->dealImageURLString().isNull());
    EXPECT_TRUE(item->firstImageUrl().isNull());
    EXPECT_TRUE(item->allImageUrls().isEmpty());

    // The file is cached before its picture is added, because adding a picture is what looks for a
    // file. The second URL has none, so its picture stays without a path.
    const QString first = cacheURL(url(1));
    item->addImageObjectWithURLString(url(1), true);
    item->addImageObjectWithURLString(url(2), false);
    ASSERT_EQ(item->images().size(), 2);
    // One signal for each picture added.
    EXPECT_EQ(imagesChanged, 2);
    const RZCImagePtr cached = item->images().at(0);
    const RZCImagePtr missing = item->images().at(1);
    EXPECT_EQ(cached->path(), first);
    EXPECT_TRUE(cached->fromEBayPictureDetails());
    EXPECT_FALSE(cached->shouldBeDownloaded());
    EXPECT_TRUE(missing->path().isEmpty());
    EXPECT_FALSE(missing->fromEBayPictureDetails());
    EXPECT_TRUE(missing->shouldBeDownloaded());

    EXPECT_TRUE(item->hasImageWithURL(url(2)));
    EXPECT_FALSE(item->hasImageWithURL(url(3)));
    // The deal picture is the last in the list, so its URL changes when a new one is added at the
    // end.
    EXPECT_EQ(item->dealImageURLString(), url(2));
    item->setDealImageURLString(url(1));
    item->setDealImageURLString(QString());
    EXPECT_EQ(item->images().size(), 2) << "a known URL or none adds nothing";
    item->setDealImageURLString(url(3));
    ASSERT_EQ(item->images().size(), 3);
    EXPECT_EQ(item->dealImageURLString(), url(3));
    // A picture added as the deal picture carries the same mark as one added with true.
    EXPECT_TRUE(item->images().last()->fromEBayPictureDetails());

    // What the views read goes through the index, in picture order.
    EXPECT_EQ(item->firstImageUrl(), fileURL(first));
    // The item has three pictures, but only the first has a file in the index, so only one URL
    // comes back.
    EXPECT_EQ(item->allImageUrls(), QStringList{fileURL(first)});
    EXPECT_EQ(item->allImageUrlsWithoutTheFirst(), QStringList{fileURL(first)}) << "a single picture stays";
    // Only the index is changed here, not the item's pictures, and the item's URLs follow at once.
    index()->insertImageWithPath("/cache/second.data", 1, QString(), "42");
    EXPECT_EQ(item->allImageUrls(), QStringList({fileURL(first), fileURL("/cache/second.data")}));
    // With two paths the first is now dropped; the single one above was kept so that the list
    // would not be empty.
    EXPECT_EQ(item->allImageUrlsWithoutTheFirst(), QStringList{fileURL("/cache/second.data")});
    // Reading through the Qt property checks its name too, which a direct call to the getter would
    // not.
    EXPECT_EQ(item->property("firstImageUrl").toString(), fileURL(first)) << "read by name";
}

TEST_F(PictureCacheTest, ANewURLRelinksThePictureTheSameURLKeepsIt)
{
    const auto item = makeItem("7");
    item->addImageObjectWithURLString(url(1), true);
    const RZCImagePtr image = item->images().first();
    // This path is in no cache and url(1) has no cached file. If setting the same URL looked for a
    // file again, the path would be lost, so the check below proves that nothing was looked up.
    image->setPath("/kept.data");
    const QString digest = image->urlDigest();
    image->setUrl(url(1), item.get());
    EXPECT_EQ(image->path(), "/kept.data");
    EXPECT_EQ(image->urlDigest(), digest);

    // Cached before the URL changes, so the new digest finds a file at once. For url(3) there is
    // none, and the old path must go instead of staying with the wrong URL.
    const QString other = cacheURL(url(2));
    image->setUrl(url(2), item.get());
    EXPECT_EQ(image->urlDigest(), RZCImage::digestForURL(url(2)));
    EXPECT_EQ(image->path(), other);
    image->setUrl(url(3), item.get());
    EXPECT_TRUE(image->path().isEmpty()) << "nothing cached for the new URL";
    EXPECT_TRUE(image->shouldBeDownloaded());

    EXPECT_EQ(assertionText([&] { image->setUrl(QString(), item.get()); }),
              "Invalid parameter not satisfying: nil != inUrl");
    EXPECT_EQ(assertionText([&] { image->setUrl(url(4), nullptr); }),
              "Invalid parameter not satisfying: nil != inItem");
    // This picture was never added to the item, and a picture may update the index only for an
    // item that holds it.
    RZCImage stranger(url(5));
    EXPECT_EQ(assertionText([&] { stranger.updateImagePathCacheWithItem(item.get()); }),
              "Invalid parameter not satisfying: [inItem.images containsObject:self]");
}

// Both conditions must hold: a URL to load from and no path yet. A path without a URL, as in the
// last row, needs nothing.
TEST_F(PictureCacheTest, APictureNeedsADownloadOnlyWithAURLAndNoFile)
{
    const struct
    {
        QString url, path;
        bool needed;
    } rows[] = {
        {QString(), QString(), false},
        {url(1), QString(), true},
        {url(1), "/cached.data", false},
        {QString(), "/cached.data", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE((row.url + " | " + row.path).toStdString());
        RZCImage image(row.url);
        image.setPath(row.path);
        EXPECT_EQ(image.shouldBeDownloaded(), row.needed);
    }
}

TEST_F(PictureCacheTest, TheFirstPictureMemoryCacheHoldsTwoHundred)
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // Item 0 goes in first, which makes it the oldest entry when the loop below fills the cache.
    index()->cacheFirstImage(picture, "0");
    EXPECT_EQ(index()->cachedFirstImageForItemID("0").size(), QSize(4, 3));
    EXPECT_TRUE(index()->cachedFirstImageForItemID("never").isNull());
    // These 200 entries and item 0 make 201, one more than the cache holds, so exactly the oldest
    // has to leave.
    for (int i = 1; i <= 200; ++i)
        index()->cacheFirstImage(picture, QString::number(i));
    EXPECT_TRUE(index()->cachedFirstImageForItemID("0").isNull()) << "the oldest went at 201";
    EXPECT_FALSE(index()->cachedFirstImageForItemID("200").isNull());

    // A null picture and a null item ID are refused by assertion. A lookup that merely finds
    // nothing, as for "never" above, returns a null picture.
    EXPECT_EQ(assertionText([&] { index()->cacheFirstImage(QImage(), "1"); }),
              "Invalid parameter not satisfying: nil != inImage");
    EXPECT_EQ(assertionText([&] { index()->cachedFirstImageForItemID(QString()); }),
              "Invalid parameter not satisfying: nil != inItemID");
}

// --- Cleaning ---

namespace {

// Adds a clock that the tests move by hand and files of known size and age, so that passes start
// at set times and remove files in a known order.
class PictureCacheCleaningTest : public PictureCacheTest
{
protected:
    void TearDown() override
    {
        // Its timers run on this fixture's clock.
        index()->stopCleaningCache();
        PictureCacheTest::TearDown();
    }

    // A cached file of that many bytes, last changed minutesAgo before now.
    QString cachedFile(int n, qint64 bytes, int minutesAgo)
    {
        const QString path = cacheURL(url(n), QByteArray(bytes, 'x'));
        QFile file(path);
        // ReadWrite opens the file without emptying it, so its size stays as written, and Qt sets
        // a file time only on an open file.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // The age is counted from the real time, not from the test clock, since the clock here
        // only drives the timers. What matters to the cleaning is which file is older.
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo),
                                     QFileDevice::FileModificationTime));
        return path;
    }

    // As a member it outlives TearDown, where the cleaning is stopped before the clock goes away.
    TestClock clock;
};

} // namespace

TEST_F(PictureCacheCleaningTest, TheOldestFilesGoFirstAndTheIndexForgetsThem)
{
    // 2 MB in five files, the oldest first.
    QStringList paths;
    // File 0 is 50 minutes old and file 4 is 46, so a lower number means an older file. Five times
    // 400,000 bytes make 2,000,000.
    for (int n = 0; n < 5; ++n)
        paths << cachedFile(n, 400000, 50 - n);
    const QString hidden = cacheFolder() + "/.keep";
    // If these 3,000,000 bytes counted, the total would be 5 MB and the pass with the 2 MB limit
    // would already delete files.
    ASSERT_TRUE(writeFile(hidden, QByteArray(3000000, 'h')));
    // Links item A to file 0, which the cleaning deletes, and the next line links it to file 3,
    // which stays. Item B gets only file 4, which also stays.
    index()->pathToExistingImageForDigest(RZCImage::digestForURL(url(0)), "A", 0);
    index()->insertImageWithPath(paths[3], 1, QString(), "A");
    index()->insertImageWithPath(paths[4], 0, QString(), "B");

    EXPECT_EQ(index()->cleanCacheFolderWithMaxSize(2.0), 0) << "2 MB fit a 2 MB limit";
    // 1 MB: 0.4 + 0.4 MB are not enough; the third file takes the total below.
    EXPECT_EQ(index()->cleanCacheFolderWithMaxSize(1.0), 3);
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(QFileInfo::exists(paths[n]), n >= 3);
    }
    EXPECT_TRUE(QFileInfo::exists(hidden)) << "names beginning with a dot are left alone";
    // The whole list is dropped, including the path of file 3, which is still on disk.
    EXPECT_TRUE(index()->imagePathsForItemID("A").isEmpty()) << "its list held a deleted file";
    EXPECT_EQ(index()->imagePathsForItemID("B"), QStringList{paths[4]});
    // A new item asks, so the answer comes from the digest alone and not from a list already kept
    // for an item.
    EXPECT_TRUE(index()->pathToExistingImageForDigest(RZCImage::digestForURL(url(0)), "C", 0).isNull())
        << "the digest no longer maps to the deleted file";
}

// Settings of 0 and 150 are raised to the floor of 200, while 512.5 is above it and is used as it
// is. That value is exact as a float, so it compares equal as a double.
TEST_F(PictureCacheCleaningTest, TheLimitIsTheUsersSettingWithAFloor)
{
    const auto preferences = RZCPreferencesManager::sharedInstance();
    ASSERT_TRUE(preferences);
    const struct
    {
        float setting;
        double limit;
    } rows[] = {{0, 200}, {150, 200}, {200, 200}, {512.5f, 512.5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        preferences->setImageCacheSize(row.setting);
        EXPECT_DOUBLE_EQ(index()->cacheSizeLimit(), row.limit);
    }
}

TEST_F(PictureCacheCleaningTest, CleaningStartsTenSecondsAfterLaunchThenRunsEveryTwoMinutes)
{
    RZCPreferencesManager::sharedInstance()->setImageCacheSize(1);
    index()->setMinimumCacheSize(0); // a 1 MB limit, below the floor only here
    // Two files make 1,600,000 bytes, over the limit; deleting the older leaves 800,000, which
    // fits. Each pass therefore removes exactly one file, and the ages decide which.
    const QString oldest = cachedFile(1, 800000, 30);
    const QString newer = cachedFile(2, 800000, 20);

    index()->startCleaningCache();
    // Starting again while the cleaning runs is an assertion, so a caller has to stop it first.
    EXPECT_EQ(assertionText([&] { index()->startCleaningCache(); }), "Cache cleaning already started");
    clock.advance(9.9);
    // Passes work in the global thread pool. Waiting for it lets a pass that began too early
    // finish its deletions, so the check below would notice it.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFileInfo::exists(oldest)) << "no pass before 10 s";
    clock.advance(0.1);
    // The file disappears before the pass is over, so the wait also needs isCleaning to be false.
    // Otherwise the file added next could be met by this same pass.
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(oldest) && !index()->isCleaning(); }));
    EXPECT_TRUE(QFileInfo::exists(newer));

    // Brings the total back to 1,600,000 bytes, so the next pass has a file to remove: the one 20
    // minutes old, not this one.
    const QString newest = cachedFile(3, 800000, 10);
    clock.advance(119);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFileInfo::exists(newer)) << "the next pass comes 120 s after the first";
    // 119 and 1 make the 120 seconds between passes.
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(newer) && !index()->isCleaning(); }));
    EXPECT_TRUE(QFileInfo::exists(newest));

    index()->stopCleaningCache();
    // Puts the folder over the limit again, so that a pass, if one still ran, would delete the
    // file 10 minutes old. The 600 seconds that follow would have room for five.
    cachedFile(4, 800000, 5);
    clock.advance(600);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFileInfo::exists(newest)) << "no pass once stopped";
}

TEST_F(PictureCacheCleaningTest, ACleaningStoppedBeforeItsFirstPassNeverRuns)
{
    RZCPreferencesManager::sharedInstance()->setImageCacheSize(1);
    index()->setMinimumCacheSize(0);
    const QString oldest = cachedFile(1, 800000, 30);
    cachedFile(2, 800000, 20);
    index()->startCleaningCache();
    clock.advance(5);
    // Stopped after 5 of the 10 seconds, while the first timer is still waiting. The 300 seconds
    // after it cover the first pass and later ones.
    index()->stopCleaningCache();
    clock.advance(300);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFileInfo::exists(oldest));
    // Stopping removes the timer itself; it does not just let it fire without effect.
    EXPECT_EQ(clock.pendingTimers(), 0);

    // Stopping also clears the started state, so this call does not assert, and the ten seconds
    // count anew from here.
    index()->startCleaningCache();
    clock.advance(10);
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(oldest) && !index()->isCleaning(); }))
        << "started again, it runs";
}
