// Picture downloads against the loopback fake picture server: the HEAD and
// size checks, the larger rendition, the blocked host (redirects too), what
// is never cached, and the operation manager's picture triggers queuing
// real picture operations.
#include "PictureTestSupport.h"

#include <core/items/RZCGetImageOperation.h>
#include <core/items/RZCGetImageOperationSource.h>
#include <core/operations/RZCOperationManager.h>

#include <MVKit/MVImageSizeSnooper.h>
#include <platform/OperationQueue.h>
#include <platform/UserDefaults.h>

#include <condition_variable>
#include <mutex>

using namespace qv::test;

namespace {

FakeResponse picture(const QByteArray& bytes, const QByteArray& type = "image/jpeg")
{
    return FakeResponse::text(200, bytes, type);
}

// A HEAD answer with exactly these header fields.
FakeResponse head(int status, const QByteArray& length, const QByteArray& type)
{
    FakeResponse r;
    r.status = status;
    // An empty argument leaves its header field out entirely, so a missing length can be told
    // apart from a length of "0".
    if (!type.isEmpty())
        r.headers.add("Content-Type", type);
    if (!length.isEmpty())
        r.headers.add("Content-Length", length);
    return r;
}

class PictureDownloadTest : public PictureTest
{
protected:
    // The operations must have ended before the base class tears down, because they still use the
    // server and the cache while they run. Cancelling alone is not enough: a running operation
    // needs time to stop, hence the wait.
    void TearDown() override
    {
        queue.cancelAllOperations();
        queue.waitUntilAllOperationsAreFinished();
        PictureTest::TearDown();
    }

    QString pictureURL(const QString& path) const { return server.url(path).toString(); }

    // An item with one picture at that server path, and its operation.
    RZCGetImageOperationPtr operationFor(const QString& itemID, const QString& urlText, bool fromDetails = true)
    {
        item = makeItem(itemID);
        item->addImageObjectWithURLString(urlText, fromDetails);
        return std::make_shared<RZCGetImageOperation>(itemID, 0, item->images().first());
    }

    // Runs it on a queue of its own until it ended and what it handed the
    // main thread ran.
    bool run(const RZCGetImageOperationPtr& op)
    {
        queue.addOperation(op);
        const bool ended = waitFor([&] { return op->isFinished(); }, 30000);
        drainMainThread();
        return ended;
    }

    QList<QByteArray> requestedPaths(const QByteArray& method = "GET") const
    {
        QList<QByteArray> paths;
        for (const FakeRequest& r : server.requests())
            if (r.method == method)
                paths << r.path;
        return paths;
    }

    // A missing envelope or one without errors gives a null string, so a comparison on the text
    // fails normally instead of crashing the test.
    static QString envelopeMessage(const RZCGetImageOperationPtr& op)
    {
        const auto envelope = op->errorEnvelope();
        return envelope && envelope->firstError() ? envelope->firstError()->message() : QString();
    }

    RZCItemPtr item;
    qv::OperationQueue queue;
};

} // namespace

