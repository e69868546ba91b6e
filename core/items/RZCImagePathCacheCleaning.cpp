// The cleaning of the picture cache: the oldest files go first once the
// folder holds more than the user allows.
#include "RZCImagePathCache.h"

#include <core/operations/RZCPreferencesManager.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <vector>

namespace {

// Both times are in seconds.
constexpr double kStartDelay = 10;
constexpr double kCleaningInterval = 120;

// One reading of a file's state, so sorting and adding up work on fixed values while other threads
// keep writing pictures.
struct CachedFile
{
    QString path;
    QDateTime modified;
    qint64 size;
};

// Every file below the folder with its time and size; names beginning with
// "." (and what lies below such folders) are left out.
std::vector<CachedFile> filesBelow(const QString& folder)
{
    std::vector<CachedFile> files;
    QStringList pending{folder};
    // A list of folders still to visit replaces recursion, so the depth of the tree does not
    // matter.
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeLast());
        // Links are not followed; one could lead the deletion out of the cache folder or the walk
        // into a circle.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo& entry : entries) {
            if (entry.fileName().startsWith(QLatin1Char('.')))
                continue;
            if (entry.isDir())
                pending.append(entry.filePath());
            else if (entry.isFile())
                files.push_back({entry.filePath(), entry.lastModified(), entry.size()});
        }
    }
    return files;
}

} // namespace

void RZCImagePathCache::startCleaningCache()
{
    QV_ASSERT_MAIN_THREAD();
    // The exchange tests and sets the flag in one step, so a second call fails even during the
    // first 10 s, when m_cleaningTimer does not exist yet.
    QV_ASSERT_TEXT(!m_cleaningTimer && !m_cleaningStarted.exchange(true),
                   QStringLiteral("Cache cleaning already started"));
    // Held weakly, so a waiting timer does not keep the index alive.
    const std::weak_ptr<RZCImagePathCache> weak =
        std::static_pointer_cast<RZCImagePathCache>(weak_from_this().lock());
    // A child of the application object, which outlives every index.
    m_startTimer = qv::Timer::singleShot(kStartDelay, QCoreApplication::instance(), [weak] {
        if (const auto self = weak.lock())
            self->reallyStartCleaningCache();
    });
}

void RZCImagePathCache::reallyStartCleaningCache()
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_TEXT(!m_cleaningTimer, QStringLiteral("Cache cleaning already started"));
    // Needed when this is called directly, without startCleaningCache().
    m_cleaningStarted = true;
    auto* timer = new qv::Timer(QCoreApplication::instance());
    timer->setInterval(kCleaningInterval);
    const std::weak_ptr<RZCImagePathCache> weak =
        std::static_pointer_cast<RZCImagePathCache>(weak_from_this().lock());
    // The timer is also the connection's context, so deleting it ends the connection.
    QObject::connect(timer, &qv::Timer::timeout, timer, [weak, timer] {
        if (const auto self = weak.lock())
            self->cleaningTimerFired(timer);
    });
    // Must come before the call below: cleaningTimerFired() ignores a timer that is not
    // m_cleaningTimer. That call makes the first pass run now instead of one interval later.
    m_cleaningTimer = timer;
    cleaningTimerFired(timer);
    timer->start();
}

void RZCImagePathCache::stopCleaningCache()
{
    QV_ASSERT_MAIN_THREAD();
    // Deleted, not just stopped: the QPointers become null, and the assertions in the two start
    // methods then let the cleaning begin again. Deleting a null pointer does nothing.
    delete m_startTimer.data();
    delete m_cleaningTimer.data();
    m_cleaningStarted = false;
}

void RZCImagePathCache::cleaningTimerFired(qv::Timer* timer)
{
    if (!timer || timer != m_cleaningTimer.data())
        return;
    // A pass over a large folder may outlast the interval; never two at once.
    if (m_cleaning.exchange(true))
        return;
    // Read here and passed by value, so the worker thread does not touch the preferences.
    const double limit = cacheSizeLimit();
    // A strong reference this time: the index must outlive the pass, even when the cleaning is
    // stopped or the shared instance forgotten meanwhile.
    const auto self = std::static_pointer_cast<RZCImagePathCache>(shared_from_this());
    QThreadPool::globalInstance()->start([self, limit] {
        self->cleanCacheFolderWithMaxSize(limit);
        self->m_cleaning = false;
    });
}

double RZCImagePathCache::cacheSizeLimit() const
{
    const RZCPreferencesManagerPtr preferences = RZCPreferencesManager::sharedInstance();
    // Without preferences the choice counts as 0 and the minimum applies. With the usual minimum
    // of 200, a choice of 150 gives 200 and one of 500 stays 500.
    const double chosen = preferences ? double(preferences->imageCacheSize()) : 0.0;
    return std::max(chosen, minimumCacheSize());
}

double RZCImagePathCache::minimumCacheSize() const
{
    return m_minimumCacheSize.load();
}

void RZCImagePathCache::setMinimumCacheSize(double megabytes)
{
    m_minimumCacheSize = megabytes;
}

int RZCImagePathCache::cleanCacheFolderWithMaxSize(double megabytes)
{
    const QString folder = imageCacheDirectoryPath();
    if (folder.isNull())
        return 0;
    std::vector<CachedFile> files = filesBelow(folder);
    // Files with equal times are ordered by path, so the order of deletion does not depend on how
    // the folder was listed.
    std::stable_sort(files.begin(), files.end(), [](const CachedFile& a, const CachedFile& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    double totalKB = 0;
    for (const CachedFile& file : files)
        totalKB += double(file.size) / 1000.0;
    // Megabytes are decimal here, 1,000,000 bytes. With a limit of 200 and files of 90, 80 and 60
    // MB, oldest first, the excess is 30; deleting the first brings it to -60 and the pass stops
    // with 140 MB left.
    double excess = totalKB / 1000.0 - megabytes;
    if (excess <= 0)
        return 0;
    int deleted = 0;
    for (const CachedFile& file : files) {
        // Forgotten before it is removed, since the index answers known digests without checking
        // the disk and would go on handing out the path.
        deleteCachedImagePath(file.path);
        if (QFile::remove(file.path))
            ++deleted;
        else
            MVLog("Could not delete cached image at path %@", file.path);
        excess -= double(file.size) / 1000000.0;
        if (excess < 0)
            break;
    }
    MVLogDebug("cleaned image cache: deleted %ld files", qint64(deleted));
    return deleted;
}

void RZCImagePathCache::deleteCachedImagePath(const QString& path)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_itemImagePaths.begin(); it != m_itemImagePaths.end();) {
        // The item's whole list goes, not just this path, so no list is left with a gap in its
        // picture order. If b of [a, b, c] is deleted, a and c keep their digest entries and can
        // be recorded again by pathToExistingImageForDigest(). No notice is posted.
        if (it->contains(path))
            it = m_itemImagePaths.erase(it);
        else
            ++it;
    }
    // The map is keyed by digest, so finding a path means walking all of it; erase() hands back
    // the next entry to go on from.
    for (auto it = m_imagePaths.begin(); it != m_imagePaths.end();) {
        if (it.value() == path)
            it = m_imagePaths.erase(it);
        else
            ++it;
    }
}
