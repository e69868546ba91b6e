// The item-side Trading calls the manager starts: PlaceOffer, GetItem and
// the watch-list changes, and the services through which the item and the
// favourites reach them.
#include "RZCOperationManager.h"

#include "RZCAccount.h"
#include "RZCAccountManagerProtocol.h"
#include "RZCAppDelegate.h"
#include "RZCGetMyeBayBuyingOperation.h"
#include "RZCGetMyeBaySellingOperation.h"
#include "RZCPlaceOfferOperation.h"
#include "RZCPurchasingServices.h"
#include "RZCTradingAPIBlockOperation.h"
#include "RZCTradingCallSupport.h"

#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItemServices.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCVariation.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/UserDefaults.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>

namespace {

using namespace RZCTradingCallSupport;

// The error records of a watch-list answer that concern the user: the
// service's "already watched", "not watched" and "list full" notes are
// dropped; an add's "20821" counts as an error even when sent as a warning.
MVArrayPtr watchListErrorsToReport(const EBayAbstractResponseType& response, bool adding)
{
    // The two directions read different lists: an add takes the answer's own watch-list errors
    // unfiltered at this point, a removal filters the general error list by code. The result may
    // be empty but is not null, so callers test isEmpty().
    auto kept = std::make_shared<MVArray>();
    if (adding) {
        // Unchecked cast: adding must be the same flag that chose the response class, as it is in
        // makeWatchListOperation().
        const auto& add = static_cast<const EBayAddToWatchListResponseType&>(response);
        for (const auto& error : add.watchListErrors())
            kept->append(MVGeneratedObjectPtr(error));
        return kept;
    }
    // Codes are compared as whole strings. A removal answered with 20820 and 931 keeps just the
    // 931 record.
    static const QStringList harmless = {QStringLiteral("21002"), QStringLiteral("20820"),
                                         QStringLiteral("21003")};
    // The list itself may be null, which the loop condition covers; records that are not of the
    // error class are skipped.
    const MVArrayPtr& errors = response.errorss();
    for (qsizetype i = 0; errors && i < errors->count(); ++i) {
        const auto error = errors->objectAt<EBayErrorType>(i);
        if (error && !harmless.contains(error->errorCode()))
            kept->append(MVGeneratedObjectPtr(error));
    }
    return kept;
}

// Builds the operation for both directions but does not queue it; the manager's two start methods
// do that with the matching call type. The flag adding picks the context, verb, request class,
// response class and error list, and these have to agree, so a change to one branch usually needs
// its counterpart in the other.
RZCTradingAPIBlockOperationPtr makeWatchListOperation(const QString& accountID, const QStringList& itemIDs,
                                                      bool adding)
{
    auto op = RZCTradingAPIBlockOperation::operationWithConnector(tradingConnectorForAccountID(accountID));
    op->setAccountID(accountID);
    op->setAccountUsername(ebayUserIDForAccountID(accountID));
    op->setContext(adding ? kRZCAddToWatchlistOperationContext : kRZCRemoveFromWatchlistOperationContext);
    op->setOperationBlock([itemIDs, adding](const RZCTradingAPIBlockOperationPtr& self) {
        const QString verb =
            adding ? QStringLiteral("AddToWatchList") : QStringLiteral("RemoveFromWatchList");
        std::shared_ptr<EBayAbstractRequestType> request;
        if (adding) {
            // The item IDs are added through the concrete type, and the request is then kept as
            // its base class, so that one send serves both directions.
            auto add = EBayAddToWatchListRequestType::addToWatchListRequestType();
            for (const QString& itemID : itemIDs)
                add->addItemID(itemID);
            request = add;
        } else {
            auto remove = EBayRemoveFromWatchListRequestType::removeFromWatchListRequestType();
            for (const QString& itemID : itemIDs)
                remove->addItemID(itemID);
            request = remove;
        }
        qv::Error transportError;
        // A missing connector yields empty data, which the validation below reports like a failed
        // transfer.
        const auto connector = self->connector();
        const QByteArray data =
            connector ? connector->sendRequestWithToken(*request, verb, &transportError) : QByteArray();
        if (!self->validateReceivedXMLData(data, transportError))
            return;
        const std::shared_ptr<EBayAbstractResponseType> response =
            adding ? std::shared_ptr<EBayAbstractResponseType>(
                         EBayAddToWatchListResponseType::requestWithXMLData(data))
                   : std::shared_ptr<EBayAbstractResponseType>(
                         EBayRemoveFromWatchListResponseType::requestWithXMLData(data));
        // Must precede the ack() tests, which dereference the response.
        if (!response) {
            self->validateResponse(response, true); // the envelope of an unreadable answer
            return;
        }
        // A success ends here with no look at error records, so the operation keeps no envelope
        // from this answer.
        if (response->ack() == QLatin1String("Success"))
            return;
        const MVArrayPtr errors = watchListErrorsToReport(*response, adding);
        // A warning is reported by setting the envelope directly, not through the ack check used
        // for failures. If filtering leaves nothing, for instance a removal warned only with
        // 21003, the operation ends without an envelope.
        if (response->ack() == QLatin1String("Warning")) {
            if (!errors->isEmpty())
                self->setErrorEnvelope(
                    RZCErrorEnvelope::errorEnvelopeWithEBayErrors(errors, self->name(), response->message()));
            return;
        }
        // A failure made only of the harmless notes ends without an error;
        // any other failure, also one that names no error, ends with one.
        const bool onlyHarmless = response->errorss() && !response->errorss()->isEmpty() && errors->isEmpty();
        // Reached for an ack other than "Success" and "Warning". A removal that failed only with
        // 21002 has a non-empty raw list and an empty filtered one, so it is passed over. With no
        // error records at all the raw list is empty too, onlyHarmless is false, and the ack check
        // gets the empty list.
        if (!onlyHarmless)
            self->validateResponseAck(response->ack(), errors, response->message(), true, verb);
    });
    return op;
}

// The manager as the item's watch-list operations and the favourites' My
// eBay refresh; holds it weakly.
class RZCOperationManagerServices : public RZCWatchListOperationsProtocol,
                                    public RZCMyEbayBuyingRefreshProtocol
{
public:
    // Takes a shared pointer, from which the weak one is made; the services do not prolong the
    // manager's life.
    explicit RZCOperationManagerServices(const RZCOperationManagerPtr& manager) : m_manager(manager) {}

    // The started operation is not handed back through this interface. Once the manager is gone,
    // the call does nothing.
    void startAddToWatchListOperationForAccountID(const QString& accountID,
                                                  const QStringList& itemIDs) override
    {
        if (const auto manager = m_manager.lock())
            manager->startAddToWatchListOperationForAccountID(accountID, itemIDs);
    }
    void startRemoveFromWatchListOperationForAccountID(const QString& accountID,
                                                       const QStringList& itemIDs) override
    {
        if (const auto manager = m_manager.lock())
            manager->startRemoveFromWatchListOperationForAccountID(accountID, itemIDs);
    }
    // The favourites know just the account ID, but the manager's method needs the account itself
    // and asserts that it is not null, so it is resolved and checked here.
    void addGetMyEBayBuyingOperationForAccountID(const QString& accountID) override
    {
        const auto manager = m_manager.lock();
        const auto accounts = accountManager();
        const RZCAccountPtr account = accounts ? accounts->accountWithID(accountID) : nullptr;
        if (!manager || !account) {
            MVLog("GetMyeBayBuying not queued: no account %@", accountID);
            return;
        }
        // No completion is supplied, and the result is ignored: null merely means that an equal
        // refresh is already queued.
        manager->addGetMyEBayBuyingOperationWithAccount(account, nullptr);
    }
    // Lets the favourites recognise a finished refresh without knowing the operation class. A null
    // object or another class gives false. The output pointer is optional and is written only when
    // the result is true.
    bool isSuccessfulGetMyEBayBuyingOperation(const qv::ObjectPtr& operation,
                                              QString* accountID) const override
    {
        const auto buying = std::dynamic_pointer_cast<RZCGetMyeBayBuyingOperation>(operation);
        if (!buying || !buying->wasSuccessful())
            return false;
        if (accountID)
            *accountID = buying->accountID();
        return true;
    }

private:
    // Locked anew in each method; the locked pointer keeps the manager alive until that call
    // returns.
    std::weak_ptr<RZCOperationManager> m_manager;
};

// The manager as the Trading calls of purchasing and sign-in; holds it
// weakly (nothing is queued once it is gone).
class RZCOperationManagerPurchasingCalls : public RZCPurchasingTradingCalls
{
public:
    explicit RZCOperationManagerPurchasingCalls(const RZCOperationManagerPtr& manager) : m_manager(manager) {}