TEST_F(PictureDownloadTest, TheHeadCheckWantsAPictureOfSomeSize)
{
    // This operation is never queued. Its check is called directly in each row, so the absence of
    // an envelope after one row also covers the rows before it.
    const auto op = operationFor("1", pictureURL("/head.jpg"), false);
    // The size limit is exclusive: 10240 bytes are refused and 10241 accepted. A 403 passes even
    // with length 0 and no type, while a 404 fails although its fields describe a good picture.
    // The redirect counts as a refusal, since its target is not asked.
    const struct
    {
        const char* name;
        FakeResponse answer;
        bool accepted;
    } rows[] = {
        {"10240 bytes are too few", head(200, "10240", "image/jpeg"), false},
        {"10241 bytes of a picture", head(200, "10241", "image/jpeg"), true},
        {"a web page", head(200, "50000", "text/html"), false},
        {"zero length", head(200, "0", "image/png"), false},
        {"no length", head(200, "", "image/png"), false},
        {"403 passes", head(403, "0", ""), true},
        {"404", head(404, "50000", "image/jpeg"), false},
        {"a redirect is not followed", FakeResponse::redirect(301, server.url("/elsewhere.jpg").toEncoded()), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.on("HEAD", "/head.jpg", row.answer);
        EXPECT_EQ(op->validateImageURLWithHeadRequest(QUrl(pictureURL("/head.jpg"))), row.accepted);
        EXPECT_FALSE(op->errorEnvelope()) << "refusals are quiet";
    }
    // The check decides from the HEAD answer alone and does not fall back to fetching the body.
    EXPECT_TRUE(requestedPaths("GET").isEmpty());

    // A connection that breaks is an error rather than a refusal. Both return false, but this one
    // also leaves an envelope, so callers can tell them apart.
    server.on("HEAD", "/head.jpg", FakeResponse::dropped());
    EXPECT_FALSE(op->validateImageURLWithHeadRequest(QUrl(pictureURL("/head.jpg"))));
    EXPECT_TRUE(envelopeMessage(op).startsWith("RZCGetImageOperation failed: ")) << envelopeMessage(op).toStdString();
    EXPECT_EQ(op->errorEnvelope()->operation(), "GetImage");

    // A listing picture passes on any 2xx.
    const auto listing = operationFor("2", pictureURL("/listing.jpg"), true);
    // The same status is judged by the kind of picture: 204 passes for the listing picture and
    // fails for the other one. A 302 fails even for the listing picture.
    EXPECT_TRUE(listing->checkStatus(204, {}));
    EXPECT_FALSE(listing->checkStatus(302, {}));
    EXPECT_FALSE(op->checkStatus(204, {}));
}

// For a URL ending in _1.JPG the operation first asks for the same name with _12.JPG. If that
// succeeds the small one is not requested at all; if it fails, as with the 404 here, the original
// URL is fetched next.
TEST_F(PictureDownloadTest, TheLargerRenditionIsTriedFirst)
{
    const QByteArray large = pictureBytes(1600, 1200, "JPEG");
    const QByteArray small = pictureBytes(400, 300, "JPEG");
    const struct
    {
        const char* name;
        FakeResponse largeAnswer;
        QList<QByteArray> requested;
        QByteArray cached;
    } rows[] = {
        {"no larger one", FakeResponse::text(404, "not found"), {"/p/a_12.JPG", "/p/a_1.JPG"}, small},
        {"the larger one", picture(large), {"/p/b_12.JPG"}, large},
    };
    char letter = 'a';
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        // The letter advances once per row and has to agree with the paths listed in the table:
        // the first row uses /p/a and the second /p/b. A fresh name per row also keeps the first
        // row's cached file from answering the second.
        const QByteArray base = QByteArray("/p/") + letter++;
        server.on("GET", base + "_12.JPG", row.largeAnswer);
        server.on("GET", base + "_1.JPG", picture(small));
        // The recorder has to exist before the operation runs, or the notification would be posted
        // with nobody listening.
        NotificationRecorder changed(kRZCItemImagesChangedNotification);
        // Dropping the three characters of "/p/" leaves the letter, so the item IDs are "a" and
        // "b".
        const QString itemID = QString::fromLatin1(base.mid(3));
        const auto op = operationFor(itemID, pictureURL(base + "_1.JPG"));
        ASSERT_TRUE(run(op));

        EXPECT_EQ(requestedPaths("GET"), row.requested);
        EXPECT_TRUE(requestedPaths("HEAD").isEmpty()) << "listing pictures skip the HEAD check";
        const RZCImagePtr image = item->images().first();
        // The URL is read back from the picture after the run, so the expected path follows
        // whatever URL the picture holds by then.
        EXPECT_EQ(image->path(), cachePathForURL(image->url()));
        EXPECT_EQ(readFile(image->path()), row.cached);
        EXPECT_EQ(index()->imagePathsForItemID(itemID), QStringList{image->path()});
        EXPECT_EQ(changed.itemIDs, QStringList{itemID});
        // The notification's object is the operation that did the work, not the item or the
        // picture.
        EXPECT_EQ(changed.objects.first(), op);
        EXPECT_TRUE(changed.allOnMainThread);
        EXPECT_FALSE(op->errorEnvelope());
    }
}

