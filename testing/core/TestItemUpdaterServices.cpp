/*
 * Doubles for the pictures, affiliate links and site table that the item updater uses. The
 * pictures are kept in memory per item address, the links and site IDs are computed from fixed
 * rules, and ScopedItemUpdaterServices registers all three and passes null when it ends. The
 * picture methods lock for one access at a time; those built on others, such as urls(), take no
 * lock of their own because the mutex is not recursive.
 */
#include "TestItemUpdaterServices.h"

#include <QStringList>

namespace qv::test {

QList<TestItemPictures::Picture> TestItemPictures::pictures(const RZCItem& item) const
{
    std::lock_guard lock(m_mutex);
    return m_pictures.value(&item);
}

QStringList TestItemPictures::urls(const RZCItem& item) const
{
    QStringList result;
    for (const Picture& p : pictures(item))
        result.append(p.url);
    return result;
}

QString TestItemPictures::galleryURL(const RZCItem& item) const
{
    std::lock_guard lock(m_mutex);
    return m_gallery.value(&item);
}

bool TestItemPictures::hasImageWithURL(const RZCItem& item, const QString& url) const
{
    return urls(item).contains(url);
}

void TestItemPictures::addImageObjectWithURLString(RZCItem& item, const QString& url, bool fromEbayPictureDetails)
{
    std::lock_guard lock(m_mutex);
    m_pictures[&item].append({url, fromEbayPictureDetails});
}

// Tests for the entry, not its text, so a gallery picture set to an empty URL still counts.
bool TestItemPictures::hasGalleryImage(const RZCItem& item) const
{
    std::lock_guard lock(m_mutex);
    return m_gallery.contains(&item);
}

void TestItemPictures::setGalleryImageWithURL(RZCItem& item, const QString& url)
{
    std::lock_guard lock(m_mutex);
    m_gallery.insert(&item, url);
}

QString TestItemPictures::dealImageURLString(const RZCItem& item) const
{
    const QList<Picture> list = pictures(item);
    return list.isEmpty() ? QString() : list.last().url;
}

// Adds the URL only if the item lacks it, so setting the same deal picture twice leaves one entry.
void TestItemPictures::setDealImageURLString(RZCItem& item, const QString& url)
{
    if (!hasImageWithURL(item, url))
        addImageObjectWithURLString(item, url, true);
}

bool TestAffiliateLinks::isAffiliateURL(const QString& url) const
{
    return url.startsWith(QLatin1String("https://rover.test/"));
}

QString TestAffiliateLinks::viewItemURLForSiteID(qint64 siteID, const QString& itemID) const
{
    return QStringLiteral("https://rover.test/%1/%2").arg(siteID).arg(itemID);
}

std::optional<qint64> TestSiteTable::siteIDForFindingApiGlobalID(const QString& globalID) const
{
    static const QHash<QString, qint64> table = {
        {QStringLiteral("EBAY-US"), 0},
        {QStringLiteral("EBAY-DE"), 77},
        {QStringLiteral("EBAY-GB"), 3},
        {QStringLiteral("EBAY-ENCA"), 2},
    };
    // "EBAY-FRCA" has no row of its own and yields 2 through "EBAY-ENCA". An unknown ID gives
    // nullopt instead of 0, because 0 is the site ID of "EBAY-US".
    const QString id = globalID == QLatin1String("EBAY-FRCA") ? QStringLiteral("EBAY-ENCA") : globalID;
    const auto it = table.constFind(id);
    if (it == table.cend())
        return std::nullopt;
    return it.value();
}

ScopedItemUpdaterServices::ScopedItemUpdaterServices()
{
    RZCItemUpdaterServices::setPictures(pictures);
    RZCItemUpdaterServices::setAffiliateLinks(affiliateLinks);
    RZCItemUpdaterServices::setSiteTable(siteTable);
}

ScopedItemUpdaterServices::~ScopedItemUpdaterServices()
{
    RZCItemUpdaterServices::setPictures(nullptr);
    RZCItemUpdaterServices::setAffiliateLinks(nullptr);
    RZCItemUpdaterServices::setSiteTable(nullptr);
}

} // namespace qv::test
