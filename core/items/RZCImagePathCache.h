#pragma once

#include <platform/Clock.h>
#include <platform/Object.h>

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

// Posted on the main thread (without waiting) after every recording of a
// path for an item; object: the index, user info {"itemID": the item ID}.
inline const QString kRZCImagePathCacheChangedNotification = QStringLiteral("RZCImagePathCacheChanged");
inline const QString kRZCItemIDKey = QStringLiteral("itemID");
// The smallest size limit of the cleaning, in megabytes.
inline constexpr double kRZCMinImagePathCacheSize = 200.0;

// A picture the first-picture cache may drop at any time.
class RZCDiscardableImage
{
public:
    explicit RZCDiscardableImage(QImage image) : m_image(std::move(image)) {}
    QImage image() const { return m_image; }
    bool beginContentAccess() const { return true; }
    void endContentAccess() const {}
    void discardContentIfPossible() { m_image = QImage(); }
    bool isContentDiscarded() const { return m_image.isNull(); }

private:
    QImage m_image;
};

class RZCImagePathCache;
using RZCImagePathCachePtr = std::shared_ptr<RZCImagePathCache>;

// The picture cache on disk and its index in memory. One file per picture
// URL: <caches>/Quorvane/AuctionImages/<first 2 digest digits>/<other 38>.data,
// holding the bytes as downloaded; the digest is the SHA-1 of the URL
// (RZCImage::digestForURL). The index maps digests to the files found and
// item IDs to their pictures' files in picture order; it starts empty each
// run and fills as items get their pictures.
//
// Any thread: one re-entrant lock guards the maps and the sub-folder list.
// The changed notice is posted after the lock is let go. Programming errors
// (missing arguments) raise the assertions named below.
class RZCImagePathCache : public qv::Object
{
public:
    // The one index of the program, made on first use (thread-safe).
    static RZCImagePathCachePtr sharedRZCImagePathCache();
    // Tests: drops the shared one; the next call makes a new one.
    static void forgetSharedInstance();

    // An index of its own over the same folder (the program uses only the
    // shared one).
    RZCImagePathCache();
    ~RZCImagePathCache() override;
    RZCImagePathCache(const RZCImagePathCache&) = delete;
    RZCImagePathCache& operator=(const RZCImagePathCache&) = delete;

    QString className() const override { return QStringLiteral("RZCImagePathCache"); }

    // --- Paths ---

    // The cache folder, created with its parents on first use; when that
    // fails it is logged once and stays null, and so does every path below.
    QString imageCacheDirectoryPath();
    // The digest's sub-folder (created when missing; the cache folder itself
    // when it cannot be) and its file. Null for a digest that is not 40 hex
    // digits.
    QString imageCacheDirectoryPathForImageURLDigest(const QString& digest);
    QString imageFilePathForImageURLDigest(const QString& digest);
    // Assertions "nil != inDirectory", "nil != inDigest".
    QString cacheSubdirectoryPathInDirectory(const QString& directory, const QString& digest);
    // The digest a cache file was named after: its sub-folder's name and its
    // file name without the extension.
    static QString digestFromImagePath(const QString& path);

    // --- The index ---

    // Records the path for the item: a new list holds just it; a list that
    // lacks it gets it at the index (appended when the list is shorter); a
    // path already listed changes nothing. Posts the changed notice in every
    // case. The digest is not used.
    void insertImageWithPath(const QString& path, qsizetype index, const QString& digest, const QString& itemID);
    // A copy of the item's list; empty when none.
    QStringList imagePathsForItemID(const QString& itemID) const;
    // Null when none.
    QString firstImagePathForItemID(const QString& itemID) const;
    // The cached file of the digest, recorded for the item at the index
    // when one exists; null (and nothing recorded) when none does.
    QString pathToExistingImageForDigest(const QString& digest, const QString& itemID, qsizetype index);
    // Writes the bytes as the digest's file (assertions "nil != inDigest",
    // "nil != inURL") and records it for the item; null when it failed.
    QString writeImageDataToDisk(const QByteArray& data, const QString& itemID, qsizetype index,
                                 const QString& url, const QString& digest);

    // --- First pictures in memory (at most 200; dropped at will) ---

    // Assertions "nil != inImage", "nil != inItemID".
    void cacheFirstImage(const QImage& image, const QString& itemID);
    // Assertion "nil != inItemID"; null when not (or no longer) held.
    QImage cachedFirstImageForItemID(const QString& itemID) const;

    // --- Cleaning ---

    // The application calls it once at launch (main thread): 10 s later a
    // first pass runs, then one every 120 s. Assertion "Cache cleaning
    // already started" when it runs already.
    void startCleaningCache();
    void reallyStartCleaningCache();
    // Main thread: no further pass starts (one running finishes); the
    // cleaning may be started again. For the end of the program and tests.
    void stopCleaningCache();
    // A tick of the cleaning timer: a pass with cacheSizeLimit() on a worker
    // thread, unless one still runs. Ticks of any other timer are ignored.
    void cleaningTimerFired(qv::Timer* timer);
    // The user's "imageCacheSize" in megabytes, at least minimumCacheSize().
    double cacheSizeLimit() const;
    // kRZCMinImagePathCacheSize; tests lower it.
    double minimumCacheSize() const;
    void setMinimumCacheSize(double megabytes);
    // One pass on the calling thread: while the files below the cache
    // folder (names beginning with "." skipped) add up to more than the
    // limit, deletes the oldest by modification time, each forgotten by the
    // index first. Answers the number of files deleted.
    int cleanCacheFolderWithMaxSize(double megabytes);
    // Forgets the path: every item whose list holds it, every digest that
    // maps to it.
    void deleteCachedImagePath(const QString& path);
    // A pass started by the timer is running.
    bool isCleaning() const { return m_cleaning.load(); }
    // The cleaning was started and not stopped since.
    bool isCleaningStarted() const { return m_cleaningStarted.load(); }

private:
    // Under m_lock.
    void recordLocked(const QString& path, qsizetype index, const QString& itemID);
    QString fileNameForDigest(const QString& digest) const;
    void postChanged(const QString& itemID);

    mutable std::recursive_mutex m_lock;
    QHash<QString, QString> m_imagePaths;          // digest -> file path
    QHash<QString, QStringList> m_itemImagePaths;  // item ID -> file paths in picture order
    QStringList m_existingSubdirectories;          // two-digit sub-folders known to exist
    bool m_folderResolved = false;
    QString m_folder;

    mutable std::mutex m_firstImageLock;
    mutable QCache<QString, RZCDiscardableImage> m_firstImageCache;

    QPointer<qv::Timer> m_startTimer;    // main thread, until the first pass
    QPointer<qv::Timer> m_cleaningTimer; // main thread
    std::atomic<bool> m_cleaningStarted{false};
    std::atomic<bool> m_cleaning{false};
    std::atomic<double> m_minimumCacheSize{kRZCMinImagePathCacheSize};
};
