/*
 * Keeps a list of callbacks behind a mutex and drains it from the front on the operation's thread.
 * Other threads may add or remove entries meanwhile, since the loop looks at the list afresh in
 * each round and holds the lock only to read or change it.
 */
#include "MVNSBlockOperation.h"

#include <algorithm>

std::shared_ptr<MVNSBlockOperation> MVNSBlockOperation::blockOperationWithBlock(std::function<void()> block)
{
    auto op = std::make_shared<MVNSBlockOperation>();
    op->addExecutionBlock(std::move(block));
    return op;
}

MVNSExecutionBlock MVNSBlockOperation::addExecutionBlock(std::function<void()> block)
{
    // Each call allocates its own entry, so adding the same function twice gives two handles that
    // can be removed separately.
    auto entry = std::make_shared<const std::function<void()>>(std::move(block));
    std::lock_guard lock(m_blocksMutex);
    std::vector<MVNSExecutionBlock> blocks = m_blocks;
    blocks.push_back(entry);
    m_blocks = std::move(blocks);
    return entry;
}

void MVNSBlockOperation::removeExecutionBlock(const MVNSExecutionBlock& block)
{
    std::lock_guard lock(m_blocksMutex);
    std::vector<MVNSExecutionBlock> blocks = m_blocks;
    blocks.erase(std::remove(blocks.begin(), blocks.end(), block), blocks.end());
    m_blocks = std::move(blocks);
}

std::vector<MVNSExecutionBlock> MVNSBlockOperation::executionBlocks() const
{
    std::lock_guard lock(m_blocksMutex);
    return m_blocks;
}

QVariant MVNSBlockOperation::context() const
{
    std::lock_guard lock(m_blocksMutex);
    return m_context;
}

void MVNSBlockOperation::setContext(const QVariant& context)
{
    std::lock_guard lock(m_blocksMutex);
    m_context = context;
}

void MVNSBlockOperation::internalMain()
{
    if (isCancelled())
        return;
    for (;;) {
        MVNSExecutionBlock next;
        {
            std::lock_guard lock(m_blocksMutex);
            if (m_blocks.empty())
                return;
            // The entry stays in the list while it runs, so executionBlocks() still includes the
            // running callback.
            next = m_blocks.front();
        }
        // Never under the lock: a callback may add or remove callbacks.
        if (*next)
            (*next)();
        // Removal goes by handle, not by position, so it stays correct if the callback has changed
        // the list or removed itself. After a cancel the remaining entries stay stored.
        removeExecutionBlock(next);
        if (isCancelled())
            return;
    }
}
