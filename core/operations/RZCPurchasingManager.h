#pragma once

#include "RZCPurchasingServices.h"

#include <platform/NotificationCenter.h>
#include <platform/Object.h>

#include <QLocale>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class EBayAffiliateTrackingDetailsType;
class EBayOfferType;
class RZCItem;
class RZCVariation;
namespace qv {
class Timer;
}

// Object: the manager's item. Posted when it just queued a GetItem for its item.
inline const QString kRZCPurchaseManagerWillUpdateItemNotification =
    QStringLiteral("kRZCPurchaseManagerWillUpdateItemNotification");
// Object: the item. The item or its state may have changed.
inline const QString kRZCPurchaseManagerDidUpdateItemNotification = QStringLiteral("RZCPurchaseManagerDidUpdateItem");
// Object: the manager; user info {"item": the item}. After a successful purchase.
inline const QString kRZCPurchasingManagerDidPurchaseItemNotification =
    QStringLiteral("RZCPurchasingManagerDidPurchaseItem");

// The alert IDs the manager shows.
enum RZCPurchasingAlertID : qint64 {
    RZCPurchasingAlertNotAuthorized = 0,
    RZCPurchasingAlertItemEnded = 1,
    RZCPurchasingAlertBid = 2, // "Bid too low" and the bid confirmation
    RZCPurchasingAlertPurchaseSuccessful = 3,
    RZCPurchasingAlertQuantityBelowOne = 4,
    RZCPurchasingAlertVariationQuantity = 5,
    RZCPurchasingAlertQuantityAboveLeft = 6,
    RZCPurchasingAlertSoldOut = 7,
    RZCPurchasingAlertImmediatePayment = 8,
    RZCPurchasingAlertVariations = 11,
};

class RZCPurchasingManager;
using RZCPurchasingManagerPtr = std::shared_ptr<RZCPurchasingManager>;

// Bidding on one item and buying it now: holds the item, the chosen
// variation, the quantity, the bid and the account to act for; checks that
// an offer can go ahead (telling the user why not through the hooks' alert),
// has the Trading calls send the PlaceOffer, reacts to the end of its
// operations and keeps its item fresh with a one-shot GetItem timer on the
// platform clock whose interval comes from RZCRefreshTimerController.
//
// The detail pane owns one manager; every bid or buy panel works on a copy
// (the pane then turns its own handlePurchaseNotifications off). Main thread
// only. Made with create() (notifications carry it).
class RZCPurchasingManager : public qv::Object
{
public:
    // Observes the operation-ended and favourite-stage notifications.
    static RZCPurchasingManagerPtr create(std::shared_ptr<RZCPurchasingHooks> hooks);
    ~RZCPurchasingManager() override;
    QString className() const override { return QStringLiteral("RZCPurchasingManager"); }

    // A new manager with the account, item, variation, bid and quantity;
    // no GetItem, no timer, not running; of the same class (newEmptyCopy).
    RZCPurchasingManagerPtr copy() const;

    std::shared_ptr<RZCPurchasingHooks> hooks() const { return m_hooks; }

    // --- Properties ---
    std::shared_ptr<RZCItem> item() const { return m_item; }
    void setItem(const std::shared_ptr<RZCItem>& item) { m_item = item; }
    // A different item: set it, clear the variation, refresh it, schedule the timer.
    void setPurchaseItem(const std::shared_ptr<RZCItem>& item);
    std::shared_ptr<RZCItem> purchaseItem() const { return m_item; }
    bool getItemOperationRunning() const { return m_getItemOperationRunning; }
    void setGetItemOperationRunning(bool running) { m_getItemOperationRunning = running; }
    qv::Timer* getItemOperationTimer() const { return m_timer; }
    float bidValue() const { return m_bidValue; }
    void setBidValue(float value) { m_bidValue = value; }
    QString bidString() const { return m_bidString; }
    void setBidString(const QString& value) { m_bidString = value; }
    std::shared_ptr<RZCVariation> selectedVariation() const { return m_selectedVariation; }
    void setSelectedVariation(const std::shared_ptr<RZCVariation>& v) { m_selectedVariation = v; }
    quint64 purchaseQuantity() const { return m_purchaseQuantity; }
    void setPurchaseQuantity(quint64 q) { m_purchaseQuantity = q; }
    QString accountID() const { return m_accountID; }
    void setAccountID(const QString& accountID) { m_accountID = accountID; }
    bool handlePurchaseNotifications() const { return m_handlePurchaseNotifications; }
    void setHandlePurchaseNotifications(bool handle) { m_handlePurchaseNotifications = handle; }

