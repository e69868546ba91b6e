#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

class ESGetCategoryInfoResponseType;

// A site's store of category information as the GetCategoryInfo parent walk
// uses it. The category storage of the saved searches implements it; the
// operation manager finds a site's store through the function installed
// with RZCOperationManager::setCategoryStorageForSite().
//
// Called from operation threads: implementations guard themselves.
class RZCCategoryStorageProtocol
{
public:
    virtual ~RZCCategoryStorageProtocol();

    virtual bool hasInformationForCategoryID(qint64 categoryID) = 0;
    virtual void saveGetCategoriesInfoResponse(const std::shared_ptr<ESGetCategoryInfoResponseType>& response,
                                               qint64 categoryID, qint64 siteID) = 0;
};

using RZCCategoryStoragePtr = std::shared_ptr<RZCCategoryStorageProtocol>;
// The store of a site (sharedCategoryStorageForSiteID); null: none.
using RZCCategoryStorageForSite = std::function<RZCCategoryStoragePtr(qint64 siteID)>;
