#pragma once

#include "RZCCategoryStorageProtocol.h"
#include "RZCOperationItem.h"
#include "RZCShoppingAPIOperation.h"

#include <platform/Error.h>
#include <platform/OperationQueue.h>

#include <QDateTime>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ESAbstractResponseType;
class ESSimpleItemType;
class EBayAffiliateTrackingDetailsType;
class EBayOfferType;
class MVESConnector;
class MVEbayConnector;
class MVNSOperation;
class RZCAccount;
class RZCGenericEbayOperation;
class RZCGetMyeBayBuyingOperation;
class RZCPlaceOfferOperation;
class RZCTradingAPIBlockOperation;
class RZCVariation;
class EFBaseFindingServiceRequest;
class EFBaseFindingServiceResponse;
class MVEFConnector;
class RZCErrorEnvelope;
class RZCFindingAPIBlockOperation;
class RZCItem;
class RZCMyEbayBuyingRefreshProtocol;
class RZCPurchasingTradingCalls;
class RZCSearchRequest;
class RZCWatchListOperationsProtocol;
namespace qv {
class DateFormatter;
}
class RZCItemUpdaterSink;
class RZCPictureOperationSource;

// Posted on the thread that queued an operation; object: the operation,
// user info {"queue": the qv::OperationQueue*}. Nothing observes it.
inline const QString kRZCOperationQueuedNotification = QStringLiteral("RZCOperationQueuedNotification");
inline const QString kRZCOperationQueuedQueueKey = QStringLiteral("queue");

// Operation contexts of the Shopping calls started here.
inline const QString kRZCGetCategoryInfoContext = QStringLiteral("RZCGetCategoryInfoContext");
inline const QString kRZCGetCategoryInfoRequestContext = QStringLiteral("RZCGetCategoryInfoRequest");
inline const QString kRZCGetShippingCostsRequestContext = QStringLiteral("RZCGetShippingCostsRequest");
inline const QString kRZCFindProductsRequestContext = QStringLiteral("RZCFindProductsRequestContext");
inline const QString kRZCGetUserProfileRequestContext = QStringLiteral("RZCGetUserProfileRequestContext");

// Finding searches and keyword suggestions.
inline const QString kRZCLookAheadSearchContext = QStringLiteral("RZCLookAheadSearchContext");
inline const QString kRZCRecommendationsUserInfoKey = QStringLiteral("recommendations");
inline const QString kRZCFindResultPageReceivedNotification = QStringLiteral("RZCFindResultPageReceivedNotification");
// Setting: host (and port) of the web search-suggestion service.
inline const QString kRZCSuggestionServiceHostKey = QStringLiteral("RZCSuggestionServiceHost");
inline const QString kRZCDefaultSuggestionServiceHost = QStringLiteral("suggestqueries.google.com");

// User-info keys of the operations started here.
inline const QString kRZCOperationUserInfoItemsKey = QStringLiteral("items");
// A GetMultipleItems batch's requested item IDs (QStringList), kept also
// when it fails, so that whoever waits for an item's details learns why.
inline const QString kRZCOperationUserInfoRequestedItemIDsKey = QStringLiteral("requestedItemIDs");
inline const QString kRZCOperationUserInfoItemIDKey = QStringLiteral("itemID");
inline const QString kRZCOperationUserInfoResponseKey = QStringLiteral("response");

// Operation contexts of the Trading calls started here (the blank after
// "getUser" belongs to it).
inline const QString kRZCGetUserOperationContext = QStringLiteral("getUser ");
inline const QString kRZCGetAllBiddersOperationContext = QStringLiteral("getAllBidders");
inline const QString kRZCGetItemOperationContext = QStringLiteral("RZCGetItemOperation");
inline const QString kRZCAddToWatchlistOperationContext = QStringLiteral("RZCAddToWatchlistOperation");
inline const QString kRZCRemoveFromWatchlistOperationContext = QStringLiteral("RZCRemoveFromWatchlistOperation");

// User-info keys of the Trading calls: GetUser's user record (an
// EBayUserType), GetAllBidders' parsed answer and item ID.
inline const QString kRZCUserType = QStringLiteral("userType");
inline const QString kRZCResponse = QStringLiteral("response");
inline const QString kRZCItemID = QStringLiteral("itemID");