TEST_F(PictureDownloadTest, TheSizeCheckWantsOneSideOf200AndNoExtremeShape)
{
    const auto op = operationFor("1", pictureURL("/s.png"), false);
    // One side of at least 200 is enough, so 150 x 250 passes and 150 x 150 does not. The longer
    // side may be roughly three times the shorter: 600/200 = 3 and 606/200 = 3.03 pass, while
    // 607/200 = 3.035 and 1000/200 = 5 fail. When no size can be read the picture is accepted, so
    // a short or unfamiliar beginning does not lose it.
    const struct
    {
        const char* name;
        QByteArray head;
        bool accepted;
    } rows[] = {
        {"150 x 250", pictureBytes(150, 250).left(128), true},
        {"150 x 150", pictureBytes(150, 150).left(128), false},
        {"1000 x 200 is too wide", pictureBytes(1000, 200).left(128), false},
        {"600 x 200 is just wide enough", pictureBytes(600, 200).left(128), true},
        {"200 x 606 is just tall enough", pictureBytes(200, 606).left(128), true},
        {"200 x 607 is too tall", pictureBytes(200, 607).left(128), false},
        {"unknown", QByteArray("GIF8"), true},
        {"nothing read", QByteArray(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(op->validateImageSizeFromImageData(row.head), row.accepted);
    }
}

TEST_F(PictureDownloadTest, OtherPicturesAreCheckedBeforeAndAfterTheirDownload)
{
    // The HEAD check passes for each; the size is read from the first 128
    // bytes of the file. A JPEG's size lies further in, so it counts as
    // unknown there.
    const QByteArray jpeg = pictureBytes(150, 150, "JPEG");
    // This guards the last row. If the size could be read from the first 128 bytes, the JPEG would
    // be refused as 150 x 150 and the row would no longer show what happens with an unknown size.
    ASSERT_TRUE(MVImageSizeSnooper::sizeOfImageData(jpeg.left(128)).isEmpty());
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool recorded;
    } rows[] = {
        {"150 x 250 is taken", pictureBytes(150, 250), true},
        {"150 x 150 is skipped", pictureBytes(150, 150), false},
        {"1000 x 200 is skipped", pictureBytes(1000, 200), false},
        {"a size not in the first bytes is taken", jpeg, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QStringLiteral("/other%1.png").arg(++n);
        // The announced 20000 bytes need not match the body. They lie above the HEAD limit of
        // 10240, which leaves the size check as the one thing that decides each row.
        server.on("HEAD", path.toUtf8(), head(200, "20000", "image/png"));
        server.on("GET", path.toUtf8(), picture(row.bytes, "image/png"));
        NotificationRecorder changed(kRZCItemImagesChangedNotification);
        const auto op = operationFor(QString::number(n), pictureURL(path), false);
        ASSERT_TRUE(run(op));
        const RZCImagePtr image = item->images().first();
        const QString cached = cachePathForURL(image->url());
        EXPECT_EQ(readFile(cached), row.bytes) << "the file stays in the cache folder either way";
        // A refused picture differs from an accepted one in three ways: it gets no path, its item
        // gets no index entry and no notification goes out. The file itself is no sign of
        // acceptance.
        EXPECT_EQ(image->path(), row.recorded ? cached : QString());
        EXPECT_EQ(index()->imagePathsForItemID(QString::number(n)).size(), row.recorded ? 1 : 0);
        EXPECT_EQ(changed.itemIDs.size(), row.recorded ? 1 : 0);
    }
}

TEST_F(PictureDownloadTest, TheBlockedHostIsRefusedAlsoBehindARedirect)
{
    // The fake server is reachable under two host names. Blocking "localhost" while the other
    // pictures use the address from server.url() lets one server play both the blocked and the
    // allowed host, and a request that slipped through would show up in its list.
    qv::UserDefaults::standard().setString("localhost", kRZCBlockedImageHostSuffixKey);
    const QByteArray blockedTarget = QByteArray("http://localhost:") + QByteArray::number(server.port()) + "/t.jpg";
    // The blocked target would answer with a good picture, so an empty path in the first two rows
    // comes from the block and not from a failed download.
    server.on("GET", "/t.jpg", picture(pictureBytes(300, 300)));
    server.on("GET", "/to-blocked.jpg", FakeResponse::redirect(302, blockedTarget));
    server.on("GET", "/to-allowed.jpg", FakeResponse::redirect(301, server.url("/hop.jpg").toEncoded()));
    server.on("GET", "/hop.jpg", FakeResponse::redirect(307, "/t.jpg")); // relative

    // The host is checked before each request, not just at the start: a blocked URL causes no
    // request, and a redirect to one ends after the first. The third row follows two hops, the
    // second with a relative location that is resolved against /hop.jpg, and ends at the same
    // picture on the allowed host.
    const struct
    {
        const char* name;
        QString url;
        QList<QByteArray> requested;
        bool cached;
    } rows[] = {
        {"on the blocked host", QString::fromLatin1(blockedTarget), {}, false},
        {"redirected to the blocked host", pictureURL("/to-blocked.jpg"), {"/to-blocked.jpg"}, false},
        {"redirected twice elsewhere", pictureURL("/to-allowed.jpg"), {"/to-allowed.jpg", "/hop.jpg", "/t.jpg"}, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        const auto op = operationFor(QString::number(++n), row.url);
        ASSERT_TRUE(run(op));
        EXPECT_EQ(requestedPaths("GET"), row.requested);
        EXPECT_EQ(item->images().first()->path().isEmpty(), !row.cached);
        EXPECT_FALSE(op->errorEnvelope()) << "quietly";
    }
    // The cache is not emptied between rows, so the single file is the one from the third row.
    EXPECT_EQ(filesInCache().size(), 1) << filesInCache().join(", ").toStdString();
}

TEST_F(PictureDownloadTest, TheBlockedHostAndTheHostsBelowIt)
{
    // With no stored value the built-in choice applies, which blocks photobucket.com. The removal
    // makes the rows independent of a value set earlier.
    qv::UserDefaults::standard().removeObjectForKey(kRZCBlockedImageHostSuffixKey);
    // Matching goes by whole host labels from the right. A subdomain is blocked, but
    // notphotobucket.com merely ends in the same letters, and photobucket.com.test has the name in
    // the wrong place. Letter case and a trailing dot make no difference.
    const struct
    {
        const char* host;
        bool blocked;
    } rows[] = {
        {"photobucket.com", true},        {"i12.photobucket.com", true},
        {"I12.PhotoBucket.COM.", true},   {"notphotobucket.com", false},
        {"photobucket.com.test", false},  {"i.ebayimg.com", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(RZCGetImageOperation::isBlockedHost(QString::fromLatin1(row.host)), row.blocked);
    }
    qv::UserDefaults::standard().setString("", kRZCBlockedImageHostSuffixKey);
    EXPECT_FALSE(RZCGetImageOperation::isBlockedHost("photobucket.com")) << "an empty setting blocks none";
}

// These are listing pictures, so no HEAD check filters them first and the answer to the GET has to
// be judged by itself. Status and body both count: real picture bytes do not rescue a 403 or 500,
// and an image/jpeg label does not rescue a web page.
TEST_F(PictureDownloadTest, ErrorPagesAndOtherBodiesAreNeverCached)
{
    const QByteArray page = "<html><body>Forbidden</body></html>";
    const struct
    {
        const char* name;
        FakeResponse answer;
    } rows[] = {
        {"403 page", FakeResponse::text(403, page, "text/html")},
        {"403 with picture bytes", FakeResponse::text(403, pictureBytes(300, 300), "image/png")},
        {"200 web page", FakeResponse::text(200, page, "text/html")},
        {"200 web page called a picture", FakeResponse::text(200, page, "image/jpeg")},
        {"404", FakeResponse::text(404, "not found")},
        {"500 with picture bytes", FakeResponse::text(500, pictureBytes(300, 300), "image/png")},
        {"empty 200", FakeResponse::text(200, "", "image/jpeg")},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QStringLiteral("/bad%1.jpg").arg(++n);
        server.on("GET", path.toUtf8(), row.answer);
        NotificationRecorder changed(kRZCItemImagesChangedNotification);
        const auto op = operationFor(QString::number(n), pictureURL(path));
        ASSERT_TRUE(run(op));
        // Files from earlier rows would still be here, so this also catches one that appeared
        // late.
        EXPECT_TRUE(filesInCache().isEmpty()) << filesInCache().join(", ").toStdString();
        EXPECT_TRUE(item->images().first()->path().isEmpty());
        EXPECT_TRUE(item->images().first()->shouldBeDownloaded()) << "it may be fetched again later";
        EXPECT_TRUE(index()->imagePathsForItemID(QString::number(n)).isEmpty());
        EXPECT_TRUE(changed.itemIDs.isEmpty());
    }
}

TEST_F(PictureDownloadTest, AFailedTransferLeavesNoFile)
{
    const QByteArray bytes = pictureBytes(800, 600, "JPEG");
    // The first two rows stop halfway through the body, the second with a reset. Half a JPEG still
    // begins like a picture, so its first bytes alone would not give it away. The last row pairs a
    // delayed answer with a short timeout; the others keep 20 so that the broken connection ends
    // them and not the clock.
    const struct
    {
        const char* name;
        FakeResponse answer;
        double timeout;
    } rows[] = {
        {"truncated", FakeResponse::truncated(bytes, bytes.size() / 2), 20},
        {"reset", FakeResponse::truncated(bytes, bytes.size() / 2, true), 20},
        {"dropped", FakeResponse::dropped(), 20},
        {"too slow", picture(bytes).delayed(3000), 0.5},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QStringLiteral("/cut%1.jpg").arg(++n);
        server.on("GET", path.toUtf8(), row.answer);
        const auto op = operationFor(QString::number(n), pictureURL(path));
        // The timeout has to be set before run() queues the operation, which may start at once.
        op->setRequestsTimeoutInterval(row.timeout);
        ASSERT_TRUE(run(op));
        EXPECT_TRUE(filesInCache().isEmpty()) << filesInCache().join(", ").toStdString();
        EXPECT_TRUE(item->images().first()->path().isEmpty());
        // A broken transfer is reported in an envelope, unlike the blocked host, which is refused
        // without one.
        EXPECT_TRUE(envelopeMessage(op).startsWith("RZCGetImageOperation failed: "))
            << envelopeMessage(op).toStdString();
    }
}

TEST_F(PictureDownloadTest, ItemsFetchingOnePictureAtOnceShareOneCompleteFile)
{
    // Every request is held until all of them arrived, so the downloads
    // overlap for certain: each needs a temporary file of its own.
    constexpr int kItems = 6;
    const QByteArray bytes = pictureBytes(900, 700, "JPEG");
    std::mutex mutex;
    std::condition_variable allArrived;
    int arrived = 0;
    // Each handler waits until the sixth request has arrived. Waiting releases the mutex, which
    // lets the next handler in to raise the count, and the last one wakes the rest. The 10 second
    // limit lets the test go on and fail if some requests do not come.
    server.on("GET", "/same.jpg", [&](const FakeRequest&) {
        std::unique_lock lock(mutex);
        ++arrived;
        allArrived.notify_all();
        allArrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == kItems; });
        return picture(bytes);
    });
    // All six must be able to run together. With four places, four requests would wait for two
    // that could not start until the time limit passed.
    queue.setMaxConcurrentOperationCount(kItems);
    QList<RZCItemPtr> items;
    QList<RZCGetImageOperationPtr> ops;
    for (int n = 0; n < kItems; ++n) {
        ops << operationFor(QString::number(n), pictureURL("/same.jpg"));
        // operationFor() replaces the fixture's item on every call, so each one is kept here for
        // the checks at the end.
        items << item;
        queue.addOperation(ops.last());
    }
    ASSERT_TRUE(waitFor([&] { return queue.operationCount() == 0; }, 30000));
    drainMainThread();

    EXPECT_EQ(arrived, kItems);
    // All six pictures have the same URL and therefore the same cache path, whichever download
    // finishes last.
    const QString cached = cachePathForURL(pictureURL("/same.jpg"));
    // section('/', -2) keeps the last two parts of the path, the folder and the file name, which
    // is the form filesInCache() lists: "/x/ab/c.jpg" becomes "ab/c.jpg".
    EXPECT_EQ(filesInCache(), QStringList{cached.section('/', -2)}) << "no temporary file is left";
    EXPECT_EQ(readFile(cached), bytes);
    for (int n = 0; n < kItems; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(ops[n]->errorEnvelope());
        EXPECT_EQ(items[n]->images().first()->path(), cached);
        EXPECT_EQ(index()->imagePathsForItemID(QString::number(n)), QStringList{cached});
    }
}

TEST_F(PictureDownloadTest, AnUnparsableURLLeavesAnEnvelope)
{
    // The space in the host name makes this unusable as a URL. The message must quote the text
    // unchanged, so the user's original string can be found from it.
    const QString text = QStringLiteral("http://pics example/a b.jpg");
    const auto op = operationFor("1", text);
    ASSERT_TRUE(run(op));
    EXPECT_EQ(envelopeMessage(op), "RZCGetImageOperation failed: could not parse url " + text);
    EXPECT_EQ(op->errorEnvelope()->operation(), "GetImage");
    // The failure is recorded, but the operation asks for it not to be shown.
    EXPECT_TRUE(op->suppressErrorMessage());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(PictureDownloadTest, TheGalleryPictureGetsItsPathButStaysOutOfTheList)
{
    server.on("GET", "/gallery.jpg", picture(pictureBytes(140, 140, "JPEG")));
    item = makeItem("9");
    auto gallery = std::make_shared<RZCImage>(pictureURL("/gallery.jpg"));
    gallery->setFromEBayPictureDetails(true);
    item->setGalleryImage(gallery);

    RZCGetImageOperationSource source;
    EXPECT_TRUE(source.galleryImageShouldBeDownloaded(item));
    // The source hands out a general operation, so the cast is needed both to prove its real type
    // and to reach the picture-specific getters.
    const auto op = std::dynamic_pointer_cast<RZCGetImageOperation>(
        source.makeImageOperation(item, RZCGetImageOperation::GalleryImageIndex, true));
    ASSERT_TRUE(op);
    // The gallery picture uses the index 100 as a marker; it is not a position in the item's
    // picture list.
    EXPECT_EQ(op->imageIndex(), 100);
    EXPECT_TRUE(op->keepOutOfCache());
    NotificationRecorder changed(kRZCItemImagesChangedNotification);
    ASSERT_TRUE(run(op));
    EXPECT_EQ(gallery->path(), cachePathForURL(gallery->url()));
    // Keeping out of the cache concerns the index of the item's pictures, not the file: the
    // picture above has its cached path, and the change is still announced.
    EXPECT_TRUE(index()->imagePathsForItemID("9").isEmpty());
    EXPECT_EQ(changed.itemIDs, QStringList{"9"});
    // The same question was answered with true before the run. The path set by the download turns
    // it to false, which prevents a second fetch.
    EXPECT_FALSE(source.galleryImageShouldBeDownloaded(item));
}

// Equality compares the item ID, the index and the picture's URL. The first row uses a separate
// picture object with the same URL, so the identity of the object does not matter. An operation of
// another class is unequal rather than an error.
TEST_F(PictureDownloadTest, EqualOperationsFetchTheSamePictureForTheSamePlace)
{
    const auto a = std::make_shared<RZCImage>(QStringLiteral("http://pics.test/a.jpg"));
    const auto sameURL = std::make_shared<RZCImage>(QStringLiteral("http://pics.test/a.jpg"));
    const auto b = std::make_shared<RZCImage>(QStringLiteral("http://pics.test/b.jpg"));
    const RZCGetImageOperation op("1", 0, a);
    const struct
    {
        const char* name;
        std::shared_ptr<qv::Operation> other;
        bool equal;
    } rows[] = {
        {"same place and URL", std::make_shared<RZCGetImageOperation>("1", 0, sameURL), true},
        {"another index", std::make_shared<RZCGetImageOperation>("1", 1, sameURL), false},
        {"another item", std::make_shared<RZCGetImageOperation>("2", 0, sameURL), false},
        {"another URL", std::make_shared<RZCGetImageOperation>("1", 0, b), false},
        {"no picture operation", std::make_shared<qv::Operation>(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(op.isEqual(*row.other), row.equal);
    }
    // The constructor checks its arguments at once, so an operation without an item ID or a
    // picture URL cannot reach a queue.
    EXPECT_EQ(assertionText([&] { RZCGetImageOperation(QString(), 0, a); }),
              "Invalid parameter not satisfying: nil != inItemID");
    EXPECT_EQ(assertionText([&] { RZCGetImageOperation("1", 0, std::make_shared<RZCImage>()); }),
              "Invalid parameter not satisfying: nil != inImage.url");
}

TEST_F(PictureDownloadTest, TheManagersTriggersQueueRealPictureOperations)
{
    // The manager is shared and its picture queue is not the fixture's, so TearDown() does not
    // wait for it. The test has to let that queue run empty itself.
    const auto manager = RZCOperationManager::sharedRZCOperationManager();
    qv::OperationQueue& pictures = manager->getImageOperationQueue();
    ASSERT_EQ(pictures.name(), "com.tessarine.get-image");
    // The heights differ, 401 and 402, so the two files have different contents. There is no
    // answer for /m0.jpg, because that picture is put into the cache beforehand and must not be
    // requested.
    for (int n = 1; n <= 2; ++n)
        server.on("GET", QStringLiteral("/m%1.jpg").arg(n).toUtf8(), picture(pictureBytes(500, 400 + n, "JPEG")));
    const QString first = cacheURL(pictureURL("/m0.jpg"));
    item = makeItem("77");
    for (int n = 0; n <= 2; ++n)
        item->addImageObjectWithURLString(pictureURL(QStringLiteral("/m%1.jpg").arg(n)), true);
    // The gallery picture has the URL of the third picture. Both still get an operation, since
    // their indexes, 2 and 100, make the operations unequal.
    auto gallery = std::make_shared<RZCImage>(pictureURL("/m2.jpg"));
    gallery->setFromEBayPictureDetails(true);
    item->setGalleryImage(gallery);

    // While suspended, the queue keeps everything it is given. Otherwise operations could finish
    // and leave before the second trigger and the look at the queue.
    pictures.setSuspended(true);
    // Of the three pictures, m0 is already cached, which leaves m1 and m2 to be queued.
    EXPECT_EQ(manager->triggerGetImageForNotDownloadedImagesInItem(item), 2);
    EXPECT_EQ(manager->triggerGetImageForNotDownloadedImagesInItem(item), 0) << "already scheduled";
    EXPECT_FALSE(manager->triggerGetImageForFirstImageOfItem(item)) << "the first one is cached";
    EXPECT_TRUE(manager->triggerGetGalleryImageOperationForItem(item));
    const auto queued = pictures.operations();
    ASSERT_EQ(queued.size(), 3u);
    QList<qsizetype> indexes;
    for (const auto& op : queued) {
        const auto* real = dynamic_cast<const RZCGetImageOperation*>(op.get());
        ASSERT_TRUE(real);
        indexes << real->imageIndex();
    }
    EXPECT_EQ(indexes, QList<qsizetype>({1, 2, 100}));

    pictures.setSuspended(false);
    ASSERT_TRUE(waitFor([&] { return pictures.operationCount() == 0; }, 30000));
    drainMainThread();
    QStringList paths;
    for (const RZCImagePtr& image : item->images())
        paths << image->path();
    EXPECT_EQ(paths, QStringList({first, cachePathForURL(pictureURL("/m1.jpg")), cachePathForURL(pictureURL("/m2.jpg"))}));
    // The index includes the picture that was cached from the start and follows the item's order,
    // even if the downloads finished in another one.
    EXPECT_EQ(index()->imagePathsForItemID("77"), paths) << "in picture order";
    EXPECT_EQ(gallery->path(), paths.last()) << "the same URL shares its file";
    // The queue is empty now, so this zero comes from the pictures having their paths and not from
    // operations still waiting.
    EXPECT_EQ(manager->triggerGetImageForNotDownloadedImagesInItem(item), 0);
}
