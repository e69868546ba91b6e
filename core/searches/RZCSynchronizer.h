#pragma once

#include "RZCSynchable.h"

#include <MVKit/MVAppEngineConnector.h>
#include <MVKit/MVNSBlockOperation.h>
#include <platform/Error.h>
#include <platform/Guarded.h>
#include <platform/HttpTransport.h>
#include <platform/NotificationCenter.h>
#include <platform/Object.h>
#include <platform/OperationQueue.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class RZCAppDelegateProtocol;
class RZCSearchRequest;
namespace qv {
class KeyValueStore;
class Timer;
} // namespace qv

// Notices of the cloud client, all posted on the main thread on the default
// centre. Object none unless said; user-info keys below.
// Object: the synchroniser; after every start-up.
inline const QString kRZCSynchronizerDidEnableNotification = QStringLiteral("RZCSynchronizerDidEnable");
// "cloudID", "timestamp" (the server's change time): the poll saw a change.
inline const QString kRZCSynchronizerDidGetTimestampNotification =
    QStringLiteral("RZCSynchronizerDidGetTimestamp");
// Search ID -> entry (the record's keys but "blob" and "ts", plus
// "searchreq" when the blob decoded and "timestamp"); also when empty.
inline const QString kRZCSynchronizerDidGetSearchInfoNotification =
    QStringLiteral("RZCSynchronizerDidGetSearchInfo");
inline const QString kRZCSynchronizerDidGetSearchesNotification =
    QStringLiteral("RZCSynchronizerDidGetSearches");
// "cloudID", "timestamp" (when the answer's "ts" parsed), "uid": an upload
// was answered with JSON.
inline const QString kRZCSynchronizerDidPushSearchesNotification =
    QStringLiteral("RZCSynchronizerDidPushSearches");
// "cloudID", "timestamp", "uid": the server took a deletion.
inline const QString kRZCSynchronizerDidDeleteSearchesNotification =
    QStringLiteral("RZCSynchronizerDidDeleteSearches");
// "cloudID", "favorites" (storage key -> record dictionary, "timestamp" and
// "expire" as dates): only after every page arrived.
inline const QString kRZCSynchronizerDidGetFavoritesNotification =
    QStringLiteral("RZCSynchronizerDidGetFavorites");
// Object: the synchroniser. "readitems" (key -> group synchable as
// qv::objectVariant), "storagekey" when one group was asked: a download
// gathered at least one group.
inline const QString kRZCSynchronizerDidGetReadItemsNotification =
    QStringLiteral("RZCSynchronizerDidGetReadItems");
// Object: the synchroniser. "storagekey" (the uploaded group's key) and
// "success" (YES only for status 200 without error): after every upload.
inline const QString kRZCSynchronizerDidPushReadItemsNotification =
    QStringLiteral("RZCSynchronizerDidPushReadItems");
// "officialTime", "localTime".
inline const QString kRZCSynchronizerGotOfficialTimeNotification =
    QStringLiteral("RZCSynchronizerGotOfficialTime");

// Posted by the preferences window and the core when a synchronised
// preference changed; the synchroniser uploads the preferences on it.
inline const QString kRZCCloudPreferencesChangedLocallyNotification =
    QStringLiteral("kRZCCloudPreferencesChangedLocallyNotification");
inline const QString kRZCCloudPreferencesChangedRemotelyNotification =
    QStringLiteral("kRZCCloudPreferencesChangedRemotelyNotification");

// User-info keys of the notices ("uid", "storagekey" and "timestamp" are the
// record keys of RZCSynchable.h).
inline const QString kRZCSynchronizerUserInfoCloudID = QStringLiteral("cloudID");
inline const QString kRZCSynchronizerUserInfoFavorites = QStringLiteral("favorites");
inline const QString kRZCSynchronizerUserInfoReadItems = QStringLiteral("readitems");
inline const QString kRZCSynchronizerUserInfoSuccess = QStringLiteral("success");
inline const QString kRZCSynchronizerUserInfoOfficialTime = QStringLiteral("officialTime");
inline const QString kRZCSynchronizerUserInfoLocalTime = QStringLiteral("localTime");