// Debug setting: PlaceOffer sends nothing and only logs what it would do.
inline const QString kRZCDebugDoNotPlaceOffersDefaultsKey = QStringLiteral("debugDoNotPlaceOffers");

Q_DECLARE_METATYPE(qv::OperationQueue*)

// Every eBay call of the program, for the routing table.
enum class RZCEbayCall
{
    GetUser,              // background
    GetUserUserInitiated, // at sign-in
    GetAllBidders,
    GetMyeBayBuying,
    PlaceOffer,
    GetItem,
    GetItemUserInitiated,
    AddToWatchList,
    RemoveFromWatchList,
    GetMultipleItems,
    GetMultipleItemsUserInitiated,
    GetCategoryInfo,
    GetShippingCosts,
    FindProducts,
    GetUserProfile,
    GetImage,
    FindingSearch,
    KeywordSuggestion,
    OAuthCodeExchange,
};

class RZCOperationManager;
using RZCOperationManagerPtr = std::shared_ptr<RZCOperationManager>;

// The one place through which the program starts eBay calls. It owns the six
// queues every eBay operation runs on, decides which queue and priority a
// call gets, posts the queued notice for every operation it queues, holds the
// Finding settings, and starts the Shopping calls that touch items
// (GetMultipleItems, GetShippingCosts), the GetCategoryInfo parent walk,
// FindProducts, GetUserProfile and the picture downloads. The Trading calls
// and the Finding searches are added to it by their own files and queue
// through addOperation(op, call).
//
// The OAuth token refresh is not routed here: it keeps its own queue in the
// connector layer, so calls waiting on these queues can never hold it up.
//
// Operations are made on the calling thread (the main thread, except where a
// member says otherwise) and run on the queues; their results reach the model
// on the main thread. The queues, the Finding settings and the installed
// helpers may be used from any thread.
class RZCOperationManager
{
public:
    // The queues' names, widths and qualities of service, in the order made.
    static inline const QString ImportantQueueName = QStringLiteral("com.tessarine.important-ebay");
    static inline const QString GeneralQueueName = QStringLiteral("com.tessarine.general-ebay");
    static inline const QString SearchQueueName = QStringLiteral("com.tessarine.search");
    static inline const QString ImageQueueName = QStringLiteral("com.tessarine.get-image");
    static inline const QString SerialQueueName = QStringLiteral("com.tessarine.operions-serial");
    static inline const QString ShippingCostQueueName = QStringLiteral("com.tessarine.get-shipping-costs");

    // The one manager, made on first use (thread-safe) and kept for the
    // whole process, with the item pictures' operations installed.
    static RZCOperationManagerPtr sharedRZCOperationManager();
    // Tests: cancels what the shared one queued and drops it; the next call
    // makes a new one.
    static void forgetSharedInstance();

    // A manager of its own, with its own queues (the program uses only the
    // shared one).
    RZCOperationManager();
    ~RZCOperationManager();
    RZCOperationManager(const RZCOperationManager&) = delete;
    RZCOperationManager& operator=(const RZCOperationManager&) = delete;

    // --- Queues ---

    qv::OperationQueue& importantEbayOperationQueue() { return m_important; }
    qv::OperationQueue& generalEbayOperationQueue() { return m_general; }
    qv::OperationQueue& searchOperationQueue() { return m_search; }
    qv::OperationQueue& getImageOperationQueue() { return m_image; }
    qv::OperationQueue& oneAtATimeQueue() { return m_serial; }
    qv::OperationQueue& getShippingCostQueue() { return m_shippingCost; }
    // The six, in the order made.
    std::vector<qv::OperationQueue*> allQueues();

    void setMaxConcurrentOperationCountForGeneralQueue(int count);
    void setMaxConcurrentOperationCountForSearchQueue(int count);
    void setMaxConcurrentOperationCountForImageQueue(int count);
    void setMaxConcurrentOperationCountForShippingCostQueue(int count);

    // --- Queuing ---

