#pragma once

#include <QString>
#include <memory>
#include <optional>

class RZCItem;

// What the item updaters and the item store need of three components built
// beside them: the item's pictures, the affiliate view-item links and the
// sites table. The application's launch installs the program's own (tests
// install doubles). Found empty, a slot is a fault (RZCServiceSlot.h); the
// updaters then skip what it would answer: no pictures are added and a
// record's own view-item URL is kept (an affiliate link is not made). The
// sites table falls back to the core's own (RZCSiteDescriptionManager).

// The item's pictures.
class RZCItemPicturesProtocol
{
public:
    virtual ~RZCItemPicturesProtocol();
    // A picture of the item has exactly that URL.
    virtual bool hasImageWithURL(const RZCItem& item, const QString& url) const = 0;
    // Appends a new picture with the URL, flagged as from the listing's
    // picture details or not.
    virtual void addImageObjectWithURLString(RZCItem& item, const QString& url, bool fromEbayPictureDetails) = 0;
    virtual bool hasGalleryImage(const RZCItem& item) const = 0;
    // A new picture with the URL, flagged as from the listing's picture
    // details, becomes the gallery picture.
    virtual void setGalleryImageWithURL(RZCItem& item, const QString& url) = 0;
    // The URL of the last picture; null without one.
    virtual QString dealImageURLString(const RZCItem& item) const = 0;
    // Adds the URL as a picture (flagged) unless the item has it already.
    virtual void setDealImageURLString(RZCItem& item, const QString& url) = 0;
};

// The affiliate view-item links.
class RZCAffiliateLinksProtocol
{
public:
    virtual ~RZCAffiliateLinksProtocol();
    // The URL leads through the affiliate redirect service.
    virtual bool isAffiliateURL(const QString& url) const = 0;
    // The site's view-item link for the item, through that service.
    virtual QString viewItemURLForSiteID(qint64 siteID, const QString& itemID) const = 0;
};

// The sites table.
class RZCSiteTableProtocol
{
public:
    virtual ~RZCSiteTableProtocol();
    // The site whose Finding global ID this is; none for an ID the table
    // does not know.
    virtual std::optional<qint64> siteIDForFindingApiGlobalID(const QString& globalID) const = 0;
};

// The program's own implementations, which the launch installs.
// The core resources' sites table (RZCSiteDescriptionManager).
class RZCSharedSiteTable : public RZCSiteTableProtocol
{
public:
    std::optional<qint64> siteIDForFindingApiGlobalID(const QString& globalID) const override;
};
// The affiliate redirect links of RZCAffiliateManager.
class RZCAffiliateManagerLinks : public RZCAffiliateLinksProtocol
{
public:
    bool isAffiliateURL(const QString& url) const override;
    QString viewItemURLForSiteID(qint64 siteID, const QString& itemID) const override;
};

// The installed implementations; null until installed (the sites table:
// the core's own until one is installed). Any thread.
namespace RZCItemUpdaterServices {

std::shared_ptr<RZCItemPicturesProtocol> pictures();
void setPictures(const std::shared_ptr<RZCItemPicturesProtocol>& pictures);
// The pictures kept on the item itself (RZCItem's images and gallery
// picture), which the program installs. Main thread for the writes.
std::shared_ptr<RZCItemPicturesProtocol> itemsOwnPictures();

std::shared_ptr<RZCAffiliateLinksProtocol> affiliateLinks();
void setAffiliateLinks(const std::shared_ptr<RZCAffiliateLinksProtocol>& links);

std::shared_ptr<RZCSiteTableProtocol> siteTable();
// The table installed, without the fallback (null until one is).
std::shared_ptr<RZCSiteTableProtocol> installedSiteTable();
void setSiteTable(const std::shared_ptr<RZCSiteTableProtocol>& table);

} // namespace RZCItemUpdaterServices