// Settings of the server address (user defaults), read once when the
// synchroniser is made, beside the core preferences "useLocalGoogleAppEngine"
// and "googleAppEngineVersion".
// Host of the server's default address: "https://<host>/".
inline const QString kRZCCloudServerHostDefaultsKey = QStringLiteral("RZCCloudServerHost");
// Host of the versioned deployments: "https://<version>-dot-<host>/".
inline const QString kRZCCloudServerDeploymentHostDefaultsKey =
    QStringLiteral("RZCCloudServerDeploymentHost");
// Port of the local development server "http://127.0.0.1:<port>/" (8080).
inline const QString kRZCLocalCloudServerPortDefaultsKey = QStringLiteral("RZCLocalCloudServerPort");

class RZCSynchronizer;
using RZCSynchronizerPtr = std::shared_ptr<RZCSynchronizer>;
using RZCSearchRequestPtr = std::shared_ptr<RZCSearchRequest>;

// The client of the maker's cloud server: saved searches, favourites, read
// marks and preferences go up and come down through it, one data set per
// cloud ID. Every request is a block operation on the queue
// "RZCSynchronizer queue" (two at a time, background), named by its context
// text and blocking its thread for at most 30 s; answers reach the rest of
// the program as the notices above, on the main thread. Failures are logged,
// never shown.
//
// Made once, on the main thread, and held in a shared_ptr (the application
// delegate hands it out). Life cycle, enabling, the iCloud handlers, the
// poll timer and the online switch are main-thread calls; the queueing
// operations may be called from any thread. While disabled or offline the
// queueing operations queue nothing and log "Will skip %@: enabled: %@;
// online: %@". The family operations are virtual so that tests of the
// managers can stand a double in.
class RZCSynchronizer : public qv::Object
{
public:
    RZCSynchronizer();
    ~RZCSynchronizer() override;
    RZCSynchronizer(const RZCSynchronizer&) = delete;
    RZCSynchronizer& operator=(const RZCSynchronizer&) = delete;

    // ---- identity, enabling, start-up (main thread) ----

    // A cloud ID is 5 to 99 of "0-9A-Za-z.-_".
    static bool isValidCloudID(const QString& cloudID);

    // setCloudID, setEnabled(true), startUp, and getOfficialTime 2 s later.
    void enableWithCloudID(const QString& cloudID);
    // A new ID disables while it changes; a valid one becomes usedCloudID and
    // restores the enabled state. An empty or invalid ID (logged) leaves
    // usedCloudID as it was and the synchroniser disabled.
    void setCloudID(const QString& cloudID);
    QString cloudID() const;
    QString usedCloudID() const;
    // Enabling needs usedCloudID (else logged, no change).
    void setEnabled(bool enabled);
    virtual bool enabled() const;
    // Online with a cloud ID only: device count, preferences, favourites,
    // search infos, the poll timer, all read marks, then the enable notice.
    void startUp();
    bool isStartedUp() const;
    // Offline cancels every queued request and stops the poll; online again
    // polls at once (or starts up).
    void setWeAreOnline(bool online);
    virtual bool isOnline() const;

    // The cloud-ID sources. The store is the default key-value store unless set.
    void setKeyValueStore(const std::shared_ptr<qv::KeyValueStore>& store);
    void iCloudBecameAvailable(const qv::Notification& notification);
    void handleUbiquitousKeyValueStoreDidChangeExternallyNotification(const qv::Notification& notification);
    void generateiCloudIDIfNotAlreadySet();
    void iCloudDidNotBecameAvailable(const qv::Notification& notification);

    // ---- timing ----

