/*
 * Keeps a block, a context and a search ID, each in its own guard, and hands the operation to the
 * block when it runs. The three are set separately, so they need to be in place before the start.
 */
#include "RZCFindingAPIBlockOperation.h"

#include <utility>

RZCFindingAPIBlockOperationPtr
RZCFindingAPIBlockOperation::operationWithEFConnector(std::shared_ptr<MVEFConnector> efConnector)
{
    return std::make_shared<RZCFindingAPIBlockOperation>(std::move(efConnector));
}

RZCFindingAPIBlockOperation::OperationBlock RZCFindingAPIBlockOperation::operationBlock() const
{
    return m_block.get();
}

void RZCFindingAPIBlockOperation::setOperationBlock(OperationBlock block)
{
    m_block.set(std::move(block));
}

RZCFindingAPIContext RZCFindingAPIBlockOperation::context() const
{
    return m_context.get();
}

void RZCFindingAPIBlockOperation::setContext(const RZCFindingAPIContext& context)
{
    m_context.set(context);
}

QString RZCFindingAPIBlockOperation::contextText() const
{
    // One copy serves both the null test and the dereference, so a context replaced meanwhile
    // cannot come between them.
    const RZCFindingAPIContext context = m_context.get();
    return context ? *context : QString();
}

QString RZCFindingAPIBlockOperation::searchRequestID() const
{
    return m_searchRequestID.get();
}

void RZCFindingAPIBlockOperation::setSearchRequestID(const QString& searchRequestID)
{
    m_searchRequestID.set(searchRequestID);
}

void RZCFindingAPIBlockOperation::internalMain()
{
    if (isCancelled())
        return;
    // Taken out, so whatever the block holds goes with this run.
    OperationBlock block = m_block.with([](OperationBlock& held) { return std::exchange(held, nullptr); });
    // Empty when no block was set or an earlier run took it. Taking it out also breaks the
    // ownership cycle of a block that captured its own operation.
    if (block)
        block(std::static_pointer_cast<RZCFindingAPIBlockOperation>(sharedSelf()));
}
