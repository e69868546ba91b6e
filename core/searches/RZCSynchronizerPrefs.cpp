// Preferences, official time, device count, push-device registration and
// the marketplace-notification subscription of the cloud client.
#include "RZCSynchronizer.h"

#include "RZCSynchHelper.h"
#include "RZCSynchronizerSupport.h"

#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>

#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVStringExtensions.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/LoopbackOnlyNetwork.h>
#include <platform/MainThread.h>
#include <trading-records/MVEbayConnector.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QSysInfo>

using namespace RZCSynchronizerSupport;

namespace {

// One vocabulary serves both directions of the prefs JSON: the value under notiftypes is a list of
// the three event names below, so a switch written by userPrefsDictionary is recognised again by
// the download.
const QString kNotifTypes = QStringLiteral("notiftypes");
const QString kEndTime = QStringLiteral("endtime");
const QString kOutbid = QStringLiteral("outbid");
const QString kItemWon = QStringLiteral("itemwon");
const QString kNotifID = QStringLiteral("notifid");
const QString kAccessTokens = QStringLiteral("accessTokens");
const QString kLegacyTokens = QStringLiteral("tokens");
const QString kOK = QStringLiteral("OK");
// In seconds; getRegisteredDeviceCount multiplies it by 1000 to compare with msecsTo, which gives
// 120000 ms.
constexpr double kDeviceCountSpacing = 120;

// Falls back to the shared manager both when there is no app delegate and when the delegate has no
// manager yet; callers use the result without a null check.
std::shared_ptr<RZCPreferencesManager> preferencesOf(const RZCAppDelegatePtr& provider)
{
    if (provider)
        if (auto prefs = provider->preferencesManager())
            return prefs;
    return RZCPreferencesManager::sharedInstance();
}

// Just logs, the caller's flow does not change. An empty answer is passed over because callers log
// the request's error themselves. The comparison is exact, so "OK" followed by a newline would be
// logged too.
void logUnlessOK(const QString& operationName, const QByteArray& answer)
{
    if (!answer.isEmpty() && QString::fromUtf8(answer) != kOK)
        MVLog("%@ got invalid return %@", operationName, QString::fromUtf8(answer));
}

// Tokens leave the machine only encrypted, or to the development server on
// this machine.
bool mayCarryTokens(const QUrl& base)
{
    // QUrl keeps the scheme in lower case, so a plain comparison is enough. With https the host
    // does not matter.
    if (base.scheme() == QLatin1String("https"))
        return true;
    // http passes just for a loopback host; another scheme, or the empty one of an unset URL, ends
    // in false.
    return base.scheme() == QLatin1String("http") && qv::isLoopbackAddress(base.host());
}

} // namespace

// ---- preferences ----

MVNSOperationPtr RZCSynchronizer::retrieveUserPrefs()
{
    const QString context = QStringLiteral("retrieve Prefs");
    if (!mayQueue(context))
        return nullptr;
    QV_ASSERT_TEXT(!usedCloudID().isEmpty(), QStringLiteral("no cloud id!"));
    // The header fields are built when the operation runs, not when it is queued, so they reflect
    // the cloud ID of that moment.
    auto op = blockOperation(context,
                             [this] { retrieveUserPrefsThreadedWithHeaderFields(headerFieldsWithCouldIDOnly()); });
    addOperationToQueue(op, false);
    return op;
}

