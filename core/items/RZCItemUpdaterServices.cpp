/*
 * Holds the replaceable services the item updater works through: pictures, affiliate links and the
 * site table. Each sits in a guarded global slot and is handed out as a shared pointer, so a
 * caller keeps its service alive even if the slot changes meanwhile. The picture and link getters
 * return null until something is installed, so callers must check, while the site table falls back
 * to a shared one.
 */
#include "RZCItemUpdaterServices.h"

#include "RZCImage.h"
#include "RZCItem.h"

#include <core/operations/RZCAffiliateManager.h>
#include <core/searches/RZCSiteDescriptionManager.h>
#include <platform/Guarded.h>

RZCItemPicturesProtocol::~RZCItemPicturesProtocol() = default;
RZCAffiliateLinksProtocol::~RZCAffiliateLinksProtocol() = default;
RZCSiteTableProtocol::~RZCSiteTableProtocol() = default;

namespace {

qv::Guarded<std::shared_ptr<RZCItemPicturesProtocol>> g_pictures;
qv::Guarded<std::shared_ptr<RZCAffiliateLinksProtocol>> g_affiliateLinks;
qv::Guarded<std::shared_ptr<RZCSiteTableProtocol>> g_siteTable;

// Works on the item passed in and has no state of its own, so one instance can serve any number of
// items.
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

std::optional<qint64> RZCSharedSiteTable::siteIDForFindingApiGlobalID(const QString& globalID) const
{
    // An empty optional for an unknown ID is passed on; updateSiteIDForItem needs it to leave the
    // site unset.
    return RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager().knownSiteIDForFindingApiGlobalID(globalID);
}

bool RZCAffiliateManagerLinks::isAffiliateURL(const QString& url) const
{
    return RZCAffiliateManager::isAffiliateURL(url);
}

QString RZCAffiliateManagerLinks::viewItemURLForSiteID(qint64 siteID, const QString& itemID) const
{
    return RZCAffiliateManager::viewItemURLForSiteID(siteID, itemID);
}

namespace RZCItemUpdaterServices {

std::shared_ptr<RZCItemPicturesProtocol> itemsOwnPictures()
{
    // Creates the service but does not install it; pictures() returns it only after setPictures.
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
    // The slot is read once into a local, so the pointer tested is the one returned.
    if (auto installed = g_siteTable.get())
        return installed;
    // Made on first use and then kept; setting the slot to null brings it back into use.
    static const auto shared = std::make_shared<RZCSharedSiteTable>();
    return shared;
}

std::shared_ptr<RZCSiteTableProtocol> installedSiteTable()
{
    // No fallback here: null shows that nothing is installed.
    return g_siteTable.get();
}

void setSiteTable(const std::shared_ptr<RZCSiteTableProtocol>& table)
{
    g_siteTable.set(table);
}

} // namespace RZCItemUpdaterServices
