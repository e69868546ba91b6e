#include "RZCTradingAPIBlockOperation.h"

#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>

RZCTradingAPIBlockOperationPtr
RZCTradingAPIBlockOperation::operationWithConnector(std::shared_ptr<MVEbayConnector> connector)
{
    return std::make_shared<RZCTradingAPIBlockOperation>(std::move(connector));
}

RZCTradingAPIBlockOperation::OperationBlock RZCTradingAPIBlockOperation::operationBlock() const
{
    std::lock_guard lock(m_blockMutex);
    return m_block;
}

void RZCTradingAPIBlockOperation::setOperationBlock(OperationBlock block)
{
    std::lock_guard lock(m_blockMutex);
    m_block = std::move(block);
}

QString RZCTradingAPIBlockOperation::context() const
{
    std::lock_guard lock(m_blockMutex);
    return m_context;
}

void RZCTradingAPIBlockOperation::setContext(const QString& context)
{
    std::lock_guard lock(m_blockMutex);
    m_context = context;
}

std::shared_ptr<EBayAbstractResponseType> RZCTradingAPIBlockOperation::response() const
{
    std::lock_guard lock(m_blockMutex);
    return m_response;
}

void RZCTradingAPIBlockOperation::setResponse(const std::shared_ptr<EBayAbstractResponseType>& response)
{
    std::lock_guard lock(m_blockMutex);
    m_response = response;
}

void RZCTradingAPIBlockOperation::internalMain()
{
    if (isCancelled())
        return;
    OperationBlock block;
    {
        // Taken out, so whatever the block holds goes with this run.
        std::lock_guard lock(m_blockMutex);
        block = std::move(m_block);
        m_block = nullptr;
    }
    if (block)
        block(std::static_pointer_cast<RZCTradingAPIBlockOperation>(sharedSelf()));
}