// Does the request and the parsing on the calling operation's thread, then hands the finished map
// to the main thread, where the preferences are written and observers are told.
void RZCSynchronizer::retrieveUserPrefsThreadedWithHeaderFields(const qv::HttpHeaders& headerFields)
{
    quint64 status = 0;
    qv::Error error;
    const QByteArray data = sendConnectorGetRequestForPath(QStringLiteral("prefs/"), headerFields, &status, &error);
    // A 200 with an empty body counts as a failure as well, so existing preferences stay
    // untouched. It leaves no log line unless the request also set an error.
    if (status != 200 || data.isEmpty()) {
        if (error.isValid())
            MVLog("ERROR retrieving preferences: %@", error);
        return;
    }
    QString parseError;
    const QVariant answer = parseJSON(data, &parseError);
    // Valid JSON of another kind, such as a list, fails here with an empty parseError; the log
    // then uses the substitute text.
    if (!isMap(answer)) {
        MVLog("-[RZCSynchronizer retrieveUserPrefsThreaded] error deserializing JSON: %@",
              parseError.isEmpty() ? QStringLiteral("not a JSON object") : parseError);
        return;
    }
    const QVariantMap record = answer.toMap();
    // The block can run after the synchronizer has been destroyed. It therefore holds a weak
    // pointer and takes a strong one just for its own duration.
    std::weak_ptr<qv::Object> weak = weak_from_this();
    qv::runOnMainThread(
        [weak, record] {
            const auto self = std::static_pointer_cast<RZCSynchronizer>(weak.lock());
            if (!self)
                return;
            RZCSynchHelper::setPreferencesFromJSONDictionary(record);
            const QVariant types = record.value(kNotifTypes);
            // A missing list leaves the three switches as they are, while an empty list turns all
            // three off. With ["outbid"], outbid is switched on and the other two off.
            if (isList(types)) {
                const QVariantList list = types.toList();
                const auto wants = [&list](const QString& type) { return list.contains(QVariant(type)); };
                const auto prefs = preferencesOf(RZCAppDelegate());
                prefs->setEnableWatchedItemEndingNotifications(wants(kEndTime));
                prefs->setEnableOutbidNotifications(wants(kOutbid));
                prefs->setEnableItemWonNotifications(wants(kItemWon));
            } else if (types.isValid()) {
                MVLog("ignoring \"notiftypes\" that is not a list: %@", types);
            }
            // Posted after the switches are set, so that observers reading the preferences find
            // the new values.
            qv::NotificationCenter::defaultCenter().postNotificationName(
                kRZCCloudPreferencesChangedRemotelyNotification);
            // Sends the resulting local state back, including keys the server's record did not
            // mention. It must come after the writes above, because the upload reads the
            // preferences again.
            self->transferUserPrefs();
        },
        false);
}

// Counterpart of the download. notiftypes is put in even when the list is empty, since the
// receiving side takes a missing list as "no change". With outbid and item-won on, the record
// starts as notiftypes: ["outbid", "itemwon"] before the helper adds its own keys.
QVariantMap RZCSynchronizer::userPrefsDictionary()
{
    const auto prefs = preferencesOf(RZCAppDelegate());
    QVariantList types;
    if (prefs->enableWatchedItemEndingNotifications())
        types.append(kEndTime);
    if (prefs->enableOutbidNotifications())
        types.append(kOutbid);
    if (prefs->enableItemWonNotifications())
        types.append(kItemWon);
    QVariantMap record{{kNotifTypes, types}};
    RZCSynchHelper::addPreferencesKeysToJSONDictionary(record);
    return record;
}

MVNSOperationPtr RZCSynchronizer::transferUserPrefs()
{
    const QString context = QStringLiteral("transfer Prefs");
    if (!mayQueue(context))
        return nullptr;
    // The record is a snapshot taken at the time of the call. A preference changed while the
    // operation waits needs another call to reach the server.
    const QVariantMap record = userPrefsDictionary();
    auto op = blockOperation(context, [this, context, record] {
        qv::Error error;
        const QByteArray answer = sendRequestForPath(QStringLiteral("prefs/"), QStringLiteral("PUT"),
                                                     headerFieldsWithCouldIDOnly(), record, &error);
        // Failure ends in the log: nothing is retried here and no notification is posted.
        if (error.isValid())
            MVLog("ERROR transferring preferences: %@", error);
        logUnlessOK(context, answer);
    });
    // Set before queuing, because priority matters while an operation is still waiting to start.
    op->setQueuePriority(qv::Operation::QueuePriority::High);
    addOperationToQueue(op, false);
    return op;
}