    // Devices the server has registered for the cloud ID (0: not known).
    qint64 registeredDeviceCount() const;
    void setRegisteredDeviceCount(qint64 count);
    // YES exactly when this computer is the only registered device.
    bool economizeSynchronization() const;
    // 120 s, 600 s while economizing.
    double timestampRetrievalTimeInterval() const;
    // 60 s, 300 s while economizing.
    virtual double readItemPushDelayTimeInterval() const;

    // The change poll (main thread): a repeating timer on the platform clock.
    void startTimestampTimer();
    void stopTimestampTimer();
    bool isTimestampTimerActive() const;
    void handleTimestampTimer();
    // Queues "retrieve Timestamp"; a change of the server's time by more
    // than 1 s runs the three downloads and posts the timestamp notice.
    MVNSOperationPtr retrieveTimestampFromCloud();
    // The server's change time last seen; the distant past at first.
    QDateTime lastTimestamp() const;

    // ---- the request frame (any thread) ----

    const MVAppEngineConnector& connector() const { return m_connector; }
    bool loggingEnabled() const;
    void setLoggingEnabled(bool on);
    qv::OperationQueue& operationQueue() { return m_queue; }

    // {"X-Cloud-Id": usedCloudID}
    qv::HttpHeaders headerFieldsWithCouldIDOnly() const;
    // The fields plus "X-API-Date" and "X-API-Digest" (MVCloudRequestSigner).
    qv::HttpHeaders prepareHeaderFields(const qv::HttpHeaders& fields, const QString& path,
                                        const QByteArray& body) const;
    // Signs and sends; a JSON object (map or list; invalid for none) goes as
    // compact JSON. Returns the answer's bytes, empty when none came; the
    // parsed answer when asked for. A status other than 200 sets error.
    QByteArray sendAuthorizedRequestForPath(const QString& path, const QString& method,
                                            const qv::HttpHeaders& headerFields, const QVariant& jsonObject,
                                            QVariant* returnedJSONObject, qv::Error* jsonError,
                                            qv::Error* error, quint64* statusCode) const;
    QByteArray sendRequestForPath(const QString& path, const QString& method,
                                  const qv::HttpHeaders& headerFields, const QVariant& jsonObject,
                                  qv::Error* error) const;
    QByteArray sendConnectorGetRequestForPath(const QString& path, const qv::HttpHeaders& headerFields,
                                              quint64* statusCode, qv::Error* error) const;
    QByteArray sendConnectorPutRequestForPath(const QString& path, const qv::HttpHeaders& headerFields,
                                              const QByteArray& jsonBodyData, quint64* statusCode,
                                              qv::Error* error) const;

    // Refuses (logged, NO) when asked to skip duplicates and a queued or
    // running operation has the same context.
    bool addOperationToQueue(const std::shared_ptr<MVNSBlockOperation>& operation, bool skipDuplicateContext);
    bool addOperationToQueue(const std::shared_ptr<MVNSBlockOperation>& operation);
    int countOfOperationsWithContextPrefix(const QString& prefix) const;

    // The server's date texts ("yyyy-MM-dd'T'HH:mm:ss.SSSSSS", or 19
    // characters without fraction), UTC; invalid when unreadable.
    static QDateTime dateFromPythonIsoDateTime(const QString& text);
    // "yyyy-MM-dd'T'HH:mm:ss" in UTC.
    static QString timestampStringFromDate(const QDateTime& date);

    // Paged downloads wait 1.0 to 1.9 s between retries on the operation's
    // thread. Tests set a function that records the delay instead (any
    // thread calls it); null restores the platform clock's wait.
    void setRetrySleepFunction(std::function<void(double seconds)> sleep);

    // ---- saved searches ----

