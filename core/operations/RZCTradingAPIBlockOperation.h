#pragma once

#include "RZCGenericEbayOperation.h"

#include <functional>

class RZCTradingAPIBlockOperation;
using RZCTradingAPIBlockOperationPtr = std::shared_ptr<RZCTradingAPIBlockOperation>;

// Runs one Trading call: its block, on the operation's thread, unless the
// operation was cancelled. The block receives the operation (so it need not
// capture it) and keeps the parsed answer in response() and consumer data
// in userInfo(). context() tells consumers of the ended notification which
// call this is. Set everything before queuing; response() is complete when
// the completion callback and the ended notification run.
class RZCTradingAPIBlockOperation : public RZCGenericEbayOperation
{
public:
    using OperationBlock = std::function<void(const RZCTradingAPIBlockOperationPtr&)>;

    using RZCGenericEbayOperation::RZCGenericEbayOperation;
    static RZCTradingAPIBlockOperationPtr operationWithConnector(std::shared_ptr<MVEbayConnector> connector);

    // Run once; dropped after it ran.
    OperationBlock operationBlock() const;
    void setOperationBlock(OperationBlock block);
    QString context() const;
    void setContext(const QString& context);
    std::shared_ptr<EBayAbstractResponseType> response() const;
    void setResponse(const std::shared_ptr<EBayAbstractResponseType>& response);

    void internalMain() override;

private:
    mutable std::mutex m_blockMutex;
    OperationBlock m_block;
    QString m_context;
    std::shared_ptr<EBayAbstractResponseType> m_response;
};
