/*
 * Keeps one picture's URL, cached path and digest behind a single mutex, and links the picture to
 * the cache file of its URL. The setter that takes an item stores the URL first, then looks up the
 * path by the new digest and the picture's position in that item.
 */
#include "RZCImage.h"

#include "RZCImagePathCache.h"
#include "RZCItem.h"

#include <MVKit/MVDataExtensions.h>
#include <platform/Assert.h>

RZCImage::RZCImage(const QString& url) : m_url(url) {}

RZCImage::~RZCImage() = default;

QString RZCImage::url() const
{
    std::lock_guard lock(m_lock);
    return m_url;
}

void RZCImage::setUrl(const QString& url)
{
    {
        // The inner block releases the lock before the signal: the mutex is not recursive, so a
        // directly connected slot calling url() would otherwise deadlock.
        std::lock_guard lock(m_lock);
        if (m_url == url)
            return;
        m_url = url;
        // Cleared under the same lock as the URL change, so no reader gets the new URL's picture
        // with the old digest.
        m_urlDigest.clear();
    }
    emit urlChanged();
}

QString RZCImage::path() const
{
    std::lock_guard lock(m_lock);
    return m_path;
}

void RZCImage::setPath(const QString& path)
{
    {
        std::lock_guard lock(m_lock);
        if (m_path == path)
            return;
        m_path = path;
    }
    emit pathChanged();
}

bool RZCImage::fromEBayPictureDetails() const
{
    std::lock_guard lock(m_lock);
    return m_fromEBayPictureDetails;
}

void RZCImage::setFromEBayPictureDetails(bool fromDetails)
{
    {
        std::lock_guard lock(m_lock);
        if (m_fromEBayPictureDetails == fromDetails)
            return;
        m_fromEBayPictureDetails = fromDetails;
    }
    emit fromEBayPictureDetailsChanged();
}

bool RZCImage::shouldBeDownloaded() const
{
    std::lock_guard lock(m_lock);
    return m_path.isEmpty() && !m_url.isEmpty();
}

QString RZCImage::urlDigest() const
{
    std::lock_guard lock(m_lock);
    if (m_url.isEmpty())
        return QString();
    // Null means not yet computed, which is the state clear() restores.
    if (m_urlDigest.isNull())
        m_urlDigest = digestForURL(m_url);
    return m_urlDigest;
}

QString RZCImage::digestForURL(const QString& url)
{
    // toUtf8() replaces what cannot be converted (a lone surrogate) instead
    // of failing.
    return sha1DigestString(url.toUtf8());
}

void RZCImage::setUrl(const QString& url, RZCItem* item)
{
    QV_ASSERT_PARAM(!url.isNull(), "nil != inUrl");
    QV_ASSERT_PARAM(item, "nil != inItem");
    // An unchanged URL skips the cache look-up too, so the path stays as it was.
    if (this->url() == url)
        return;
    setUrl(url);
    updateImagePathCacheWithItem(item);
}

void RZCImage::updateImagePathCacheWithItem(RZCItem* item)
{
    QV_ASSERT_PARAM(item, "nil != inItem");
    const RZCImageList images = item->images();
    qsizetype index = -1;
    for (qsizetype i = 0; i < images.size(); ++i) {
        // Compares addresses, so another picture with the same URL does not match.
        if (images.at(i).get() == this) {
            index = i;
            break;
        }
    }
    QV_ASSERT_PARAM(index >= 0, "[inItem.images containsObject:self]");
    if (url().isEmpty()) {
        setPath(QString());
        return;
    }
    setPath(RZCImagePathCache::sharedRZCImagePathCache()->pathToExistingImageForDigest(urlDigest(),
                                                                                       item->itemID(), index));
}