    // Infos only, one search, or all. Infos of one search is a programming error.
    virtual MVNSOperationPtr retrieveSearchRequestsInfosOnly(bool infosOnly, const QString& uid);
    virtual MVNSOperationPtr retrieveSearchRequestInfosFromCloud();
    virtual MVNSOperationPtr retrieveAllSearchRequestsFromCloud();
    virtual MVNSOperationPtr retrieveSearchRequestWithUIDFromCloud(const QString& uid);
    virtual MVNSOperationPtr transferSearchRequestToCloud(const RZCSearchRequestPtr& searchRequest);
    // The info holds "uid" and "deld" YES and no "searchreq"; a second
    // deletion of the same search is refused while the first waits.
    virtual MVNSOperationPtr deleteSearchRequestWithInfoFromCloud(const QVariantMap& info);
    std::shared_ptr<MVNSBlockOperation> deleteSearchRequestBlockOperationWithInfo(const QVariantMap& info);
    // The entries of a download answer by search ID; none when the answer
    // does not read as JSON.
    std::optional<QVariantMap> handleSearchRequestsRetrievalResponseData(const QByteArray& data,
                                                                         bool infosOnly);
    void dispatchReturnFromRetrieveSearchRequestsRetrievalWithSearchRequestDict(const QVariantMap& entries,
                                                                                bool infosOnly);

    // ---- favourites ----

    // Every page ("favorite/?cursor="), retrying a page three times; posts
    // only when every page arrived. One download at a time.
    virtual MVNSOperationPtr retrieveFavoritesFromCloud();
    // Adds the page's records to the map and returns the next cursor (null
    // on the last page); pageRead is false when the page was unreadable.
    QString handleRetrieveFavoritesResponseData(const QByteArray& data,
                                                QVariantMap& alreadyRetrievedFavorites,
                                                bool* pageRead = nullptr);
    void dispatchReturnFromRetrieveFavoritesWithFavorites(const QVariantMap& favorites);
    // Uploads in chunks of 100 ("favorite/bulk") until one fails. NO when
    // disabled, offline or the list is empty (nothing queued).
    virtual bool bulkTransferFavoritesToCloud(const QList<RZCSynchablePtr>& favorites);
    static QVariantMap transferableFavoriteDictFromSynchable(const RZCSynchablePtr& synchable);

    // ---- read marks ----

    // Infos only, one group by key, or all; paged but for one group. One of
    // each context at a time.
    virtual MVNSOperationPtr retrieveReadItemsFromCloudOnlyInfos(bool onlyInfos, const QString& storageKey);
    // A group from a server record; null for one without "exp", with an
    // unreadable "exp", or without key. Without "storagekey" the key is the
    // MD5 of the "ids" (and "nokey" YES).
    static RZCSynchablePtr synchableFromReadItemDict(const QVariantMap& record);
    // One upload per group (PUT "readitems/"); the group needs a timestamp.
    virtual MVNSOperationPtr transferReadItemsSynchableToCloud(const RZCSynchablePtr& synchable);
    // Queued or running uploads.
    virtual int countOfTransferReadItemsOperations() const;

    // ---- preferences, official time, devices, subscription ----

