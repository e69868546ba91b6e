// The picture cache's folders and its index. The cleaning lives in
// RZCImagePathCacheCleaning.cpp.
#include "RZCImagePathCache.h"

#include <platform/SharedInstance.h>
#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNotificationCenterExtensions.h>
#include <platform/Assert.h>
#include <platform/AtomicFile.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

const QString kFolderName = QStringLiteral("AuctionImages");
const QString kFileExtension = QStringLiteral("data");
// Each picture goes in at cost 1, so a maximum cost of 200 is a count of pictures, not of bytes; a
// 201st pushes out the least recently used.
constexpr int kFirstImageCacheCount = 200;

// Our digests only: 40 lower-case hex digits. Anything else names no file,
// so no text can lead a path out of the cache folder.
bool isDigest(const QString& digest)
{
    if (digest.size() != 40)
        return false;
    for (const QChar c : digest) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Creates the folder with its parents; an existing folder is fine. On
// failure the reason is handed back.
// The cache's folders are the user's alone, as its files are.
bool makeFolder(const QString& path, QString* reason)
{
    // The isDir() test catches a plain file already standing at the path.
    if (qv::makeFolders(path) && QFileInfo(path).isDir())
        return true;
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

namespace {
qv::SharedInstance<RZCImagePathCache>& sharedRZCImagePathCacheInstance()
{
    // Never destroyed: picture work on other threads may use it until the
    // program ends.
    static auto* const shared = new qv::SharedInstance<RZCImagePathCache>();
    return *shared;
}
} // namespace

RZCImagePathCachePtr RZCImagePathCache::sharedRZCImagePathCache()
{
    // Callers share ownership, so a pointer they hold stays valid after forgetSharedInstance().
    return sharedRZCImagePathCacheInstance().get();
}

void RZCImagePathCache::forgetSharedInstance()
{
    sharedRZCImagePathCacheInstance().forget();
}

RZCImagePathCache::RZCImagePathCache()
{
    m_firstImageCache.setMaxCost(kFirstImageCacheCount);
}

RZCImagePathCache::~RZCImagePathCache()
{
    // The last reference may be the one held by a cleaning pass on a pool thread, so the timer is
    // handed to its own thread's event loop instead of being deleted here. The QPointer is null
    // when stopCleaningCache() or the application object deleted it first.
    if (m_cleaningTimer)
        m_cleaningTimer->deleteLater();
}

// --- Paths ---

QString RZCImagePathCache::imageCacheDirectoryPath()
{
    // pathToExistingImageForDigest() comes here with the lock already held, which is why m_lock
    // must be re-entrant.
    std::lock_guard lock(m_lock);
    if (m_folderResolved)
        return m_folder;
    // Set before the attempt, so a failure is final for this index: later calls return the null
    // m_folder at once and neither retry nor log again.
    m_folderResolved = true;
    const QString path =
        MVPathByAppendingComponent(MVBundle::mainBundle().applicationCachesDirectory(), kFolderName);
    QString reason;
    if (makeFolder(path, &reason))
        m_folder = QDir::cleanPath(path);
    else
        MVLog("Could not create image cache dir at path %@: %@", path, reason);
    return m_folder;
}

QString RZCImagePathCache::imageCacheDirectoryPathForImageURLDigest(const QString& digest)
{
    // Tested before the folder is asked for, so text that is no digest creates nothing on disk.
    if (!isDigest(digest))
        return QString();
    const QString folder = imageCacheDirectoryPath();
    if (folder.isNull())
        return QString();
    return cacheSubdirectoryPathInDirectory(folder, digest);
}

QString RZCImagePathCache::imageFilePathForImageURLDigest(const QString& digest)
{
    const QString folder = imageCacheDirectoryPathForImageURLDigest(digest);
    if (folder.isNull())
        return QString();
    // A digest "ab12..." gives "<cache folder>/ab/12....data". Asking for the path may already
    // create the sub-folder, even when no file is written later.
    return folder + QLatin1Char('/') + fileNameForDigest(digest);
}

QString RZCImagePathCache::fileNameForDigest(const QString& digest) const
{
    // The first two digits are left out because they name the sub-folder; 38 of the 40 remain.
    return digest.mid(2) + QLatin1Char('.') + kFileExtension;
}

QString RZCImagePathCache::cacheSubdirectoryPathInDirectory(const QString& directory, const QString& digest)
{
    QV_ASSERT_PARAM(!directory.isNull(), "nil != inDirectory");
    QV_ASSERT_PARAM(!digest.isNull(), "nil != inDigest");
    const QString name = digest.left(2);
    std::lock_guard lock(m_lock);
    QString result = directory + QLatin1Char('/') + name;
    // A name in the list spares the disk a visit. A failed creation is not noted, so the next
    // digest with these two digits tries again, while this one falls back to the folder passed in.
    if (!m_existingSubdirectories.contains(name)) {
        QString reason;
        if (makeFolder(result, &reason)) {
            m_existingSubdirectories.append(name);
        } else {
            MVLog("Could not create image cache dir at path %@: %@", result, reason);
            result = directory;
        }
    }
    return QDir::cleanPath(result);
}

QString RZCImagePathCache::digestFromImagePath(const QString& path)
{
    const QFileInfo info(path);
    // The reverse of imageFilePathForImageURLDigest(): ".../ab/12....data" gives "ab" + "12...",
    // the 40 digits again. Only the text is used; the file need not exist.
    return info.dir().dirName() + info.completeBaseName();
}

// --- The index ---

void RZCImagePathCache::recordLocked(const QString& path, qsizetype index, const QString& itemID)
{
    // The caller must hold m_lock and post the notice itself once the lock is released.
    auto it = m_itemImagePaths.find(itemID);
    if (it == m_itemImagePaths.end()) {
        m_itemImagePaths.insert(itemID, QStringList{path});
        return;
    }
    QStringList& paths = it.value();
    // A path already listed keeps its old place, even when the index differs.
    if (paths.contains(path))
        return;
    // With [a, b], recording c at 1 gives [a, c, b], and at 5 gives [a, b, c]. Pictures may arrive
    // out of order, so an index past the end cannot be honoured exactly; a negative one counts as
    // 0.
    if (paths.size() < index)
        paths.append(path);
    else
        paths.insert(std::max<qsizetype>(index, 0), path);
}

void RZCImagePathCache::postChanged(const QString& itemID)
{
    // The final false means the caller does not wait for the main thread to deliver it.
    postNotificationNameToMainThread(kRZCImagePathCacheChangedNotification, weak_from_this().lock(),
                                     {{kRZCItemIDKey, itemID}}, false);
}

void RZCImagePathCache::insertImageWithPath(const QString& path, qsizetype index, const QString& digest,
                                            const QString& itemID)
{
    Q_UNUSED(digest);
    {
        // The inner block ends the lock before the notice goes out, so no observer runs while this
        // thread holds the maps.
        std::lock_guard lock(m_lock);
        recordLocked(path, index, itemID);
    }
    postChanged(itemID);
}

QStringList RZCImagePathCache::imagePathsForItemID(const QString& itemID) const
{
    std::lock_guard lock(m_lock);
    return m_itemImagePaths.value(itemID);
}

QString RZCImagePathCache::firstImagePathForItemID(const QString& itemID) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_itemImagePaths.constFind(itemID);
    return it == m_itemImagePaths.constEnd() || it->isEmpty() ? QString() : it->first();
}

QString RZCImagePathCache::pathToExistingImageForDigest(const QString& digest, const QString& itemID,
                                                        qsizetype index)
{
    if (digest.isNull())
        return QString();
    QString found;
    {
        std::lock_guard lock(m_lock);
        // A digest found once is answered from memory without looking at the disk again, until
        // deleteCachedImagePath() drops it.
        const auto known = m_imagePaths.constFind(digest);
        if (known != m_imagePaths.constEnd()) {
            found = known.value();
        } else {
            // First request for this digest in this run: the file may still be there from an
            // earlier one. Leaving early here records nothing and posts no notice.
            const QString path = imageFilePathForImageURLDigest(digest);
            if (path.isNull() || !QFileInfo(path).isFile())
                return QString();
            found = path;
            m_imagePaths.insert(digest, path);
            const QString name = digest.left(2);
            if (!m_existingSubdirectories.contains(name))
                m_existingSubdirectories.append(name);
        }
        recordLocked(found, index, itemID);
    }
    postChanged(itemID);
    return found;
}

QString RZCImagePathCache::writeImageDataToDisk(const QByteArray& data, const QString& itemID, qsizetype index,
                                                const QString& url, const QString& digest)
{
    QV_ASSERT_PARAM(!digest.isNull(), "nil != inDigest");
    QV_ASSERT_PARAM(!url.isNull(), "nil != inURL");
    // Also null when the digest is malformed or the cache folder could not be created.
    const QString path = imageFilePathForImageURLDigest(digest);
    if (path.isNull())
        return QString();
    // Written beside and renamed, so no half-written file is ever found.
    QSaveFile file(path);
    // A short write counts as a failure. Without commit() the QSaveFile throws its temporary file
    // away, and an older file at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return QString();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Only the item's list is filled here; the digest enters m_imagePaths when
    // pathToExistingImageForDigest() first finds the file.
    insertImageWithPath(path, index, digest, itemID);
    return path;
}

// --- First pictures in memory ---

void RZCImagePathCache::cacheFirstImage(const QImage& image, const QString& itemID)
{
    QV_ASSERT_PARAM(!image.isNull(), "nil != inImage");
    QV_ASSERT_PARAM(!itemID.isNull(), "nil != inItemID");
    // A lock of its own, so pictures in memory do not wait for disk checks made under m_lock.
    std::lock_guard lock(m_firstImageLock);
    // The QCache owns the object and deletes it when it is pushed out or when the same item gets a
    // new picture.
    m_firstImageCache.insert(itemID, new RZCDiscardableImage(image), 1);
}

QImage RZCImagePathCache::cachedFirstImageForItemID(const QString& itemID) const
{
    QV_ASSERT_PARAM(!itemID.isNull(), "nil != inItemID");
    // The pointer from the cache is good only under the lock, since another thread's insert may
    // delete the object. The QImage is therefore copied out before the lock ends; the copy shares
    // its pixels and is cheap.
    std::lock_guard lock(m_firstImageLock);
    const RZCDiscardableImage* held = m_firstImageCache.object(itemID);
    return held && !held->isContentDiscarded() ? held->image() : QImage();
}
