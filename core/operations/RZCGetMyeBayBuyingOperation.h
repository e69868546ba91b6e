#pragma once

#include "RZCGenericEbayOperation.h"

#include <atomic>

class EBayGetMyeBayBuyingResponseType;
class EBayItemListCustomizationType;

class RZCGetMyeBayBuyingOperation;
using RZCGetMyeBayBuyingOperationPtr = std::shared_ptr<RZCGetMyeBayBuyingOperation>;

// One refresh of an account's My eBay buying lists (GetMyeBayBuying, every
// page; warnings count as errors). The first accepted page empties the
// shared item store's buying stages (the main thread runs it while this
// thread waits); every page is then handed to the response decoder on the
// main thread in order, so the stages hold exactly this run's pages when
// the end is reported. A page that fails ends the run: the pages already
// filed stay, wasSuccessful() is false and the envelope says why.
//
// accountID and accountUsername must be set before it runs. Named
// "GetMyeBayBuying". The flags may be read from any thread.
class RZCGetMyeBayBuyingOperation : public RZCGenericEbayOperation
{
public:
    explicit RZCGetMyeBayBuyingOperation(std::shared_ptr<MVEbayConnector> connector = nullptr);
    static RZCGetMyeBayBuyingOperationPtr operationWithConnector(std::shared_ptr<MVEbayConnector> connector);

    // Include YES, the sort, the duration in days, 100 entries on the page.
    static std::shared_ptr<EBayItemListCustomizationType>
    customizationTypeWithDuration(qint64 days, qint64 pageIndex, const QString& sortOrder);

    void internalMain() override;
    // One accepted page: clears the stages once per run, then files it.
    // A missing account ID or user name is a programming error.
    void processResponse(const std::shared_ptr<EBayGetMyeBayBuyingResponseType>& response);
    // Same account ID, else same access token, else same legacy token of
    // their connectors; absent values never count as equal.
    bool isEqualToOperation(const RZCGetMyeBayBuyingOperation& other) const;

    // True after every page was read and accepted.
    bool wasSuccessful() const { return m_wasSuccessful.load(); }
    void setWasSuccessful(bool value) { m_wasSuccessful.store(value); }
    bool clearedMyEBayBuyingStages() const { return m_cleared.load(); }
    void setClearedMyEBayBuyingStages(bool value) { m_cleared.store(value); }
    // Leaves the shared store's stages as they are (nothing sets it).
    bool dontClearStorageStages() const { return m_dontClear.load(); }
    void setDontClearStorageStages(bool value) { m_dontClear.store(value); }

private:
    std::atomic<bool> m_wasSuccessful{false};
    std::atomic<bool> m_cleared{false};
    std::atomic<bool> m_dontClear{false};
};
