#pragma once

#include <QCache>
#include <QImage>
#include <QString>
#include <mutex>

// The item cards' finished photos by item ID, shared by every card. At most
// 1000 entries; the oldest unused go first. QCache is not thread-safe, so
// every access takes the cache's lock (photos are stored on the main thread,
// but benchmarks and workers may read).
class RZThumbnailCache
{
public:
    RZThumbnailCache();
    RZThumbnailCache(const RZThumbnailCache&) = delete;
    RZThumbnailCache& operator=(const RZThumbnailCache&) = delete;

    static RZThumbnailCache& sharedRZThumbnailCache();

    // A null image when there is none.
    QImage objectForKey(const QString& itemID) const;
    bool containsKey(const QString& itemID) const;
    void setObject(const QImage& image, const QString& itemID);
    void removeAllObjects();
    int count() const;
    int countLimit() const;

private:
    mutable std::mutex m_mutex;
    mutable QCache<QString, QImage> m_cache;
};
