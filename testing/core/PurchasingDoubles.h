#pragma once

#include <core/operations/RZCAuthorizeWebViewController.h>
#include <core/operations/RZCPurchasingServices.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class EBayOfferType;
class EBayPlaceOfferResponseType;
class EBayUserType;

namespace qv::test {

// The application's purchasing hooks: records every call; an alert answers
// with its first button unless pressSecondButton says otherwise.
class RecordingPurchasingHooks : public RZCPurchasingHooks
{
public:
    struct Alert
    {
        qint64 alertID = -1;
        QString title, message, cancelButton, otherButton;
        bool hasBlock = false;
    };
    // Whether the next alerts answer with the second button (runs the block).
    bool pressSecondButton = false;

    QList<Alert> alerts;
    QStringList payNowURLs, immediatePaymentURLs, bidSucceededAccountIDs;
    QList<RZCGenericEbayOperationPtr> failedOffers;
    int signInRequests = 0;

    void runAlertPanelWithAlertID(qint64 alertID, const QString& title, const QString& message,
                                  const QString& cancelButtonTitle, const QString& otherButtonTitle,
                                  const AlertBlock& otherButtonBlock) override;
    void payNowWithURL(const QString& url) override { payNowURLs << url; }
    void immediatePaymentItemWithURL(const QString& url) override { immediatePaymentURLs << url; }
    void didBidSuccessfullyWithAccountID(const QString& accountID) override { bidSucceededAccountIDs << accountID; }
    void errorDidOccurBiddingWithOperation(const RZCGenericEbayOperationPtr& op) override { failedOffers << op; }
    void wantsSignIn() override { ++signInRequests; }

    QList<qint64> alertIDs() const;
};

// Stands in for the Trading calls' RZCPlaceOfferOperation: item ID, offer
// and the response it kept (set by the test before it "ends").
class FakePlaceOfferOperation : public RZCGenericEbayOperation, public RZCPlaceOfferOperationProtocol
{
public:
    FakePlaceOfferOperation(QString itemID, std::shared_ptr<EBayOfferType> offer);
    QString itemID() const override { return m_itemID; }
    std::shared_ptr<EBayOfferType> offer() const override { return m_offer; }
    std::shared_ptr<EBayPlaceOfferResponseType> placeOfferResponse() const override { return m_response; }
    void setPlaceOfferResponse(const std::shared_ptr<EBayPlaceOfferResponseType>& r) { m_response = r; }

private:
    QString m_itemID;
    std::shared_ptr<EBayOfferType> m_offer;
    std::shared_ptr<EBayPlaceOfferResponseType> m_response;
};

// Posts the operation-ended notification for an operation on the main
// thread, as a finished operation does (the test plays the queue).
void postOperationEnded(const RZCGenericEbayOperationPtr& op);

// The Trading calls: records PlaceOffer and GetItem starts (nothing is
// sent); GetUser runs for real through the given connector against the fake
// Trading server (request GetUser, answer check, acknowledgement check,
// "userType" in the user info), on the important queue, and calls the
// completion on the main thread.
class FakePurchasingTradingCalls : public RZCPurchasingTradingCalls
{
public:
    struct PlaceOffer
    {
        std::shared_ptr<EBayOfferType> offer;
        std::shared_ptr<RZCVariation> variation;
        QString itemID, accountID;
        bool hasAffiliateTracking = false;
        std::shared_ptr<FakePlaceOfferOperation> operation;
    };
    struct GetItem
    {
        QString itemID;
        bool userInitiated = false;
        QString accountID;
        RZCTradingAPIBlockOperationPtr operation;
    };
    QList<PlaceOffer> placeOffers;
    QList<GetItem> getItems;
    QStringList getUserAccountIDs;
    QList<RZCGenericEbayOperationPtr> myEbayOperations;

