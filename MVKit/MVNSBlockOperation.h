#pragma once

#include "MVNSOperation.h"

#include <QVariant>
#include <vector>

// One stored callback; removal goes by this handle's identity.
using MVNSExecutionBlock = std::shared_ptr<const std::function<void()>>;

// Runs its callbacks one after the other, first in first out, on the
// operation's thread; a cancel skips the ones not yet begun.
class MVNSBlockOperation : public MVNSOperation
{
public:
    static std::shared_ptr<MVNSBlockOperation> blockOperationWithBlock(std::function<void()> block);

    // Appends a copy of the callback and returns the stored entry.
    MVNSExecutionBlock addExecutionBlock(std::function<void()> block);
    // Removes every entry that is that very callback.
    void removeExecutionBlock(const MVNSExecutionBlock& block);
    // The callbacks not yet run.
    std::vector<MVNSExecutionBlock> executionBlocks() const;

    // A tag by which the creator recognises its operations.
    QVariant context() const;
    void setContext(const QVariant& context);

    void internalMain() override;

private:
    mutable std::mutex m_blocksMutex;
    std::vector<MVNSExecutionBlock> m_blocks;
    QVariant m_context;
};
