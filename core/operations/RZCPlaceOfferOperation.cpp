/*
 * Sends one PlaceOffer request built from the operation's stored inputs and publishes the answer
 * only after the received data and then the parsed response pass their checks. Every earlier exit
 * leaves the response untouched. One mutex guards the inputs and the response, so they can be read
 * from other threads while the operation runs.
 */
#include "RZCPlaceOfferOperation.h"

#include <MVKit/MVLog.h>
#include <platform/UserDefaults.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>

// Variation specifics and affiliate details start out null and go into the request that way unless
// their setters are called before the run.
RZCPlaceOfferOperation::RZCPlaceOfferOperation(std::shared_ptr<MVEbayConnector> connector,
                                               const QString& itemID,
                                               const std::shared_ptr<EBayOfferType>& offer)
    : RZCGenericEbayOperation(std::move(connector)), m_itemID(itemID), m_offer(offer)
{
}

// A stored empty text counts as unset. The setting is read on each call, so a change applies to
// the next request.
QString RZCPlaceOfferOperation::endUserIP()
{
    const QString stored = qv::UserDefaults::standard().stringForKey(kRZCPlaceOfferEndUserIPDefaultsKey);
    return stored.isEmpty() ? kRZCPlaceOfferDefaultEndUserIP : stored;
}

void RZCPlaceOfferOperation::internalMain()
{
    // Kept in a local so that the null check and the send use the same connector.
    const auto tradingConnector = connector();
    if (!tradingConnector) {
        setErrorEnvelope(RZCErrorEnvelope::errorEnvelopeWithMessage(
            QStringLiteral("PlaceOffer failed: no connector for the account."), kRZCErrorSourceSystem,
            name()));
        return;
    }
    auto request = EBayPlaceOfferRequestType::placeOfferRequestType();
    // Each getter locks separately, so the request is no snapshot: a setter called during these
    // lines could mix old and new inputs.
    request->setEndUserIP(endUserIP());
    request->setItemID(itemID());
    request->setOffer(offer());
    request->setVariationSpecifics(variationSpecifics());
    request->setAffiliateTrackingDetails(affiliateTrackingDetails());

    qv::Error transportError;
    const QByteArray data =
        tradingConnector->sendRequestWithToken(*request, QStringLiteral("PlaceOffer"), &transportError);
    // Comes before parsing, so the response type is built only from data that passed together with
    // its transport error.
    if (!validateReceivedXMLData(data, transportError))
        return;
    const auto answer = EBayPlaceOfferResponseType::requestWithXMLData(data);
    // A "Warning" answer means eBay placed the bid or made the purchase and
    // only adds notes: it is a success, its warnings stay in the envelope.
    if (!validateResponse(answer, false))
        return;
    // This branch only logs; a "Warning" answer goes on to setResponse() just like "Success".
    if (answer->ack() == QLatin1String("Warning")) {
        const auto envelope = errorEnvelope();
        MVLog("PlaceOffer for item %@ placed with warnings: %@", itemID(),
              envelope ? envelope->description() : QString());
    }
    // Done last, so whoever sees the response of this run knows that both checks passed.
    setResponse(answer);
}

QString RZCPlaceOfferOperation::itemID() const
{
    // The copy is made before the lock is released. The mutex is not recursive, so no accessor may
    // call another while holding it.
    std::lock_guard lock(m_offerMutex);
    return m_itemID;
}

void RZCPlaceOfferOperation::setItemID(const QString& itemID)
{
    std::lock_guard lock(m_offerMutex);
    m_itemID = itemID;
}

std::shared_ptr<EBayAffiliateTrackingDetailsType> RZCPlaceOfferOperation::affiliateTrackingDetails() const
{
    std::lock_guard lock(m_offerMutex);
    return m_affiliateTrackingDetails;
}

void RZCPlaceOfferOperation::setAffiliateTrackingDetails(
    const std::shared_ptr<EBayAffiliateTrackingDetailsType>& details)
{
    std::lock_guard lock(m_offerMutex);
    m_affiliateTrackingDetails = details;
}

std::shared_ptr<EBayOfferType> RZCPlaceOfferOperation::offer() const
{
    std::lock_guard lock(m_offerMutex);
    return m_offer;
}

void RZCPlaceOfferOperation::setOffer(const std::shared_ptr<EBayOfferType>& offer)
{
    std::lock_guard lock(m_offerMutex);
    m_offer = offer;
}

// The lock covers the pointer, not the object behind it, which the caller then shares with the
// operation.
std::shared_ptr<EBayPlaceOfferResponseType> RZCPlaceOfferOperation::response() const
{
    std::lock_guard lock(m_offerMutex);
    return m_response;
}

void RZCPlaceOfferOperation::setResponse(const std::shared_ptr<EBayPlaceOfferResponseType>& response)
{
    std::lock_guard lock(m_offerMutex);
    m_response = response;
}

std::shared_ptr<EBayNameValueListArrayType> RZCPlaceOfferOperation::variationSpecifics() const
{
    std::lock_guard lock(m_offerMutex);
    return m_variationSpecifics;
}

void RZCPlaceOfferOperation::setVariationSpecifics(
    const std::shared_ptr<EBayNameValueListArrayType>& specifics)
{
    std::lock_guard lock(m_offerMutex);
    m_variationSpecifics = specifics;
}