    // --- Amounts: "###0.00" in the current locale, zero as empty text ---
    static std::optional<double> amountNumberFromAmountString(const QString& text);
    static QString amountStringFromAmountNumber(double number);
    // bidValue := the parsed number (0 when it does not parse), bidString :=
    // it formatted again (null when it does not parse).
    void setAndConvertAmountString(const QString& text);

    // --- Validations: true, or the alert and false ---
    bool validateItemIsNotExpired();
    bool validateUserSignedIn();
    bool validateImmediatePayment();
    bool validateVariations();
    // The quantity when valid, another number otherwise (after the alert).
    qint64 validatePurchaseQuantity(qint64 quantity);
    bool validateBuyItNow();
    bool validatePlaceBid();
    bool validateBestOffer() const;
    bool selectedVariationAvailable() const;

    // --- Offers ---
    std::shared_ptr<EBayOfferType> currentBINOffer() const;
    std::shared_ptr<EBayOfferType> currentPlaceBidOffer() const;
    // Assertion "0 < inAccountID.length" for an empty ID. True when an offer
    // was queued (its result notice follows); false after a refused check, a
    // cancelled confirmation or when nothing could be queued, so the panel
    // can take the next try.
    bool startBuyItNowOperationForAccountID(const QString& accountID);
    bool startPlaceBidOperationForAccountID(const QString& accountID);
    std::shared_ptr<EBayAffiliateTrackingDetailsType> affiliateTrackingForDefaultSiteID() const;

    // --- Refreshing the item ---
    void startGetItemOperationForAccountID(const QString& accountID);
    void scheduleGetItemUpdateTimer();
    void getItemOperationTimerFired();
    double timeIntervalForItemUpdate() const;
    bool needsAutomaticGetItemOperation() const;
    void didUpdateItem();

    // --- Reactions ---
    void ebayOperationEnded(const qv::Notification& notification);
    void handleFailedOperation(const RZCGenericEbayOperationPtr& operation);
    void handleGetItemSucceededOperation(const RZCTradingAPIBlockOperationPtr& operation);
    void handlePlaceOfferSucceededOperation(const RZCGenericEbayOperationPtr& operation);
    void handleGetMyeBayOperation(const RZCGenericEbayOperationPtr& operation);
    void handleGetShippingCostsOperation(const RZCGenericEbayOperationPtr& operation);
    void handleFavoriteChangedStage(const qv::Notification& notification);

protected:
    // A subclass makes itself through a create() of its own that calls
    // observe() once it is held by a shared pointer.
    explicit RZCPurchasingManager(std::shared_ptr<RZCPurchasingHooks> hooks);
    void observe();
    // The fresh, observing manager that copy() fills: the same hooks here; a
    // subclass answers an instance of its own class.
    virtual RZCPurchasingManagerPtr newEmptyCopy() const;

private:
    void alert(qint64 alertID, const QString& title, const QString& message, const QString& cancel,
               const QString& other = QString(), const RZCPurchasingHooks::AlertBlock& block = {});
    // True when the Trading calls queued the offer.
    bool placeOffer(const std::shared_ptr<EBayOfferType>& offer, const std::shared_ptr<RZCVariation>& variation,
                    const QString& accountID);
    void invalidateTimer();

    std::shared_ptr<RZCPurchasingHooks> m_hooks;
    std::shared_ptr<RZCItem> m_item;
    bool m_getItemOperationRunning = false;
    QPointer<qv::Timer> m_timer;
    float m_bidValue = 0;
    QString m_bidString;
    std::shared_ptr<RZCVariation> m_selectedVariation;
    quint64 m_purchaseQuantity = 0;
    QString m_accountID;
    bool m_handlePurchaseNotifications = true;
};