// The notification's content is ignored; transferUserPrefs collects the current values itself.
void RZCSynchronizer::handleTransferUserPrefsNotification(const qv::Notification&)
{
    transferUserPrefs();
}

// ---- official time and devices ----

void RZCSynchronizer::getOfficialTime()
{
    // Asks for a connection only, not for mayQueue as the preference transfers do, because this
    // request needs no cloud ID.
    if (!isOnline())
        return;
    auto op = blockOperation(QStringLiteral("official_time"), [this] {
        quint64 status = 0;
        qv::Error error;
        // Unsigned: the server answers this one to anybody.
        const QByteArray data = m_connector.sendRequestForPath(QStringLiteral("prefs/official_time"),
                                                               QStringLiteral("GET"), std::nullopt, {}, {},
                                                               &status, &error);
        QString text;
        {
            // A decoder object is used instead of QString::fromUtf8 because it reports malformed
            // bytes, where fromUtf8 would quietly replace them.
            QStringDecoder decoder(QStringDecoder::Utf8);
            // The assignment to a QString is what runs the conversion, so hasError() means
            // something only after this line.
            text = decoder.decode(data);
            if (decoder.hasError() || data.isEmpty())
                return;
        }
        // Trimming removes a trailing newline or other surrounding blanks before the date is
        // parsed. An answer that is no date ends the operation without a notification.
        const QDateTime officialTime = dateFromPythonIsoDateTime(text.trimmed());
        if (!officialTime.isValid())
            return;
        std::weak_ptr<qv::Object> weak = weak_from_this();
        qv::runOnMainThread(
            [weak, officialTime] {
                // The object itself is not used in this block; the check just keeps a destroyed
                // synchronizer from still announcing a time.
                if (!weak.lock())
                    return;
                // Local time is read here, at posting, and not when the answer arrived. The gap
                // between the two values therefore also contains the wait for the main thread.
                qv::NotificationCenter::defaultCenter().postNotificationName(
                    kRZCSynchronizerGotOfficialTimeNotification, {},
                    {{kRZCSynchronizerUserInfoOfficialTime, officialTime},
                     {kRZCSynchronizerUserInfoLocalTime, qv::now()}});
            },
            false);
    });
    addOperationToQueue(op, false);
}

// The time at which getRegisteredDeviceCount last let a request through, not the time of an
// answer.
QDateTime RZCSynchronizer::lastDeviceCountOperationRun() const
{
    return m_lastDeviceCountOperationRun.get();
}

// Asks the server for the number of registered devices, at most once per kDeviceCountSpacing. A
// null result means that queuing was refused or that the last request is too recent.
MVNSOperationPtr RZCSynchronizer::getRegisteredDeviceCount()
{
    const QString context = QStringLiteral("device_count");
    if (!mayQueue(context))
        return nullptr;
    const QDateTime now = qv::now();
    // Test and update share one with() call. Split in two, they would let two callers both find
    // the request due.
    const bool due = m_lastDeviceCountOperationRun.with([&](QDateTime& last) {
        // An invalid time means no run so far and passes. After a run at 10:00:00, a call at
        // 10:01:59 is refused (119000 < 120000) and one at 10:02:00 goes through.
        if (last.isValid() && last.msecsTo(now) < qint64(kDeviceCountSpacing * 1000))
            return false;
        // Recorded before the request is made, so a request that fails uses up the interval too.
        last = now;
        return true;
    });
    if (!due)
        return nullptr;
    auto op = blockOperation(context, [this] {
        qv::Error error;
        const QByteArray data = sendRequestForPath(QStringLiteral("prefs/device_count"), QStringLiteral("GET"),
                                                   headerFieldsWithCouldIDOnly(), QVariant(), &error);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(data);
        if (data.isEmpty() || decoder.hasError())
            return;
        // The leading integer of the text; 0 when it starts with none.
        const qint64 count = mvIntegerValue(text);
        // An unchanged count ends here, which spares the poll timer a needless restart.
        if (count == registeredDeviceCount())
            return;
        // Stored before the main-thread block is handed over, so the restarted timer already finds
        // the new count.
        setRegisteredDeviceCount(count);
        std::weak_ptr<qv::Object> weak = weak_from_this();
        qv::runOnMainThread(
            [weak] {
                const auto self = std::static_pointer_cast<RZCSynchronizer>(weak.lock());
                // A stopped poll (offline, not started) stays stopped.
                if (self && self->isTimestampTimerActive())
                    self->startTimestampTimer();
            },
            false);
    });
    addOperationToQueue(op, false);
    return op;
}

