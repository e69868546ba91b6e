#pragma once

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

class EFAffiliate;
class EFAspectFilter;
class EFAspectHistogramContainer;
class EFFindCompletedItemsRequest;
class EFFindItemsAdvancedRequest;
class EFItemFilter;
class RZCSearchRequest;

// Turns a saved search into a Finding request: findItemsAdvanced for an
// ordinary search, findCompletedItems for a search of completed listings.
// The operation manager adds the connector's global ID, the output
// selectors, the paging and, for completed items, the credentials.
//
// Stateless; called on the Finding operation's thread while the user may
// edit the search on the main thread. Each field is read once, whole, so a
// concurrent edit can mix old and new fields but never damages a record.
// Text the user typed (keywords, aspect names and values) travels as CDATA.
class RZCFindingAPIRequestFactory
{
public:
    // The affiliate record of a site. Called on operation threads.
    using AffiliateForSiteID = std::function<std::shared_ptr<EFAffiliate>(qint64 siteID)>;
    // Replaces the source of affiliate records, which is the affiliate
    // manager's efAffiliateForSiteID until then; none puts that one back.
    // For tests that watch which sites are asked for. Safe on any thread.
    static void setAffiliateForSiteID(AffiliateForSiteID source);

    // Affiliate, keywords, description search, categories, item filters
    // with the given sellers excluded, aspect filters, buyer postal code
    // (when there is one) and sort order.
    static std::shared_ptr<EFFindItemsAdvancedRequest>
    findItemsAdvancedRequestForSearchRequest(const RZCSearchRequest& search,
                                             const QStringList& excludedUserIDs);
    // For a search whose filter has completedListingsOnly (else the
    // programming error "Invalid parameter not satisfying:
    // inRequest.searchFilter.completedListingsOnly"): the findItemsAdvanced
    // request's keywords, categories, item filters without the end-time
    // ones, aspect filters and buyer postal code, with the preferences'
    // excluded sellers.
    static std::shared_ptr<EFFindCompletedItemsRequest>
    findCompletedItemsRequestForSearchRequest(const RZCSearchRequest& search);

    // The category ID unless it is empty or "-1" (all categories).
    static QStringList categoriesForSearchRequest(const RZCSearchRequest& search);
    static QList<std::shared_ptr<EFItemFilter>>
    itemFiltersForSearchRequest(const RZCSearchRequest& search, const QStringList& excludedUserIDs);
    static QList<std::shared_ptr<EFAspectFilter>>
    aspectFiltersForSearchRequest(const RZCSearchRequest& search);
    // Puts every aspect and value of the request's aspect filters into the
    // container (missing values with count 0), then drops from the request
    // the aspect filters whose aspect the container did not hold before.
    static void addAspectFiltersOfFindItemsAdvancedRequest(EFFindItemsAdvancedRequest& request,
                                                           EFAspectHistogramContainer& container);

    // The currency sent with a price filter: the search's stored code when
    // its site lists it, else the site's first currency (the stored code
    // for a site the table does not know).
    static QString priceFilterCurrencyForSearchRequest(const RZCSearchRequest& search);
};
