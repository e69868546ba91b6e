#pragma once

#include "RZCGenericEbayOperation.h"
#include "RZCTradingAPIBlockOperation.h"

#include <MVKit/MVNSOperation.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

class EBayAffiliateTrackingDetailsType;
class EBayOfferType;
class EBayPlaceOfferResponseType;
class MVEbayConnector;
class RZCItem;
class RZCPurchasingManager;
class RZCVariation;

// What the purchasing manager and the sign-in flow ask of their neighbours.
// Each is a small interface its owner implements and installs: the
// application (the six purchasing hooks), the Trading calls of the
// operation manager, the item-detail retriever. Main thread unless said.

// The six operations the application supplies for purchasing: the alert
// panel, the two browser pages, the reactions to a bid, and the request to
// sign in. The manager and its copies share one object.
class RZCPurchasingHooks
{
public:
    virtual ~RZCPurchasingHooks();
    using AlertBlock = std::function<void()>;

    // Shows a modal alert with the two buttons (the second may be empty);
    // runs the block when the second button (1001) was pressed. By default
    // through the installed alert-panel runner (MVRunAlertPanel).
    virtual void runAlertPanelWithAlertID(qint64 alertID, const QString& title, const QString& message,
                                          const QString& cancelButtonTitle, const QString& otherButtonTitle,
                                          const AlertBlock& otherButtonBlock);
    // Open the URL in the browser; nothing for an empty one.
    virtual void payNowWithURL(const QString& url) = 0;
    virtual void immediatePaymentItemWithURL(const QString& url) = 0;
    virtual void didBidSuccessfullyWithAccountID(const QString& accountID) = 0;
    // The failed PlaceOffer operation.
    virtual void errorDidOccurBiddingWithOperation(const RZCGenericEbayOperationPtr& operation) = 0;
    virtual void wantsSignIn() = 0;
};

// What the manager reads of a PlaceOffer operation (the Trading calls'
// RZCPlaceOfferOperation). response() is kept only when the call succeeded
// (an answer with warnings alone counts as success).
class RZCPlaceOfferOperationProtocol
{
public:
    virtual ~RZCPlaceOfferOperationProtocol();
    virtual QString itemID() const = 0;
    virtual std::shared_ptr<EBayOfferType> offer() const = 0;
    virtual std::shared_ptr<EBayPlaceOfferResponseType> placeOfferResponse() const = 0;
};

// The Trading calls of the operation manager that purchasing and sign-in start.
class RZCPurchasingTradingCalls
{
public:
    virtual ~RZCPurchasingTradingCalls();
    using Completion = std::function<void(const MVNSOperationPtr&)>;

    // A PlaceOffer for the account (non-empty), very high priority. Null
    // when nothing was queued (offers disabled by the debug setting).
    virtual RZCGenericEbayOperationPtr
    startPlaceOfferOperationForOffer(const std::shared_ptr<EBayOfferType>& offer,
                                     const std::shared_ptr<RZCVariation>& variation, const QString& itemID,
                                     const QString& accountID,
                                     const std::shared_ptr<EBayAffiliateTrackingDetailsType>& affiliateTracking) = 0;
    // GetItem with the context "RZCGetItemOperation" and user info {"itemID"}.
    virtual RZCTradingAPIBlockOperationPtr addGetItemOperationForItemID(const QString& itemID, bool userInitiated,
                                                                        const QString& accountID) = 0;
    // GetUser with the given connector; the completion runs on the main
    // thread; the user record ends in the user info under "userType".
    virtual RZCTradingAPIBlockOperationPtr
    addGetUserOperationForAccountID(const QString& accountID, bool userInitiated,
                                    const std::shared_ptr<MVEbayConnector>& connector, Completion completion) = 0;
    // The operation is a GetMyeBayBuying or GetMyeBaySelling operation.
    virtual bool isMyeBayOperation(const RZCGenericEbayOperationPtr& operation) const = 0;
};

// The item-detail retriever's download.
class RZCItemDetailsDownloader
{
public:
    virtual ~RZCItemDetailsDownloader();
    virtual void downloadDetailsForItems(const QList<std::shared_ptr<RZCItem>>& items, bool includeImages,
                                         bool includeDescription, bool includeShipping) = 0;
};

// eBay's push notifications through the cloud server (the synchroniser).
// The tokens travel only over the signed channel on https; an implementation
// must refuse any other and never log them.
class RZCEbayNotificationSubscriber
{
public:
    virtual ~RZCEbayNotificationSubscriber();
    // accessTokens: account ID -> access token.
    virtual void subscribeToEbayNotificationsWithAccessTokens(const QVariantMap& accessTokens,
                                                              const QStringList& legacyTokens) = 0;
    virtual void unsubscribeFromEbayNotificationsWithAccessTokens(const QVariantMap& accessTokens,
                                                                  const QStringList& legacyTokens) = 0;
};

// The My eBay saved searches and the application's saved-search manager, for
// the import after a sign-in.
class RZCSavedSearchImportTarget
{
public:
    virtual ~RZCSavedSearchImportTarget();
    // The titles of the My eBay saved searches, in their order.
    virtual QStringList myEbaySearchTitles() const = 0;
    // A live (not deleted) saved search is stored under the UID.
    virtual bool hasLiveSearchRequestWithUID(const QString& uid) const = 0;
    // A new request under the UID that takes the matching values and the
    // title of the My eBay search at that index, sent to the cloud.
    virtual void importMyEbaySearch(int index, const QString& uid) = 0;
    virtual void retrieveSearchRequestInfosFromCloud() = 0;
};

// The installed neighbours, filled by the application's launch (tests:
// doubles). Found empty, a slot is a fault (core/items/RZCServiceSlot.h) and
// nothing is started. Any thread.
namespace RZCPurchasingServices {

std::shared_ptr<RZCPurchasingTradingCalls> tradingCalls();
void setTradingCalls(const std::shared_ptr<RZCPurchasingTradingCalls>& calls);

std::shared_ptr<RZCItemDetailsDownloader> itemDetailsDownloader();
void setItemDetailsDownloader(const std::shared_ptr<RZCItemDetailsDownloader>& downloader);

std::shared_ptr<RZCEbayNotificationSubscriber> notificationSubscriber();
void setNotificationSubscriber(const std::shared_ptr<RZCEbayNotificationSubscriber>& subscriber);

std::shared_ptr<RZCSavedSearchImportTarget> savedSearchImportTarget();
void setSavedSearchImportTarget(const std::shared_ptr<RZCSavedSearchImportTarget>& target);

} // namespace RZCPurchasingServices
