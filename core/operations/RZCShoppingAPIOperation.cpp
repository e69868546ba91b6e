/*
 * Carries a Shopping connector on a generic operation and runs one call through a block. The
 * connector has a mutex of its own, while the item shares the block call's mutex, so either can be
 * read while another thread replaces it. When the operation runs, internalMain() hands the
 * operation itself to the block.
 */
#include "RZCShoppingAPIOperation.h"

#include <xml-services/MVESConnector.h>
#include <xml-services/schema/Shopping.h>

RZCShoppingAPIOperation::RZCShoppingAPIOperation(std::shared_ptr<MVESConnector> esConnector)
    : RZCGenericEbayOperation(nullptr), m_esConnector(std::move(esConnector))
{
    // The block operation inherits this constructor, so it bears this name too.
    setName(QStringLiteral("RZCShoppingAPIOperation"));
}

RZCShoppingAPIOperationPtr
RZCShoppingAPIOperation::operationWithESConnector(std::shared_ptr<MVESConnector> esConnector)
{
    return std::make_shared<RZCShoppingAPIOperation>(std::move(esConnector));
}

std::shared_ptr<MVESConnector> RZCShoppingAPIOperation::esConnector() const
{
    std::lock_guard lock(m_esMutex);
    return m_esConnector;
}

void RZCShoppingAPIOperation::setEsConnector(const std::shared_ptr<MVESConnector>& connector)
{
    std::lock_guard lock(m_esMutex);
    m_esConnector = connector;
}

RZCShoppingAPIBlockOperationPtr
RZCShoppingAPIBlockOperation::operationWithESConnector(std::shared_ptr<MVESConnector> esConnector)
{
    return std::make_shared<RZCShoppingAPIBlockOperation>(std::move(esConnector));
}

std::shared_ptr<RZCItem> RZCShoppingAPIBlockOperation::item() const
{
    std::lock_guard lock(m_blockMutex);
    return m_item;
}

void RZCShoppingAPIBlockOperation::setItem(const std::shared_ptr<RZCItem>& item)
{
    std::lock_guard lock(m_blockMutex);
    m_item = item;
}

void RZCShoppingAPIBlockOperation::internalMain()
{
    if (isCancelled())
        return;
    // The shared pointer keeps the operation alive while its block runs.
    runBlock(std::static_pointer_cast<RZCShoppingAPIBlockOperation>(sharedSelf()));
}
