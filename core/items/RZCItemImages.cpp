// The item's pictures: its list of RZCImage and what the views read of the
// picture cache.
#include "RZCImagePathCache.h"
#include "RZCItem.h"

#include <QUrl>

#include <algorithm>

bool RZCItem::hasImageWithURL(const QString& url) const
{
    const RZCImageList list = images();
    // The match is on exact text, so two spellings of one address count as two pictures.
    return std::any_of(list.begin(), list.end(), [&](const RZCImagePtr& image) { return image->url() == url; });
}

void RZCItem::addImageObjectWithURLString(const QString& url, bool fromEbayPictureDetails)
{
    auto image = std::make_shared<RZCImage>();
    {
        // The lock covers the append alone and is released before the signal, so a directly
        // connected slot does not run while this call holds it.
        std::lock_guard lock(m_lock);
        m_images.append(image);
    }
    emit imagesChanged();
    image->setUrl(url, this);
    image->setFromEBayPictureDetails(fromEbayPictureDetails);
}

QString RZCItem::dealImageURLString() const
{
    // The deal picture is taken to be the last in the list, the place where
    // addImageObjectWithURLString appends.
    const RZCImageList list = images();
    return list.isEmpty() ? QString() : list.last()->url();
}

void RZCItem::setDealImageURLString(const QString& url)
{
    // A key-value write of nothing adds no picture.
    if (!url.isEmpty() && !hasImageWithURL(url))
        addImageObjectWithURLString(url, true);
}

namespace {

QString fileURLText(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

QString RZCItem::firstImageUrl() const
{
    const QString path = RZCImagePathCache::sharedRZCImagePathCache()->firstImagePathForItemID(itemID());
    // A null path from the cache means no picture and must not be turned into a file URL.
    return path.isNull() ? QString() : fileURLText(path);
}

QStringList RZCItem::allImageUrls() const
{
    QStringList urls;
    for (const QString& path : RZCImagePathCache::sharedRZCImagePathCache()->imagePathsForItemID(itemID()))
        urls.append(fileURLText(path));
    return urls;
}

QStringList RZCItem::allImageUrlsWithoutTheFirst() const
{
    QStringList urls = allImageUrls();
    // A lone picture stays in the list: one URL comes back as it is, while three leave the second
    // and third.
    if (urls.size() >= 2)
        urls.removeFirst();
    return urls;
}
