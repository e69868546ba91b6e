#pragma once

#include "RZCGenericEbayOperation.h"

#include <QList>
#include <atomic>

class EBayGetMyeBaySellingResponseType;
class EBayItemBestOffersType;

class RZCGetMyeBaySellingOperation;
using RZCGetMyeBaySellingOperationPtr = std::shared_ptr<RZCGetMyeBaySellingOperation>;

// One refresh of an account's selling lists (GetMyeBaySelling, every page,
// warnings as errors) followed by its pending best offers (GetBestOffers,
// every page, seller side only) into RZCBestOfferStorage. Nothing in the
// program starts it. accountID and accountUsername must be set before it
// runs. Named "GetMyeBaySelling".
class RZCGetMyeBaySellingOperation : public RZCGenericEbayOperation
{
public:
    explicit RZCGetMyeBaySellingOperation(std::shared_ptr<MVEbayConnector> connector = nullptr);
    static RZCGetMyeBaySellingOperationPtr operationWithConnector(std::shared_ptr<MVEbayConnector> connector);

    // Every page of GetBestOffers; the seller-side records collected reach
    // processItemBestOffersType() on the main thread, also after a failure.
    void performGetBestOffers();
    // Main thread: refills the best-offer store and files each of its items
    // that the shared store holds under "Best Offer".
    void processItemBestOffersType(const QList<std::shared_ptr<EBayItemBestOffersType>>& records);
    void internalMain() override;
    // One accepted page: clears the selling stages once per run, then files it.
    void processResponse(const std::shared_ptr<EBayGetMyeBaySellingResponseType>& response);

    bool clearedMyEBaySellingStages() const { return m_cleared.load(); }
    void setClearedMyEBaySellingStages(bool value) { m_cleared.store(value); }

private:
    std::atomic<bool> m_cleared{false};
};