QVariantMap RZCSynchronizer::deviceRecordForNotificationID(const QString& notificationID)
{
    // "model" and "os" are fixed values of the server's protocol.
    return QVariantMap{{kNotifID, notificationID},
                       {QStringLiteral("rztvers"), MVBundle::mainBundle().bundleVersion()},
                       {QStringLiteral("osvers"), QSysInfo::prettyProductName()},
                       {QStringLiteral("model"), QStringLiteral("Mac")},
                       {QStringLiteral("os"), QStringLiteral("OSX")},
                       {QStringLiteral("device_name"), QSysInfo::machineHostName()}};
}

// Common path of adding and removing a device. It must be called on the main thread with a
// non-empty notifid in the record, and returns null when sync is off or there is no connection.
MVNSOperationPtr RZCSynchronizer::queueDeviceRecord(const QString& context, const QString& path,
                                                    const QVariantMap& record, const char* serialisationLog)
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_PARAM(!record.value(kNotifID).toString().isEmpty(), "notificationID.length");
    if (!enabled() || !isOnline())
        return nullptr;
    QV_ASSERT_TEXT(!usedCloudID().isEmpty(), QStringLiteral("no cloud id!"));
    // The log format is captured as a bare pointer and read when the operation runs, so callers
    // must pass a string that lives that long, such as a literal. It needs exactly one %@
    // placeholder.
    auto op = blockOperation(context, [this, path, record, serialisationLog] {
        const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact);
        if (body.isEmpty()) {
            MVLog(serialisationLog, QStringLiteral("empty JSON"));
            return;
        }
        quint64 status = 0;
        qv::Error error;
        sendConnectorPutRequestForPath(path, headerFieldsWithCouldIDOnly(), body, &status, &error);
    });
    addOperationToQueue(op, false);
    return op;
}

// Sends the full device record, so the server also learns version, system and device name along
// with the ID.
MVNSOperationPtr RZCSynchronizer::addNotificationID(const QString& notificationID)
{
    return queueDeviceRecord(QStringLiteral("add NotificationID"), QStringLiteral("prefs/adddeviceid"),
                             deviceRecordForNotificationID(notificationID),
                             "error serializing notification ID for adding in JSON: %@");
}

// The ID alone identifies the device to remove; the descriptive fields are left out.
MVNSOperationPtr RZCSynchronizer::removeNotificationID(const QString& notificationID)
{
    return queueDeviceRecord(QStringLiteral("remove NotificationID"), QStringLiteral("prefs/removedeviceid"),
                             QVariantMap{{kNotifID, notificationID}},
                             "error serializing notification ID for removing in JSON: %@");
}

// ---- marketplace-notification subscription ----

