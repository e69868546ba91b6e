#pragma once

#include <core/items/RZCItemUpdaterServices.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <mutex>

namespace qv::test {

// The pictures of each item, as plain lists. Items are known by address, so
// a test keeps the items it asks about alive. Thread-safe.
class TestItemPictures : public RZCItemPicturesProtocol
{
public:
    struct Picture
    {
        QString url;
        bool fromEbayPictureDetails = false;
    };

    QList<Picture> pictures(const RZCItem& item) const;
    QStringList urls(const RZCItem& item) const;
    QString galleryURL(const RZCItem& item) const;

    bool hasImageWithURL(const RZCItem& item, const QString& url) const override;
    void addImageObjectWithURLString(RZCItem& item, const QString& url, bool fromEbayPictureDetails) override;
    bool hasGalleryImage(const RZCItem& item) const override;
    void setGalleryImageWithURL(RZCItem& item, const QString& url) override;
    QString dealImageURLString(const RZCItem& item) const override;
    void setDealImageURLString(RZCItem& item, const QString& url) override;

private:
    mutable std::mutex m_mutex;
    QHash<const RZCItem*, QList<Picture>> m_pictures;
    QHash<const RZCItem*, QString> m_gallery;
};

// Affiliate links of the form "https://rover.test/<site>/<item>".
class TestAffiliateLinks : public RZCAffiliateLinksProtocol
{
public:
    bool isAffiliateURL(const QString& url) const override;
    QString viewItemURLForSiteID(qint64 siteID, const QString& itemID) const override;
};

// A sites table of a few global IDs: "EBAY-US" 0, "EBAY-DE" 77,
// "EBAY-GB" 3, "EBAY-ENCA" 2 ("EBAY-FRCA" looked up as it).
class TestSiteTable : public RZCSiteTableProtocol
{
public:
    std::optional<qint64> siteIDForFindingApiGlobalID(const QString& globalID) const override;
};

// Installs the three doubles for its lifetime.
class ScopedItemUpdaterServices
{
public:
    ScopedItemUpdaterServices();
    ~ScopedItemUpdaterServices();
    ScopedItemUpdaterServices(const ScopedItemUpdaterServices&) = delete;
    ScopedItemUpdaterServices& operator=(const ScopedItemUpdaterServices&) = delete;

    const std::shared_ptr<TestItemPictures> pictures = std::make_shared<TestItemPictures>();
    const std::shared_ptr<TestAffiliateLinks> affiliateLinks = std::make_shared<TestAffiliateLinks>();
    const std::shared_ptr<TestSiteTable> siteTable = std::make_shared<TestSiteTable>();
};

} // namespace qv::test
