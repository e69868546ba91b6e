#include "RZCItemUpdaterServices.h"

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

} // namespace

namespace RZCItemUpdaterServices {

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