std::optional<QVariantMap>
RZCSynchronizer::requestDictionaryFromAccessTokens(const QMap<QString, QString>& accessTokens,
                                                   const QStringList& legacyTokens,
                                                   const std::shared_ptr<RZCAppDelegateProtocol>& provider)
{
    // Collects the tokens whose accounts pass the check below. The map's keys are account IDs and
    // its values the tokens; one failing account does not hold back the others.
    QVariantList checked;
    for (auto it = accessTokens.cbegin(); it != accessTokens.cend(); ++it) {
        // Without a provider there is no connector for any account, so all access tokens drop out
        // and just the legacy ones can remain.
        const std::shared_ptr<MVEbayConnector> connector =
            provider ? provider->ebayConnectorForAccountID(it.key()) : nullptr;
        if (!connector || !connector->delegate() || connector->accountID().isEmpty()) {
            // A token nobody can check is not handed on.
            MVLog("No token check for account %@: its token is left out of the subscription", it.key());
            continue;
        }
        qv::Error error;
        // The check may fail for one account, which is logged with its ID; the token itself is
        // kept out of the log.
        if (connector->validateAccessTokenExpirationDate(&error))
            checked.append(it.value());
        else
            MVLog("Token of account %@ could not be refreshed: %@", it.key(), error);
    }
    QVariantMap record;
    if (!checked.isEmpty())
        record.insert(kAccessTokens, checked);
    // Legacy tokens come without an account ID, so no connector can be looked up for them and they
    // go in as given.
    if (!legacyTokens.isEmpty())
        record.insert(kLegacyTokens, QVariant(legacyTokens).toList());
    // Both keys are inserted only with a non-empty list, so an empty record means that nothing is
    // left to send. Two accounts of which one fails, without legacy tokens, give accessTokens with
    // one entry; if both fail, the result is nullopt.
    if (record.isEmpty())
        return std::nullopt;
    return record;
}

// Shared by subscribing and unsubscribing. The tokens are checked when the operation runs, so a
// returned operation can still end without having sent anything.
MVNSOperationPtr RZCSynchronizer::queueSubscription(const QString& context, const QString& path,
                                                    const QMap<QString, QString>& accessTokens,
                                                    const QStringList& legacyTokens, bool waitForPrefs)
{
    if (!mayQueue(context))
        return nullptr;
    if (accessTokens.isEmpty() && legacyTokens.isEmpty())
        return nullptr;
    // Tested before the preferences upload and before the operation is made, so a refused server
    // address has no side effects here.
    if (!mayCarryTokens(m_connector.baseURL())) {
        MVLog("Will skip %@: the server %@ is neither https nor this machine", context,
              m_connector.baseURL().toString());
        return nullptr;
    }
    // Uploaded for both directions. The result is null when the upload may not be queued, and the
    // subscription then goes ahead without it.
    const MVNSOperationPtr prefsUpload = transferUserPrefs();
    // Read here: the operation's thread must not wait for the main thread.
    const RZCAppDelegatePtr provider = RZCAppDelegate();
    auto op = blockOperation(context, [this, context, path, accessTokens, legacyTokens, provider] {
        const std::optional<QVariantMap> record =
            requestDictionaryFromAccessTokens(accessTokens, legacyTokens, provider);
        if (!record) {
            MVLog("%@: no token left to send, nothing sent", context);
            return;
        }
        qv::Error error;
        const QByteArray answer =
            sendRequestForPath(path, QStringLiteral("POST"), headerFieldsWithCouldIDOnly(), *record, &error);
        if (error.isValid())
            MVLog("ERROR %@: %@", context, error);
        logUnlessOK(context, answer);
    });
    // The dependency has to be in place before the operation is queued, since a queued operation
    // may start at once.
    if (waitForPrefs && prefsUpload)
        op->addDependency(prefsUpload);
    addOperationToQueue(op, false);
    return op;
}

MVNSOperationPtr
RZCSynchronizer::subscribeToEbayNotificationsWithAccessTokens(const QMap<QString, QString>& accessTokens,
                                                              const QStringList& legacyTokens)
{
    // Waits for the preferences upload, so the server has been sent the wanted notiftypes before
    // the subscription request starts.
    return queueSubscription(QStringLiteral("subscribe to ebay notification"),
                             QStringLiteral("ebaynotifications/subscribe"), accessTokens, legacyTokens, true);
}

MVNSOperationPtr
RZCSynchronizer::unsubscribeFromEbayNotificationsWithAccessTokens(const QMap<QString, QString>& accessTokens,
                                                                  const QStringList& legacyTokens)
{
    // Does not wait for the preferences upload, which is still queued; the two requests may finish
    // in either order.
    return queueSubscription(QStringLiteral("unsubscribe to ebay notification"),
                             QStringLiteral("ebaynotifications/unsubscribe"), accessTokens, legacyTokens, false);
}
