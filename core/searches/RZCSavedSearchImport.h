#pragma once

#include <core/operations/RZCPurchasingServices.h>

// The import of the My eBay saved searches after a sign-in, over the
// program's own stores: the searches the My eBay answers brought
// (RZCSearchStorage) go into the application's saved-search store (which
// saves its file on the change notices) and up to the cloud. The store and the synchroniser are
// the application delegate's, looked up on each call. Main thread.
class RZCSearchRequestManagerImportTarget : public RZCSavedSearchImportTarget
{
public:
    QStringList myEbaySearchTitles() const override;
    bool hasLiveSearchRequestWithUID(const QString& uid) const override;
    void importMyEbaySearch(int index, const QString& uid) override;
    void retrieveSearchRequestInfosFromCloud() override;
};