    // Adds the operation to the queue, then posts the queued notice on the
    // default notification centre, on the calling thread.
    void addOperation(const qv::OperationPtr& op, qv::OperationQueue& queue);
    void addImportantEbayOperation(const qv::OperationPtr& op);
    void addGeneralEbayOperation(const qv::OperationPtr& op);
    void addSearchOperation(const qv::OperationPtr& op);
    void addGetImageOperation(const qv::OperationPtr& op);

    // The routing table: the call's queue and the priority it is given
    // before queuing (none: the operation keeps its own, the default).
    struct Route
    {
        qv::OperationQueue* queue;
        std::optional<qv::Operation::QueuePriority> priority;
    };
    Route routeForCall(RZCEbayCall call);
    // Gives the operation its call's priority and queues it on its call's
    // queue through addOperation().
    void addOperation(const qv::OperationPtr& op, RZCEbayCall call);

    // Cancels every operation of the general, search and picture queues; the
    // important, serial and shipping-cost queues are left alone.
    void cancelAllOperations();

    // --- Shopping support ---

    // A new Shopping connector for no account from the application's
    // services; null before they exist. Every Shopping operation here gets
    // its own, so a site set on it concerns that operation alone.
    static std::shared_ptr<MVESConnector> defaultESConnector();
    // True when the answer's "Ack" is exactly "Success", or exactly "Warning"
    // while warnings are not errors. A null answer fails. Builds no envelope.
    static bool validateShoppingAPIAckInResponse(const ESAbstractResponseType* response,
                                                 bool treatWarningsAsErrors);

    // --- Shopping calls. Each answers the operation it queued, or null when
    // it queued none. ---

    // Full details of the items (one request, the site of the first item),
    // on the important queue when user-initiated, else the general one. The
    // returned listings are applied to their items on the main thread before
    // the operation ends; the user info's "items" holds the requested items
    // when the answer was accepted ("Success", "Warning", "PartialFailure"),
    // else the erroneous items (then response() keeps the answer). Nothing
    // for an empty list.
    RZCShoppingAPIBlockOperationPtr addGetMultipleItemsOperationForItems(const RZCOperationItemList& items,
                                                                         bool userInitiated,
                                                                         const QString& context,
                                                                         bool includeDescription,
                                                                         bool includeShipping);
    // The main-thread update of one item from its listing record.
    void updateItem(const RZCOperationItemPtr& item, const std::shared_ptr<ESSimpleItemType>& record,
                    bool includeDescription, bool includeShipping);

    // The shipping costs of the item to the user's postal code and country
    // (read now), on the shipping-cost queue. An accepted answer for
    // quantity 1 is applied to the item's shipping summary on the main
    // thread; a failed one is not (its envelope tells why). The user info
    // holds "itemID" and "response" (the parsed answer) in every case.
    RZCShoppingAPIBlockOperationPtr addGetShippingCostsOperationForItem(const RZCOperationItemPtr& item,
                                                                        qint64 quantity);
    // Cancels every operation of the shipping-cost queue, then asks for
    // quantity 1 for each item whose shipping summary is not available.
    void addGetShippingCostsOperationsForItems(const RZCOperationItemList& items);

    // Stores the category and then its parents, one GetCategoryInfo call
    // each, until a category the site's store knows, a parent 0 or lower
    // (except the root, -1), or a failed answer. A walk of the same site and
    // category that is still queued or running is cancelled first.
    RZCShoppingAPIBlockOperationPtr addGetAllParentCategoriesInfoRequestForCategoryID(qint64 categoryID,
                                                                                      qint64 siteID);
    // One GetCategoryInfo call, stored when accepted.
    RZCShoppingAPIBlockOperationPtr addGetCategoriesInfoRequestForCategoryID(qint64 categoryID,
                                                                             qint64 siteID);
    // The context of the parent walk of that category.
    static QString getCategoryInfoContext(qint64 siteID, qint64 categoryID);

    // Looks the product up and stores the first table cell of its details
    // page in the product storage. While a look-up of the same product and
    // site is queued or running, nothing more is queued.
    RZCShoppingAPIBlockOperationPtr addFindProductsOperationForProductID(const QString& productID,
                                                                         qint64 siteID);