    RZCGenericEbayOperationPtr
    startPlaceOfferOperationForOffer(const std::shared_ptr<EBayOfferType>& offer, const RZCVariationPtr& variation,
                                     const QString& itemID, const QString& accountID,
                                     const std::shared_ptr<EBayAffiliateTrackingDetailsType>& affiliateTracking) override
    {
        // Null has two meanings for the caller: the manager is gone, or offers are disabled by the
        // debug setting. In both cases no operation was queued.
        const auto manager = m_manager.lock();
        return manager ? manager->startPlaceOfferOperationForOffer(offer, variation, itemID, accountID,
                                                                   affiliateTracking)
                       : nullptr;
    }
    RZCTradingAPIBlockOperationPtr addGetItemOperationForItemID(const QString& itemID, bool userInitiated,
                                                                const QString& accountID) override
    {
        const auto manager = m_manager.lock();
        return manager ? manager->addGetItemOperationForItemID(itemID, userInitiated, accountID) : nullptr;
    }
    RZCTradingAPIBlockOperationPtr addGetUserOperationForAccountID(const QString& accountID, bool userInitiated,
                                                                   const std::shared_ptr<MVEbayConnector>& connector,
                                                                   Completion completion) override
    {
        // A null completion selects the manager's default handling. If the manager is gone, the
        // completion is dropped without being called, so the caller has to look at the returned
        // pointer.
        const auto manager = m_manager.lock();
        return manager ? manager->addGetUserOperationForAccountID(accountID, userInitiated, connector,
                                                                  std::move(completion))
                       : nullptr;
    }
    // True for the buying and the selling refresh alike; a null operation is neither.
    bool isMyeBayOperation(const RZCGenericEbayOperationPtr& operation) const override
    {
        return std::dynamic_pointer_cast<RZCGetMyeBayBuyingOperation>(operation) ||
               std::dynamic_pointer_cast<RZCGetMyeBaySellingOperation>(operation);
    }

private:
    std::weak_ptr<RZCOperationManager> m_manager;
};

} // namespace

