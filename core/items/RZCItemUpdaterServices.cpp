#include "RZCItemUpdaterServices.h"

#include "RZCImage.h"
#include "RZCItem.h"

#include <core/searches/RZCSiteDescriptionManager.h>
#include <platform/Guarded.h>

RZCItemPicturesProtocol::~RZCItemPicturesProtocol() = default;
RZCAffiliateLinksProtocol::~RZCAffiliateLinksProtocol() = default;
RZCSiteTableProtocol::~RZCSiteTableProtocol() = default;

namespace {

qv::Guarded<std::shared_ptr<RZCItemPicturesProtocol>> g_pictures;
qv::Guarded<std::shared_ptr<RZCAffiliateLinksProtocol>> g_affiliateLinks;
qv::Guarded<std::shared_ptr<RZCSiteTableProtocol>> g_siteTable;

// The sites table of the core resources, for when no other is installed.
class SharedSiteTable : public RZCSiteTableProtocol
{
public:
    std::optional<qint64> siteIDForFindingApiGlobalID(const QString& globalID) const override
    {
        return RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager().knownSiteIDForFindingApiGlobalID(
            globalID);
    }
};

class ItemsOwnPictures : public RZCItemPicturesProtocol
{
public:
    bool hasImageWithURL(const RZCItem& item, const QString& url) const override { return item.hasImageWithURL(url); }
    void addImageObjectWithURLString(RZCItem& item, const QString& url, bool fromEbayPictureDetails) override
    {
        item.addImageObjectWithURLString(url, fromEbayPictureDetails);
    }
    bool hasGalleryImage(const RZCItem& item) const override { return item.galleryImage() != nullptr; }
    void setGalleryImageWithURL(RZCItem& item, const QString& url) override
    {
        // Not one of `images`: no link to the picture index.
        auto image = std::make_shared<RZCImage>(url);
        image->setFromEBayPictureDetails(true);
        item.setGalleryImage(image);
    }
    QString dealImageURLString(const RZCItem& item) const override { return item.dealImageURLString(); }
    void setDealImageURLString(RZCItem& item, const QString& url) override { item.setDealImageURLString(url); }
};

} // namespace

namespace RZCItemUpdaterServices {

std::shared_ptr<RZCItemPicturesProtocol> itemsOwnPictures()
{
    return std::make_shared<ItemsOwnPictures>();
}

std::shared_ptr<RZCItemPicturesProtocol> pictures()
{
    return g_pictures.get();
}

void setPictures(const std::shared_ptr<RZCItemPicturesProtocol>& pictures)
{
    g_pictures.set(pictures);
}

std::shared_ptr<RZCAffiliateLinksProtocol> affiliateLinks()
{
    return g_affiliateLinks.get();
}

void setAffiliateLinks(const std::shared_ptr<RZCAffiliateLinksProtocol>& links)
{
    g_affiliateLinks.set(links);
}

std::shared_ptr<RZCSiteTableProtocol> siteTable()
{
    if (auto installed = g_siteTable.get())
        return installed;
    static const auto shared = std::make_shared<SharedSiteTable>();
    return shared;
}

void setSiteTable(const std::shared_ptr<RZCSiteTableProtocol>& table)
{
    g_siteTable.set(table);
}

} // namespace RZCItemUpdaterServices