    // Asks eBay for each user's profile and calls completion on the main
    // thread with the IDs that are kept: those eBay answered for, and those
    // whose call got no answer at all (so an outage never shortens the
    // caller's list). IDs eBay answered with a failure are left out. The
    // operation goes to the general queue 0.1 s later on the calling
    // thread's event loop (the main thread in every use); it is answered at
    // once. Before the application's services exist nothing is queued and
    // completion is never called.
    using UserProfileCompletion = std::function<void(const QStringList& userIDs)>;
    RZCShoppingAPIBlockOperationPtr addGetUserProfileForUserIDs(const QStringList& userIDs,
                                                                UserProfileCompletion completion);

    // The items that eBay reports as no longer served (errors "10.12" and
    // "10.15", whose parameters name the item IDs) and that have no end
    // time. Each gets the end date the end-time cache knows for it, else now
    // minus 90 days, which the cache then keeps; set on the main thread, the
    // caller waiting. Empty when there are none. Any thread; may block on
    // the main thread, so the main thread must not wait for the caller.
    RZCOperationItemList erroneousItemsFromItems(const RZCOperationItemList& items,
                                                 const std::shared_ptr<ESAbstractResponseType>& response);

    // --- Trading calls (main thread; each answers the operation it queued,
    // or null when it queued none) ---

    using CompletionBlock = std::function<void(const std::shared_ptr<MVNSOperation>&)>;

    // A background GetUser with the account's own connector; the default
    // completion applies (token-error check, account update).
    std::shared_ptr<RZCTradingAPIBlockOperation> addGetUserOperationForAccountID(const QString& accountID);
    // GetUser (context "getUser "). User-initiated: important queue at high
    // priority, else the general queue. An accepted answer (warnings
    // accepted) puts {"userType": the user record} into userInfo and, on the
    // main thread, fills an empty postal code and country from the
    // registration address and posts the cloud preferences notice. Without a
    // completion the default completion runs: validateTokenError(), then the
    // account is updated from the user record when there is one.
    std::shared_ptr<RZCTradingAPIBlockOperation>
    addGetUserOperationForAccountID(const QString& accountID, bool userInitiated,
                                    const std::shared_ptr<MVEbayConnector>& connector, CompletionBlock completion);
    // GetAllBidders in mode "ViewAll" (context "getAllBidders"); an accepted
    // answer leaves {"response", "itemID"} in userInfo.
    std::shared_ptr<RZCTradingAPIBlockOperation> addGetAllBiddersOperationForItemWithID(const QString& itemID,
                                                                                        const QString& accountID);
    // Queues a My eBay refresh of the account on the serial queue, unless an
    // equal one (RZCGetMyeBayBuyingOperation::isEqualToOperation) is waiting
    // or running there: then nothing is queued, the new operation never runs
    // and its completion is never called (null is answered).
    std::shared_ptr<RZCGetMyeBayBuyingOperation>
    addGetMyEBayBuyingOperationWithAccount(const std::shared_ptr<RZCAccount>& account, CompletionBlock completion);
    // The Trading error codes meaning the account's token is not accepted.
    static QList<qint64> tradingTokenErrors();
    // After a background GetUser: a token error in the envelope (warnings
    // too) alerts once per account and marks the account (tokenError,
    // tokenErrorShown), saved.
    void validateTokenError(const std::shared_ptr<RZCGenericEbayOperation>& operation);
    // The modal "Account not Authorized" panel for the account.
    void showTokenErrorForAccount(const std::shared_ptr<RZCAccount>& account);

    // A bid or purchase (general queue, very high priority). With a
    // variation its specifics go along and its price, formatted "%.2f",
    // replaces the offer's maximum bid. With "debugDoNotPlaceOffers" on
    // nothing is queued, only logged. An empty account ID is a programming
    // error.
    std::shared_ptr<RZCPlaceOfferOperation>
    startPlaceOfferOperationForOffer(const std::shared_ptr<EBayOfferType>& offer,
                                     const std::shared_ptr<RZCVariation>& variation, const QString& itemID,
                                     const QString& accountID,
                                     const std::shared_ptr<EBayAffiliateTrackingDetailsType>& affiliateTracking);
    // GetItem (context "RZCGetItemOperation", userInfo {"itemID"}); on the
    // important queue when user-initiated, else the general one. An accepted
    // answer's item is stored in the shared item store without a stage on
    // the main thread. No account ID: the default account's connector. A
    // null item ID is a programming error.
    std::shared_ptr<RZCTradingAPIBlockOperation>
    addGetItemOperationForItemID(const QString& itemID, bool userInitiated, const QString& accountID);
    // AddToWatchList / RemoveFromWatchList for the items (general queue).
    // The service's harmless codes (already watched, not watched ...) are
    // dropped; what remains, or an answer that could not be read, ends in
    // the envelope.
    std::shared_ptr<RZCTradingAPIBlockOperation> startAddToWatchListOperationForAccountID(const QString& accountID,
                                                                                         const QStringList& itemIDs);
    std::shared_ptr<RZCTradingAPIBlockOperation>
    startRemoveFromWatchListOperationForAccountID(const QString& accountID, const QStringList& itemIDs);

