#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

// What a one-call block operation carries beside its base (the Trading and
// the Shopping block operations): the block, which receives the operation
// so it need not capture it, the context that tells consumers of the ended
// notification which call this is, and the parsed answer. All under one
// mutex; set everything before queuing.
template <typename Operation, typename Response>
class RZCBlockCall
{
public:
    using OperationBlock = std::function<void(const std::shared_ptr<Operation>&)>;

    // Run once; dropped after it ran.
    OperationBlock operationBlock() const
    {
        std::lock_guard lock(m_blockMutex);
        return m_block;
    }
    void setOperationBlock(OperationBlock block)
    {
        std::lock_guard lock(m_blockMutex);
        m_block = std::move(block);
    }
    QString context() const
    {
        std::lock_guard lock(m_blockMutex);
        return m_context;
    }
    void setContext(const QString& context)
    {
        std::lock_guard lock(m_blockMutex);
        m_context = context;
    }
    std::shared_ptr<Response> response() const
    {
        std::lock_guard lock(m_blockMutex);
        return m_response;
    }
    void setResponse(const std::shared_ptr<Response>& response)
    {
        std::lock_guard lock(m_blockMutex);
        m_response = response;
    }

protected:
    // Runs the block once with the operation.
    void runBlock(const std::shared_ptr<Operation>& self)
    {
        OperationBlock block;
        {
            // Taken out, so whatever the block holds goes with this run.
            std::lock_guard lock(m_blockMutex);
            block = std::move(m_block);
            m_block = nullptr;
        }
        if (block)
            block(self);
    }

    // Also guards the subclass's own fields.
    mutable std::mutex m_blockMutex;

private:
    OperationBlock m_block;
    QString m_context;
    std::shared_ptr<Response> m_response;
};