// Prepares a bid or purchase completely and queues it as the last step. The account ID must not be
// empty and the offer must not be null. Callers must also handle a null result, which comes from
// the debug setting tested first.
RZCPlaceOfferOperationPtr RZCOperationManager::startPlaceOfferOperationForOffer(
    const std::shared_ptr<EBayOfferType>& offer, const RZCVariationPtr& variation, const QString& itemID,
    const QString& accountID, const std::shared_ptr<EBayAffiliateTrackingDetailsType>& affiliateTracking)
{
    QV_ASSERT_PARAM(0 < accountID.length(), "0 < [inAccountID length]");
    QV_ASSERT_PARAM(offer != nullptr, "inOffer");
    // Stands before the operation is created, so with this setting on nothing can reach the queue;
    // the offer is just logged.
    if (qv::UserDefaults::standard().boolForKey(kRZCDebugDoNotPlaceOffersDefaultsKey)) {
        // An offer need not carry a maximum bid; the log then shows a price of 0.00.
        const auto maxBid = offer->maxBid();
        MVLog("Offers disabled. %@ should place offer '%@' for %ld item(s) and price %.2f",
              ebayUserIDForAccountID(accountID), offer->action(), offer->quantity(),
              maxBid ? maxBid->contents() : 0.0);
        return nullptr;
    }
    auto op =
        std::make_shared<RZCPlaceOfferOperation>(tradingConnectorForAccountID(accountID), itemID, offer);
    op->setAccountID(accountID);
    op->setAffiliateTrackingDetails(affiliateTracking);
    // A variation brings its own price, which replaces the offer's maximum bid: with 10.00 in the
    // offer and a variation at 12.50, the offer holds 12.50 afterwards. Without a variation the
    // offer stays as the caller filled it.
    if (variation) {
        op->setVariationSpecifics(
            EBayNameValueListArrayType::variationSpecificsWithSpecifics(variation->specifics()));
        // Sent rounded to cents, whatever the offer held before.
        offer->setMaxBidValue(variation->price());
    }
    // Queued after the tracking details, specifics and price are set, because the operation may
    // start once it is in the queue.
    addOperation(op, RZCEbayCall::PlaceOffer);
    return op;
}