    // The manager as the item's watch-list operations and the favourites'
    // My eBay refresh (one object), and as purchasing's Trading calls; each
    // holds it weakly. The launch puts them into their slots
    // (RZCItemServices, RZCFavoritesServices, RZCPurchasingServices).
    struct Services
    {
        std::shared_ptr<RZCWatchListOperationsProtocol> watchListOperations;
        std::shared_ptr<RZCMyEbayBuyingRefreshProtocol> myEbayRefresh;
        std::shared_ptr<RZCPurchasingTradingCalls> tradingCalls;
    };
    static Services servicesFor(const RZCOperationManagerPtr& manager);

    // --- Pictures (main thread) ---

    // The picture queue holds an equal operation, waiting or running.
    bool imageOperationAlreadyScheduled(const qv::OperationPtr& op);
    // Queues a picture operation for each of the item's pictures that needs
    // a download, with its position in the item's list as picture index,
    // unless an equal one is scheduled; answers how many were queued.
    int triggerGetImageForNotDownloadedImagesInItem(const RZCOperationItemPtr& item);
    // The gallery picture when it needs a download (queued unless already
    // scheduled); true in both cases.
    bool triggerGetGalleryImageOperationForItem(const RZCOperationItemPtr& item);
    // The first picture when it needs a download, as above.
    bool triggerGetImageForFirstImageOfItem(const RZCOperationItemPtr& item);

    // --- What other parts of the program install (any thread) ---

    // The item updater the item updates are handed to; without one, only the
    // manager's own steps run.
    void setItemUpdater(const std::shared_ptr<RZCItemUpdaterSink>& updater);
    std::shared_ptr<RZCItemUpdaterSink> itemUpdater() const;
    // The picture operations; without them no picture is queued.
    void setPictureOperationSource(const std::shared_ptr<RZCPictureOperationSource>& source);
    std::shared_ptr<RZCPictureOperationSource> pictureOperationSource() const;
    // The category stores per site; without them a parent walk stores
    // nothing and ends at once.
    void setCategoryStorageForSite(RZCCategoryStorageForSite storageForSite);
    RZCCategoryStoragePtr categoryStorageForSite(qint64 siteID) const;

    // --- Finding settings ---

    qint64 findingAPIPageSize() const;
    void setFindingAPIPageSize(qint64 size);
    QStringList findingAPIOutputSelectors() const;
    void setFindingAPIOutputSelectors(const QStringList& selectors);
    // The running-search counters of the Finding searches.
    QVariantMap findingAPIOperationsCounts() const;
    void setFindingAPIOperationsCounts(const QVariantMap& counts);

    // --- Finding searches and keyword suggestions
    // (RZCOperationManagerFinding*.cpp, RZCOperationManagerSuggestions.cpp) ---

