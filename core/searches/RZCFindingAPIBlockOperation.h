#pragma once

#include "RZCFindingAPIOperation.h"

#include <platform/Guarded.h>

#include <QString>
#include <functional>

class RZCFindingAPIBlockOperation;
using RZCFindingAPIBlockOperationPtr = std::shared_ptr<RZCFindingAPIBlockOperation>;

// The tag by which a caller recognises its Finding operations in the ended
// notification. Compared by identity (==), never by text: a tag made anew
// for each run (the item list's "RZItemTableDataSource - search: <ID>")
// does not match an operation of an earlier run with the same text. Process
// constants ("kRZSourceListControllerFindContext") are made once.
using RZCFindingAPIContext = std::shared_ptr<const QString>;
inline RZCFindingAPIContext RZCMakeFindingAPIContext(const QString& text)
{
    return std::make_shared<const QString>(text);
}

// Runs one saved search: its block, once, on the operation's thread, with
// the operation as argument, unless the operation was cancelled (a cancel
// before the start runs nothing and leaves findResult() as it was). The
// operation manager sets the block, the context and the search ID before
// queuing.
class RZCFindingAPIBlockOperation : public RZCFindingAPIOperation
{
public:
    using OperationBlock = std::function<void(const RZCFindingAPIBlockOperationPtr&)>;

    using RZCFindingAPIOperation::RZCFindingAPIOperation;
    static RZCFindingAPIBlockOperationPtr
    operationWithEFConnector(std::shared_ptr<MVEFConnector> efConnector);

    // Run once; dropped after it ran.
    OperationBlock operationBlock() const;
    void setOperationBlock(OperationBlock block);
    RZCFindingAPIContext context() const;
    void setContext(const RZCFindingAPIContext& context);
    // The context's text; empty without one.
    QString contextText() const;
    // The ID of the saved search it runs for.
    QString searchRequestID() const;
    void setSearchRequestID(const QString& searchRequestID);

    void internalMain() override;

private:
    qv::Guarded<OperationBlock> m_block;
    qv::Guarded<RZCFindingAPIContext> m_context;
    qv::Guarded<QString> m_searchRequestID;
};
