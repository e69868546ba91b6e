#include "PurchasingDoubles.h"

#include <core/operations/RZCOperationManager.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>

#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>

namespace qv::test {

void RecordingPurchasingHooks::runAlertPanelWithAlertID(qint64 alertID, const QString& title, const QString& message,
                                                        const QString& cancelButtonTitle,
                                                        const QString& otherButtonTitle,
                                                        const AlertBlock& otherButtonBlock)
{
    // The alert is recorded before the block runs, so an alert raised from inside the block lands
    // after this one in the list.
    alerts.append({alertID, title, message, cancelButtonTitle, otherButtonTitle, bool(otherButtonBlock)});
    // The block runs synchronously, before this call returns; an alert without a block is only
    // recorded, even when pressSecondButton is set.
    if (pressSecondButton && otherButtonBlock)
        otherButtonBlock();
}

QList<qint64> RecordingPurchasingHooks::alertIDs() const
{
    QList<qint64> ids;
    for (const Alert& a : alerts)
        ids << a.alertID;
    return ids;
}

FakePlaceOfferOperation::FakePlaceOfferOperation(QString itemID, std::shared_ptr<EBayOfferType> offer)
    : m_itemID(std::move(itemID)), m_offer(std::move(offer))
{
}

void postOperationEnded(const RZCGenericEbayOperationPtr& op)
{
    // The user info is read from the operation at this moment, so a test must set it before
    // posting. The operation must not be null.
    qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, op,
                                                                 op->userInfo());
}

RZCGenericEbayOperationPtr FakePurchasingTradingCalls::startPlaceOfferOperationForOffer(
    const std::shared_ptr<EBayOfferType>& offer, const std::shared_ptr<RZCVariation>& variation, const QString& itemID,
    const QString& accountID, const std::shared_ptr<EBayAffiliateTrackingDetailsType>& tracking)
{
    // The operation is never queued here. The caller and the placeOffers entry share the same
    // object, so a response set through the entry is seen by the caller too.
    auto op = std::make_shared<FakePlaceOfferOperation>(itemID, offer);
    op->setAccountID(accountID);
    placeOffers.append({offer, variation, itemID, accountID, tracking != nullptr, op});
    return op;
}

RZCTradingAPIBlockOperationPtr FakePurchasingTradingCalls::addGetItemOperationForItemID(const QString& itemID,
                                                                              bool userInitiated,
                                                                              const QString& accountID)
{
    // No connector is needed because this operation is not put on a queue; the item ID travels in
    // its user info.
    auto op = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    op->setContext(QStringLiteral("RZCGetItemOperation"));
    op->setAccountID(accountID);
    op->setUserInfo({{QStringLiteral("itemID"), itemID}});
    getItems.append({itemID, userInitiated, accountID, op});
    return op;
}

RZCTradingAPIBlockOperationPtr
FakePurchasingTradingCalls::addGetUserOperationForAccountID(const QString& accountID, bool userInitiated,
                                                  const std::shared_ptr<MVEbayConnector>& connector,
                                                  Completion completion)
{
    getUserAccountIDs << accountID;
    auto op = RZCTradingAPIBlockOperation::operationWithConnector(connector);
    op->setContext(QStringLiteral("getUser "));
    op->setAccountID(accountID);
    // The block gets the operation as its argument. Capturing op instead would make the operation
    // own a block that owns the operation, and neither would be freed.
    op->setOperationBlock([](const RZCTradingAPIBlockOperationPtr& self) {
        auto request = EBayGetUserRequestType::getUserRequestType();
        qv::Error transportError;
        const QByteArray data =
            self->connector()->sendRequestWithToken(*request, QStringLiteral("GetUser"), &transportError);
        // A failed transport or unusable data ends the block here, leaving "userType" out of the
        // user info.
        if (!self->validateReceivedXMLData(data, transportError))
            return;
        const auto response = EBayGetUserResponseType::requestWithXMLData(data);
        if (self->validateResponse(response, false) && response->user())
            self->setUserInfo({{QStringLiteral("userType"), qv::objectVariant(response->user())}});
    });
    // Set before the operation is queued, since it may start running as soon as a queue has it.
    op->setMainThreadCompletionBlock(std::move(completion));
    const auto manager = RZCOperationManager::sharedRZCOperationManager();
    if (userInitiated) {
        op->setQueuePriority(qv::Operation::QueuePriority::High);
        manager->addImportantEbayOperation(op);
    } else {
        manager->addGeneralEbayOperation(op);
    }
    return op;
}

bool FakePurchasingTradingCalls::isMyeBayOperation(const RZCGenericEbayOperationPtr& operation) const
{
    // Matches by pointer: a test must put the very same operation object in myEbayOperations.
    return myEbayOperations.contains(operation);
}

ScopedPurchasingServices::ScopedPurchasingServices()
{
    // The four doubles already exist here, because their member initializers run before this body.
    RZCPurchasingServices::setTradingCalls(calls);
    RZCPurchasingServices::setNotificationSubscriber(subscriber);
    RZCPurchasingServices::setSavedSearchImportTarget(searches);
    RZCPurchasingServices::setItemDetailsDownloader(details);
}

ScopedPurchasingServices::~ScopedPurchasingServices()
{
    // Clears the services rather than restoring earlier ones, so when two of these objects
    // overlap, the first to be destroyed uninstalls the services for both.
    RZCPurchasingServices::setTradingCalls(nullptr);
    RZCPurchasingServices::setNotificationSubscriber(nullptr);
    RZCPurchasingServices::setSavedSearchImportTarget(nullptr);
    RZCPurchasingServices::setItemDetailsDownloader(nullptr);
}

} // namespace qv::test
