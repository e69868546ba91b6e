#include "RZCFindingAPIBlockOperation.h"

RZCFindingAPIBlockOperationPtr
RZCFindingAPIBlockOperation::operationWithEFConnector(std::shared_ptr<MVEFConnector> efConnector)
{
    return std::make_shared<RZCFindingAPIBlockOperation>(std::move(efConnector));
}

RZCFindingAPIBlockOperation::OperationBlock RZCFindingAPIBlockOperation::operationBlock() const
{
    std::lock_guard lock(m_blockMutex);
    return m_block;
}

void RZCFindingAPIBlockOperation::setOperationBlock(OperationBlock block)
{
    std::lock_guard lock(m_blockMutex);
    m_block = std::move(block);
}

RZCFindingAPIContext RZCFindingAPIBlockOperation::context() const
{
    std::lock_guard lock(m_blockMutex);
    return m_context;
}

void RZCFindingAPIBlockOperation::setContext(const RZCFindingAPIContext& context)
{
    std::lock_guard lock(m_blockMutex);
    m_context = context;
}

QString RZCFindingAPIBlockOperation::contextText() const
{
    std::lock_guard lock(m_blockMutex);
    return m_context ? *m_context : QString();
}

QString RZCFindingAPIBlockOperation::searchRequestID() const
{
    std::lock_guard lock(m_blockMutex);
    return m_searchRequestID;
}

void RZCFindingAPIBlockOperation::setSearchRequestID(const QString& searchRequestID)
{
    std::lock_guard lock(m_blockMutex);
    m_searchRequestID = searchRequestID;
}

void RZCFindingAPIBlockOperation::internalMain()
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
        block(std::static_pointer_cast<RZCFindingAPIBlockOperation>(sharedSelf()));
}
