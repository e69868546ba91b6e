/*
 * Keeps the connector, the find result and the error message of a Finding operation, all under one
 * mutex. The code here only stores them and sends no request.
 */
#include "RZCFindingAPIOperation.h"

#include "RZCFindResult.h"

#include <xml-services/MVEFConnector.h>
#include <xml-services/schema/Finding.h>

// The base class gets a null argument, as the connector is kept here. Subclasses that inherit this
// constructor start with the same name.
RZCFindingAPIOperation::RZCFindingAPIOperation(std::shared_ptr<MVEFConnector> efConnector)
    : RZCGenericEbayOperation(nullptr), m_efConnector(std::move(efConnector))
{
    setName(QStringLiteral("RZCFindingAPIOperation"));
}

RZCFindingAPIOperationPtr
RZCFindingAPIOperation::operationWithEFConnector(std::shared_ptr<MVEFConnector> efConnector)
{
    return std::make_shared<RZCFindingAPIOperation>(std::move(efConnector));
}

std::shared_ptr<MVEFConnector> RZCFindingAPIOperation::efConnector() const
{
    std::lock_guard lock(m_findingMutex);
    return m_efConnector;
}

void RZCFindingAPIOperation::setEfConnector(const std::shared_ptr<MVEFConnector>& connector)
{
    std::lock_guard lock(m_findingMutex);
    m_efConnector = connector;
}

std::shared_ptr<RZCFindResult> RZCFindingAPIOperation::findResult() const
{
    std::lock_guard lock(m_findingMutex);
    return m_findResult;
}

// Result and error message are independent: setting one does not clear the other.
void RZCFindingAPIOperation::setFindResult(const std::shared_ptr<RZCFindResult>& result)
{
    std::lock_guard lock(m_findingMutex);
    m_findResult = result;
}

// The lock covers the pointer copy, not the message's contents.
std::shared_ptr<EFErrorMessage> RZCFindingAPIOperation::efErrorMessage() const
{
    std::lock_guard lock(m_findingMutex);
    return m_efErrorMessage;
}

void RZCFindingAPIOperation::setEfErrorMessage(const std::shared_ptr<EFErrorMessage>& message)
{
    std::lock_guard lock(m_findingMutex);
    m_efErrorMessage = message;
}