// Work is split in two: the operation block fetches and parses, the main-thread completion
// validates the answer and passes the item on. The item storage and the favourites are thus
// updated on the main thread.
RZCTradingAPIBlockOperationPtr RZCOperationManager::addGetItemOperationForItemID(const QString& itemID,
                                                                                 bool userInitiated,
                                                                                 const QString& accountID)
{
    QV_ASSERT_TEXT(!itemID.isNull(), QStringLiteral("itemID is required for get item operation"));
    auto op = RZCTradingAPIBlockOperation::operationWithConnector(tradingConnectorForAccountID(accountID));
    op->setContext(kRZCGetItemOperationContext);
    op->setAccountID(accountID);
    op->setAccountUsername(ebayUserIDForAccountID(accountID));
    // Set before the call runs, so observers can tell which item was meant even when it fails.
    op->setUserInfo({{kRZCItemID, itemID}});
    op->setOperationBlock([itemID](const RZCTradingAPIBlockOperationPtr& self) {
        auto request = EBayGetItemRequestType::getItemRequestType();
        request->addDetailLevel(QStringLiteral("ReturnAll"));
        request->setItemID(itemID);
        qv::Error transportError;
        const auto connector = self->connector();
        const QByteArray data =
            connector ? connector->sendRequestWithToken(*request, QStringLiteral("GetItem"), &transportError)
                      : QByteArray();
        // The response is stored only if usable data came back; the completion relies on this to
        // recognise a failed transfer.
        if (self->validateReceivedXMLData(data, transportError))
            self->setResponse(EBayGetItemResponseType::requestWithXMLData(data));
    });
    // Gets the finished operation as an argument instead of capturing op, which would tie the
    // operation to itself. The static cast holds because the block is attached to an operation of
    // exactly this class.
    op->setMainThreadCompletionBlock([](const MVNSOperationPtr& finished) {
        const auto self = std::static_pointer_cast<RZCTradingAPIBlockOperation>(finished);
        const auto response = std::dynamic_pointer_cast<EBayGetItemResponseType>(self->response());
        if (!self->response())
            return; // the envelope of the failed answer check stays
        // The item is tested last, after the response has passed its check. An accepted answer
        // without an item updates neither the storage nor a favourite.
        if (!self->validateResponse(response, false) || !response->item())
            return;
        // Account ID and user name come from the operation, so the item is filed under the account
        // that asked, whichever is in use by now.
        RZCItemStorage::sharedRZCItemStorage()->storeEBayItemType(
            response->item(), QString(), self->accountID(), self->accountUsername(), false);
        // A favourite keeps an item of its own, which the lists show: it
        // takes the answer too, before the operation's end is announced.
        const RZCAppDelegatePtr delegate = RZCAppDelegate();
        // The favourites manager may be absent; the shared storage has its item by then.
        if (const auto favorites = delegate ? delegate->favoritesManager() : nullptr)
            favorites->updateFavoriteItemWithEBayItemType(response->item(), self->accountID(),
                                                          self->accountUsername());
    });
    // As with GetUser, userInitiated affects only the call type under which the operation is
    // queued.
    addOperation(op, userInitiated ? RZCEbayCall::GetItemUserInitiated : RZCEbayCall::GetItem);
    return op;
}

RZCTradingAPIBlockOperationPtr
RZCOperationManager::startAddToWatchListOperationForAccountID(const QString& accountID,
                                                              const QStringList& itemIDs)
{
    // The true here and the call type below belong together; the flag decides what is sent, the
    // type how the manager queues it.
    auto op = makeWatchListOperation(accountID, itemIDs, true);
    addOperation(op, RZCEbayCall::AddToWatchList);
    return op;
}

// Counterpart of the add: the same builder with false, queued under the removal's call type. The
// answer is judged inside the operation, so the caller learns of a problem from its error
// envelope.
RZCTradingAPIBlockOperationPtr
RZCOperationManager::startRemoveFromWatchListOperationForAccountID(const QString& accountID,
                                                                   const QStringList& itemIDs)
{
    auto op = makeWatchListOperation(accountID, itemIDs, false);
    addOperation(op, RZCEbayCall::RemoveFromWatchList);
    return op;
}

// One object fills the first two places, since it implements both the watch-list and the refresh
// interface; the purchasing calls get an object of their own. Both refer to the manager weakly, so
// whoever keeps these services must not count on them to keep the manager alive.
RZCOperationManager::Services RZCOperationManager::servicesFor(const RZCOperationManagerPtr& manager)
{
    const auto services = std::make_shared<RZCOperationManagerServices>(manager);
    return {services, services, std::make_shared<RZCOperationManagerPurchasingCalls>(manager)};
}