    // Queues a paged search on the search queue: pages of findingAPIPageSize
    // until the result holds what the server counts or the search's
    // maxItemCount (read now; a page above it is cut), merged without
    // duplicates; itemsOnFirstPage > 0 first fetches a short page of that
    // size. Consumers read findResult() and errorEnvelope() when it ended.
    // In the eBay sandbox the operation only ends with the envelope "not
    // available in the sandbox". Null when no Finding connector exists.
    std::shared_ptr<RZCFindingAPIBlockOperation>
    addFindingAPIOperationWithSearchRequest(const std::shared_ptr<RZCSearchRequest>& search,
                                            qint64 itemsOnFirstPage,
                                            const std::shared_ptr<const QString>& context);
    // Cancels the suggestion operations in the search queue and queues a new
    // one 0.01 s later on the calling thread's event loop; answered at once.
    // Its userInfo's "recommendations" (a list of texts) is set when it
    // ended with suggestions.
    std::shared_ptr<RZCFindingAPIBlockOperation> addLookAheadSearchOperationForKeyword(const QString& keyword);
    // The request for the search, with the connector set up for it (site,
    // or the credentials of a completed-listings search); verb gets the
    // service operation's name. Any thread.
    std::shared_ptr<EFBaseFindingServiceRequest>
    findingServiceRequestForRequest(const RZCSearchRequest& search, MVEFConnector& connector, QString* verb);
    // The answer as the response record of the search's kind; null for no
    // data or data that cannot be read.
    std::shared_ptr<EFBaseFindingServiceResponse> findingServiceResponseForReceivedData(const QByteArray& data,
                                                                                      const RZCSearchRequest& search);
    // The first service error's message, else the transport's (a failed
    // connection, an HTTP error status), else "A search error occured."
    static std::shared_ptr<RZCErrorEnvelope>
    errorEnvelopeFromFindingAPIResponse(const std::shared_ptr<EFBaseFindingServiceResponse>& response,
                                        const qv::Error& transportError = qv::Error());
    // Running searches per context text (entries stay, at 0).
    void increaseCountForFindAPIOperationWithContext(const QString& context);
    void decreaseCountForFindAPIOperationWithContext(const QString& context);
    qint64 countForFindingAPIOperationWithContext(const QString& context) const;
    bool hasQueuedFindingAPIOperationWithContext(const QString& context) const;
    // Posts "RZCFindResultPageReceivedNotification" (object: the operation)
    // on the main thread, without waiting.
    void postFindResultPageReceivedNotification(const std::shared_ptr<RZCFindingAPIBlockOperation>& op);
    // A formatter kept per thread under key: GMT, "en_US_POSIX".
    static qv::DateFormatter& dateFormatterWithDateFormat(const QString& format, const QString& key);

    // Variants that nothing in the program starts (general queue).
    std::shared_ptr<RZCFindingAPIBlockOperation>
    addFindingAPICountOperationWithSearchRequest(const std::shared_ptr<RZCSearchRequest>& search,
                                                 const QDateTime& startDate,
                                                 const std::shared_ptr<const QString>& context);
    // Named apart from the paged search, so a literal page count can never
    // pick the wrong one.
    std::shared_ptr<RZCFindingAPIBlockOperation>
    addFindingAPIOperationWithSearchRequestMaxPages(const std::shared_ptr<RZCSearchRequest>& search,
                                                    qint64 maxPages,
                                                    const std::shared_ptr<const QString>& context);
    std::shared_ptr<RZCFindingAPIBlockOperation>
    addReverseFindingAPIOperationWithSearchRequest(const std::shared_ptr<RZCSearchRequest>& search,
                                                   const QList<std::shared_ptr<RZCItem>>& existingItems,
                                                   const std::shared_ptr<const QString>& context);

    // The host of the suggestion service (setting kRZCSuggestionServiceHostKey).
    static QString suggestionServiceHost();
    // PEM file the suggestion requests trust instead of the system's store;
    // empty: the system's. For tests against a local TLS server.
    static void setSuggestionServiceCAFile(const QString& path);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<RZCItemUpdaterSink> m_itemUpdater;
    std::shared_ptr<RZCPictureOperationSource> m_pictureSource;
    RZCCategoryStorageForSite m_categoryStorageForSite;
    qint64 m_findingAPIPageSize = 25;
    QStringList m_findingAPIOutputSelectors;
    QVariantMap m_findingAPIOperationsCounts;
    // Product keys of the FindProducts calls queued and not yet finished.
    QSet<QString> m_pendingProductKeys;

    // Declared last, so destroyed first: destroying a queue waits for its
    // operations, which may still reach the fields above.
    qv::OperationQueue m_important;
    qv::OperationQueue m_general;
    qv::OperationQueue m_search;
    qv::OperationQueue m_image;
    qv::OperationQueue m_serial;
    qv::OperationQueue m_shippingCost;
};