    // GET "prefs/": applied on the main thread (the synchronised settings,
    // the three push switches from "notiftypes"), then the merged state is
    // uploaded. A failed or unreadable download changes nothing. Needs the
    // cloud ID ("no cloud id!").
    virtual MVNSOperationPtr retrieveUserPrefs();
    // The download itself, on the operation's thread.
    void retrieveUserPrefsThreadedWithHeaderFields(const qv::HttpHeaders& headerFields);
    // PUT "prefs/" at high priority; the record is built on the calling thread.
    virtual MVNSOperationPtr transferUserPrefs();
    // "notiftypes" and the synchronised settings, as uploaded.
    static QVariantMap userPrefsDictionary();
    void handleTransferUserPrefsNotification(const qv::Notification& notification);
    // Unsigned GET "prefs/official_time" when online (enabling not needed);
    // a readable answer posts kRZCSynchronizerGotOfficialTimeNotification.
    virtual void getOfficialTime();
    // GET "prefs/device_count", at most once per 120 s; a changed count
    // re-arms the poll on the main thread. Text that is no number counts 0.
    virtual MVNSOperationPtr getRegisteredDeviceCount();
    // When the device count was last asked; invalid before.
    QDateTime lastDeviceCountOperationRun() const;
    // Main thread, a non-empty token; nothing while disabled or offline.
    MVNSOperationPtr addNotificationID(const QString& notificationID);
    MVNSOperationPtr removeNotificationID(const QString& notificationID);
    // The device record of "prefs/adddeviceid".
    static QVariantMap deviceRecordForNotificationID(const QString& notificationID);
    // Account ID -> OAuth access token, legacy tokens. None when disabled,
    // offline or both are empty. Subscribing waits for the preferences
    // upload it queues first; unsubscribing does not. Tokens go only to an
    // https server or the loopback development server.
    virtual MVNSOperationPtr subscribeToEbayNotificationsWithAccessTokens(const QMap<QString, QString>& accessTokens,
                                                                          const QStringList& legacyTokens);
    virtual MVNSOperationPtr
    unsubscribeFromEbayNotificationsWithAccessTokens(const QMap<QString, QString>& accessTokens,
                                                     const QStringList& legacyTokens);
    // On the operation's thread: the access tokens whose account's connector
    // passes the token check (refreshing it when it expires soon), under
    // "accessTokens", and the legacy tokens under "tokens"; none when both
    // are left empty. The provider is the one read when the request was queued.
    static std::optional<QVariantMap>
    requestDictionaryFromAccessTokens(const QMap<QString, QString>& accessTokens, const QStringList& legacyTokens,
                                      const std::shared_ptr<RZCAppDelegateProtocol>& provider);

protected:
    // Logs the skip and answers false unless enabled and online.
    bool mayQueue(const QString& operationName) const;
    // A block operation named by its context.
    static std::shared_ptr<MVNSBlockOperation> blockOperation(const QString& context,
                                                              std::function<void()> block);
    // Posts on the default centre on the main thread, without waiting.
    void postToMainThread(const QString& name, const QVariantMap& userInfo, bool withSelfAsObject = false);
    // The platform clock's wait, or the test's function.
    void sleepBeforeRetry(double seconds) const;
    // 1.0 s plus a random tenth from 0.0 to 0.9 s.
    static double retryDelay();

private:
    void readCloudIDFromStore(bool* found, QString* cloudID);
    void storeLocalCloudID(const QString& cloudID);
    void handleTimestampAnswer(const QByteArray& data, bool requestFailed);
    MVNSOperationPtr queueSubscription(const QString& context, const QString& path,
                                       const QMap<QString, QString>& accessTokens, const QStringList& legacyTokens,
                                       bool waitForPrefs);
    MVNSOperationPtr queueDeviceRecord(const QString& context, const QString& path, const QVariantMap& record,
                                       const char* serialisationLog);
    std::shared_ptr<qv::KeyValueStore> keyValueStore() const;

    MVAppEngineConnector m_connector;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_isOnline{true};
    std::atomic<bool> m_isStartedUp{false};
    std::atomic<qint64> m_registeredDeviceCount{0};
    qv::Guarded<QString> m_cloudID;
    qv::Guarded<QString> m_usedCloudID;
    qv::Guarded<QDateTime> m_lastTimestamp;
    qv::Guarded<QDateTime> m_lastDeviceCountOperationRun;
    qv::Guarded<std::function<void(double)>> m_retrySleep;
    qv::Guarded<std::shared_ptr<qv::KeyValueStore>> m_store;
    // Main-thread state.
    std::unique_ptr<qv::Timer> m_timestampTimer;
    std::unique_ptr<qv::Timer> m_generateIDTimer;
    std::unique_ptr<qv::Timer> m_officialTimeTimer;
    qv::Observation m_storeObservation;
    // Last, so that it goes first: its destruction cancels and waits for the
    // operations, which use the members above.
    qv::OperationQueue m_queue;
};
