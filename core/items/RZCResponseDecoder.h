#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class EBayGetMyeBayBuyingResponseType;
class EBayGetMyeBaySellingResponseType;
class EBayItemType;
class EBayMyeBayFavoriteSearchType;
class EBayOrderTransactionType;
class EBayTransactionType;
class EFBaseFindingServiceResponse;
class RZCFindResult;
class RZCSearchRequest;

// Turns parsed eBay answers into the model: My eBay buying pages into the
// shared item store's buying stages, selling pages into its selling stages,
// and Finding pages into find results whose items the Finding updater
// filled. Stateless; class operations only.
class RZCResponseDecoder
{
public:
    RZCResponseDecoder() = delete;

    // One GetMyeBayBuying page into the shared store, every listing from the
    // watch list of this account: watched listings under "Expired" (ended)
    // or "Active", running best-offer listings under "Active", bids under
    // "Winning" when this account's eBay user (accountUsername) is the high
    // bidder, else "Outbid", won purchases under "Won", lost listings under
    // "Lost"; then the account's My eBay saved searches are imported.
    // Nothing happens while no account is signed in. Main thread (asserted).
    static void processGetMyEBayBuyingResponse(const std::shared_ptr<EBayGetMyeBayBuyingResponseType>& response,
                                               const QString& accountID, const QString& accountUsername);
    // Each search, in order, to processFavoriteSearch() (or the processor set).
    static void processFavoriteSearches(const QList<std::shared_ptr<EBayMyeBayFavoriteSearchType>>& searches);
    // A transaction without buyer gets an empty one; a buyer without user
    // ID gets ebayUserID (empty: the signed-in user's).
    static void updateTransactionBuyerWithSignedInUserID(EBayTransactionType& transaction,
                                                         const QString& ebayUserID);
    // A listing without seller gets an empty one; a seller without user ID
    // gets the eBay user of the account with that ID (empty ID: the
    // signed-in user).
    static void updateItemSellerIDWithSignedInUserID(EBayItemType& item, const QString& accountID);
    static QList<std::shared_ptr<EBayItemType>>
    setSignedInSellerIDInItems(const QList<std::shared_ptr<EBayItemType>>& items, const QString& accountID);
    // One purchase, as a new transaction item, into the shared store under
    // the stage (with the seller filled in for "Sold" and the buyer for
    // "Won"). A purchase already stored keeps its stored object.
    static void storeTransactionType(const std::shared_ptr<EBayTransactionType>& transaction, const QString& stage,
                                     const QString& accountID, const QString& accountUsername,
                                     bool fromWatchlist);
    // Each order transaction's transaction, or without one every transaction
    // of its order.
    static void storeEBayOrderTransactionTypes(const QList<std::shared_ptr<EBayOrderTransactionType>>& orders,
                                               const QString& stage, const QString& accountID,
                                               const QString& accountUsername, bool fromWatchlist);
    // One GetMyeBaySelling page into the selling stages ("Sold", "Scheduled",
    // "Running", "Unsold"), sellers filled in.
    static void processGetMyEBaySellingResponse(const std::shared_ptr<EBayGetMyeBaySellingResponseType>& response,
                                                const QString& accountID, const QString& accountUsername);
    // One Finding page as a new find result: the page's items with an ID,
    // the first of each ID, in page order, each the shared store's item of
    // that ID (or a new one, not stored) brought up to date on the main
    // thread while the caller waits; the paging values and histograms.
    // Never on the main thread (assertion "Must not be on main thread"). A
    // null response gives an empty result.
    static std::shared_ptr<RZCFindResult>
    processBaseFindingServiceResponse(const std::shared_ptr<EFBaseFindingServiceResponse>& response,
                                      const QString& requestID);

    // What processFavoriteSearches() hands each search to instead of
    // processFavoriteSearch() (tests); null restores processFavoriteSearch().
    using FavoriteSearchProcessor = std::function<void(const std::shared_ptr<EBayMyeBayFavoriteSearchType>&)>;
    static void setFavoriteSearchProcessor(FavoriteSearchProcessor processor);

    // ---- My eBay saved searches (RZCResponseDecoderFavoriteSearches.cpp) ----

    // Imports one My eBay saved search into the shared RZCSearchStorage as a
    // temporary search, unless a search of that web address is there
    // already or the address cannot be taken over. Main thread (asserted).
    static void processFavoriteSearch(const std::shared_ptr<EBayMyeBayFavoriteSearchType>& favoriteSearch);
    // A new search filled from a web search address; null for an address on
    // no marketplace site (silently) or one that cannot be taken over
    // (logged "Could not parse favorite search query %@").
    static std::shared_ptr<RZCSearchRequest> parseRequestFromSearchQuery(const QString& searchQuery);
    // The text is an address whose host belongs to a site of the sites table.
    static bool shouldParseQuery(const QString& searchQuery);
    // Takes over the address's query ("_sacat", "_udlo"/"_udhi"/"LH_Price",
    // "LH_*" filters, bid counts, proximity, "_sop", "_nkw") and its site.
    // False for no address, a host of no site, no query, or a seller's store
    // page ("m.html"). "+" in "_nkw" and "_fpos" reads as a blank.
    static bool setOptionsInRequest(RZCSearchRequest& request, const QString& searchURL);
    // Takes over the entry's name, keywords, address, sort and postal code.
    static void setOptionsInRequest(RZCSearchRequest& request, const EBayMyeBayFavoriteSearchType& favoriteSearch);
};