    RZCGenericEbayOperationPtr
    startPlaceOfferOperationForOffer(const std::shared_ptr<EBayOfferType>& offer,
                                     const std::shared_ptr<RZCVariation>& variation, const QString& itemID,
                                     const QString& accountID,
                                     const std::shared_ptr<EBayAffiliateTrackingDetailsType>& tracking) override;
    RZCTradingAPIBlockOperationPtr addGetItemOperationForItemID(const QString& itemID, bool userInitiated,
                                                                const QString& accountID) override;
    RZCTradingAPIBlockOperationPtr addGetUserOperationForAccountID(const QString& accountID, bool userInitiated,
                                                                   const std::shared_ptr<MVEbayConnector>& connector,
                                                                   Completion completion) override;
    bool isMyeBayOperation(const RZCGenericEbayOperationPtr& operation) const override;
};

// Records subscriptions; sends nothing.
class RecordingNotificationSubscriber : public RZCEbayNotificationSubscriber
{
public:
    struct Call
    {
        bool subscribe = false;
        QVariantMap accessTokens;
        QStringList legacyTokens;
    };
    QList<Call> calls;
    void subscribeToEbayNotificationsWithAccessTokens(const QVariantMap& a, const QStringList& l) override
    {
        calls.append({true, a, l});
    }
    void unsubscribeFromEbayNotificationsWithAccessTokens(const QVariantMap& a, const QStringList& l) override
    {
        calls.append({false, a, l});
    }
};

// My eBay searches by title and the live saved searches' UIDs.
class FakeSavedSearchImportTarget : public RZCSavedSearchImportTarget
{
public:
    QStringList titles;
    QStringList liveUIDs;
    QList<QPair<int, QString>> imported;
    int cloudRetrievals = 0;
    QStringList myEbaySearchTitles() const override { return titles; }
    bool hasLiveSearchRequestWithUID(const QString& uid) const override { return liveUIDs.contains(uid); }
    void importMyEbaySearch(int index, const QString& uid) override { imported.append({index, uid}); }
    void retrieveSearchRequestInfosFromCloud() override { ++cloudRetrievals; }
};

// The sign-in window: a state, an account ID, a delegate; records the
// activity indicator and the closing code.
class FakeAuthorizeWindow : public RZCAuthorizeWebViewControllerProtocol
{
public:
    QString account;
    QString state = QStringLiteral("7D2C9E8A-0B1F-4C33-9A4E-5F6B7C8D9E0F");
    std::shared_ptr<RZCAuthorizeWebViewControllerDelegate> windowDelegate;
    QList<bool> indicator;
    std::optional<qint64> closedWithCode;

    QString accountID() const override { return account; }
    QString urlStateID() const override { return state; }
    std::shared_ptr<RZCAuthorizeWebViewControllerDelegate> delegate() const override { return windowDelegate; }
    void setNetworkActivityIndicatorVisible(bool visible) override { indicator << visible; }
    void closeWindowAndStopModalWithCode(qint64 code) override
    {
        windowDelegate.reset();
        closedWithCode = code;
    }
};

// The preferences window as sign-in delegate: records every call and, when
// an import is set, hands the result to it.
class RecordingAuthorizeDelegate : public RZCAuthorizeWebViewControllerDelegate
{
public:
    int cancels = 0, authorizes = 0, finishes = 0;
    QList<std::pair<std::shared_ptr<const MVERTokenCredentials>, std::shared_ptr<EBayUserType>>> fetched;
    std::function<void(const std::shared_ptr<const MVERTokenCredentials>&, const std::shared_ptr<EBayUserType>&)>
        onFetch;

    void authorizeWebViewControllerDidCancel(RZCAuthorizeWebViewControllerProtocol*) override { ++cancels; }
    void authorizeWebViewController(RZCAuthorizeWebViewControllerProtocol*,
                                    const std::shared_ptr<const MVERTokenCredentials>& credentials,
                                    const std::shared_ptr<EBayUserType>& user) override
    {
        fetched.append({credentials, user});
        if (onFetch)
            onFetch(credentials, user);
    }
    void authorizeWebViewControllerDidAuthorize(RZCAuthorizeWebViewControllerProtocol*) override { ++authorizes; }
    void authorizeWebViewControllerDidFinishAuthorization(RZCAuthorizeWebViewControllerProtocol*) override
    {
        ++finishes;
    }
};

// The item-detail downloads asked for, one entry per call.
class RecordingItemDetailsDownloader : public RZCItemDetailsDownloader
{
public:
    QList<QList<std::shared_ptr<RZCItem>>> requests;
    void downloadDetailsForItems(const QList<std::shared_ptr<RZCItem>>& items, bool, bool, bool) override
    {
        requests.append(items);
    }
};

// Installs the doubles as the purchasing services for its lifetime.
class ScopedPurchasingServices
{
public:
    ScopedPurchasingServices();
    ~ScopedPurchasingServices();
    std::shared_ptr<FakePurchasingTradingCalls> calls = std::make_shared<FakePurchasingTradingCalls>();
    std::shared_ptr<RecordingNotificationSubscriber> subscriber = std::make_shared<RecordingNotificationSubscriber>();
    std::shared_ptr<FakeSavedSearchImportTarget> searches = std::make_shared<FakeSavedSearchImportTarget>();
    std::shared_ptr<RecordingItemDetailsDownloader> details = std::make_shared<RecordingItemDetailsDownloader>();
};

} // namespace qv::test
