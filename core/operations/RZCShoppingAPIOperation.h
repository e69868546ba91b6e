#pragma once

#include "RZCBlockCall.h"
#include "RZCGenericEbayOperation.h"

class MVESConnector;
class RZCItem;

class RZCShoppingAPIOperation;
using RZCShoppingAPIOperationPtr = std::shared_ptr<RZCShoppingAPIOperation>;
class RZCShoppingAPIBlockOperation;
using RZCShoppingAPIBlockOperationPtr = std::shared_ptr<RZCShoppingAPIBlockOperation>;

// A Shopping call: holds the Shopping connector (no Trading connector). Its
// own work is empty; named "RZCShoppingAPIOperation".
class RZCShoppingAPIOperation : public RZCGenericEbayOperation
{
public:
    explicit RZCShoppingAPIOperation(std::shared_ptr<MVESConnector> esConnector = nullptr);
    static RZCShoppingAPIOperationPtr operationWithESConnector(std::shared_ptr<MVESConnector> esConnector);

    std::shared_ptr<MVESConnector> esConnector() const;
    void setEsConnector(const std::shared_ptr<MVESConnector>& connector);

private:
    mutable std::mutex m_esMutex;
    std::shared_ptr<MVESConnector> m_esConnector;
};

// Runs one Shopping call as the Trading block operation does: the block,
// on the operation's thread, unless cancelled; it keeps the parsed answer in
// response() and consumer data in userInfo().
class RZCShoppingAPIBlockOperation : public RZCShoppingAPIOperation,
                                     public RZCBlockCall<RZCShoppingAPIBlockOperation, ESAbstractResponseType>
{
public:
    using RZCShoppingAPIOperation::RZCShoppingAPIOperation;
    static RZCShoppingAPIBlockOperationPtr
    operationWithESConnector(std::shared_ptr<MVESConnector> esConnector);

    // An item the call concerns; nothing sets it so far.
    std::shared_ptr<RZCItem> item() const;
    void setItem(const std::shared_ptr<RZCItem>& item);

    void internalMain() override;

private:
    std::shared_ptr<RZCItem> m_item;
};
