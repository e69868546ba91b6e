/*
 * Creates a Trading block operation for a connector and starts its block with the operation
 * itself; cancellation is checked once, before the block starts.
 */
#include "RZCTradingAPIBlockOperation.h"

#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>

RZCTradingAPIBlockOperationPtr
RZCTradingAPIBlockOperation::operationWithConnector(std::shared_ptr<MVEbayConnector> connector)
{
    return std::make_shared<RZCTradingAPIBlockOperation>(std::move(connector));
}

void RZCTradingAPIBlockOperation::internalMain()
{
    if (isCancelled())
        return;
    runBlock(std::static_pointer_cast<RZCTradingAPIBlockOperation>(sharedSelf()));
}
