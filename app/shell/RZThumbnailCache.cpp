/*
 * Reads and writes hold the mutex for the whole QCache call, and photos pass as QImage values, so
 * no caller keeps a pointer to an entry that a later insert may delete.
 */
#include "RZThumbnailCache.h"

RZThumbnailCache::RZThumbnailCache() : m_cache(1000) {}

RZThumbnailCache& RZThumbnailCache::sharedRZThumbnailCache()
{
    static RZThumbnailCache shared;
    return shared;
}

QImage RZThumbnailCache::objectForKey(const QString& itemID) const
{
    std::lock_guard lock(m_mutex);
    const QImage* image = m_cache.object(itemID);
    return image ? *image : QImage();
}

bool RZThumbnailCache::containsKey(const QString& itemID) const
{
    std::lock_guard lock(m_mutex);
    return m_cache.contains(itemID);
}

void RZThumbnailCache::setObject(const QImage& image, const QString& itemID)
{
    if (image.isNull() || itemID.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    // QCache owns this copy and deletes it on eviction or replacement. Without a cost argument an
    // entry costs 1, so 1000 counts photos, not bytes.
    m_cache.insert(itemID, new QImage(image));
}

void RZThumbnailCache::removeAllObjects()
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
}

int RZThumbnailCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_cache.count());
}

int RZThumbnailCache::countLimit() const
{
    std::lock_guard lock(m_mutex);
    return int(m_cache.maxCost());
}
