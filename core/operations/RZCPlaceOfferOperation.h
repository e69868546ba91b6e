#pragma once

#include "RZCGenericEbayOperation.h"
#include "RZCPurchasingServices.h"

class EBayAffiliateTrackingDetailsType;
class EBayNameValueListArrayType;
class EBayOfferType;
class EBayPlaceOfferResponseType;

// The EndUserIP every PlaceOffer carries: a setting, "192.0.0.1" when unset.
inline const QString kRZCPlaceOfferEndUserIPDefaultsKey = QStringLiteral("placeOfferEndUserIP");
inline const QString kRZCPlaceOfferDefaultEndUserIP = QStringLiteral("192.0.0.1");

class RZCPlaceOfferOperation;
using RZCPlaceOfferOperationPtr = std::shared_ptr<RZCPlaceOfferOperation>;

// One bid or purchase (PlaceOffer). Configure before queuing; the run does
// not look at cancellation. response() is set only when eBay placed the
// offer: "Success", or "Warning" (then the envelope holds the warnings,
// without an error, and they are logged). Consumers tell success by
// response(), not by the envelope. Named "GenericEbayOperation".
class RZCPlaceOfferOperation : public RZCGenericEbayOperation, public RZCPlaceOfferOperationProtocol
{
public:
    RZCPlaceOfferOperation(std::shared_ptr<MVEbayConnector> connector, const QString& itemID,
                           const std::shared_ptr<EBayOfferType>& offer);

    void internalMain() override;

    // The setting's value, else "192.0.0.1". Any thread.
    static QString endUserIP();

    QString itemID() const override;
    void setItemID(const QString& itemID);
    std::shared_ptr<EBayAffiliateTrackingDetailsType> affiliateTrackingDetails() const;
    void setAffiliateTrackingDetails(const std::shared_ptr<EBayAffiliateTrackingDetailsType>& details);
    std::shared_ptr<EBayOfferType> offer() const override;
    void setOffer(const std::shared_ptr<EBayOfferType>& offer);
    std::shared_ptr<EBayPlaceOfferResponseType> response() const;
    void setResponse(const std::shared_ptr<EBayPlaceOfferResponseType>& response);
    // What the purchasing manager reads: response().
    std::shared_ptr<EBayPlaceOfferResponseType> placeOfferResponse() const override { return response(); }
    std::shared_ptr<EBayNameValueListArrayType> variationSpecifics() const;
    void setVariationSpecifics(const std::shared_ptr<EBayNameValueListArrayType>& specifics);

private:
    mutable std::mutex m_offerMutex;
    QString m_itemID;
    std::shared_ptr<EBayAffiliateTrackingDetailsType> m_affiliateTrackingDetails;
    std::shared_ptr<EBayOfferType> m_offer;
    std::shared_ptr<EBayPlaceOfferResponseType> m_response;
    std::shared_ptr<EBayNameValueListArrayType> m_variationSpecifics;
};
