#pragma once

#include "RZCBlockCall.h"
#include "RZCGenericEbayOperation.h"

class RZCTradingAPIBlockOperation;
using RZCTradingAPIBlockOperationPtr = std::shared_ptr<RZCTradingAPIBlockOperation>;

// Runs one Trading call: its block, on the operation's thread, unless the
// operation was cancelled. The block receives the operation (so it need not
// capture it) and keeps the parsed answer in response() and consumer data
// in userInfo(). context() tells consumers of the ended notification which
// call this is. Set everything before queuing; response() is complete when
// the completion callback and the ended notification run.
class RZCTradingAPIBlockOperation : public RZCGenericEbayOperation,
                                    public RZCBlockCall<RZCTradingAPIBlockOperation, EBayAbstractResponseType>
{
public:
    using RZCGenericEbayOperation::RZCGenericEbayOperation;
    static RZCTradingAPIBlockOperationPtr operationWithConnector(std::shared_ptr<MVEbayConnector> connector);

    void internalMain() override;
};
