#pragma once

#include <core/operations/RZCGenericEbayOperation.h>

#include <memory>
#include <mutex>

class EFErrorMessage;
class MVEFConnector;
class RZCFindResult;

class RZCFindingAPIOperation;
using RZCFindingAPIOperationPtr = std::shared_ptr<RZCFindingAPIOperation>;

// A Finding call: holds the Finding connector (no Trading connector), the
// result collected so far and the error message of the last page. Its own
// work is empty; named "RZCFindingAPIOperation". The fields are set on the
// operation's thread and may be read from any thread; consumers read them
// when the ended notification arrives.
class RZCFindingAPIOperation : public RZCGenericEbayOperation
{
public:
    explicit RZCFindingAPIOperation(std::shared_ptr<MVEFConnector> efConnector = nullptr);
    static RZCFindingAPIOperationPtr operationWithEFConnector(std::shared_ptr<MVEFConnector> efConnector);

    std::shared_ptr<MVEFConnector> efConnector() const;
    void setEfConnector(const std::shared_ptr<MVEFConnector>& connector);
    // Null until the first page was decoded.
    std::shared_ptr<RZCFindResult> findResult() const;
    void setFindResult(const std::shared_ptr<RZCFindResult>& result);
    // The service's error message of the last page; a present one means the
    // search failed.
    std::shared_ptr<EFErrorMessage> efErrorMessage() const;
    void setEfErrorMessage(const std::shared_ptr<EFErrorMessage>& message);

private:
    mutable std::mutex m_findingMutex;
    std::shared_ptr<MVEFConnector> m_efConnector;
    std::shared_ptr<RZCFindResult> m_findResult;
    std::shared_ptr<EFErrorMessage> m_efErrorMessage;
};
