// The frame of the cloud client: identity, enabling, the queue, the server
// address, signing and sending, dates, and the change poll.
#include "RZCSynchronizer.h"

#include "RZCSearchArchiving.h"
#include "RZCSynchronizerSupport.h"

#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>

#include <MVKit/MVAppEngineConnector.h>
#include <MVKit/MVCloudRequestSigner.h>
#include <MVKit/MVLog.h>
#include <MVKit/MViCloudManager.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/KeyValueStore.h>
#include <platform/MainThread.h>
#include <platform/UserDefaults.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

// The lookup is case-sensitive, so both cases are listed; a space or an accented letter makes an
// ID invalid.
const QString kCloudIDCharacters =
    QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.-_");
const QString kCloudIDStoreKey = QStringLiteral("cloudID");
const QString kDefaultServerHost = QStringLiteral("cloud.quorvane.com");
constexpr qint64 kDefaultLocalPort = 8080;
// In seconds: handleTimestampAnswer divides its milliseconds by 1000 before comparing.
constexpr double kChangeThreshold = 1;
constexpr double kOfficialTimeDelay = 2;
constexpr double kCloudIDGenerationDelay = 30;

// Prefers the app delegate's manager and falls back to the shared one when there is no delegate or
// it has no manager. The callers here test the result for null, and new ones should do the same.
std::shared_ptr<RZCPreferencesManager> preferences()
{
    if (const RZCAppDelegatePtr delegate = RZCAppDelegate())
        if (auto prefs = delegate->preferencesManager())
            return prefs;
    return RZCPreferencesManager::sharedInstance();
}

// A UUID without braces is 36 characters of hex digits and dashes, so the result meets the rule of
// isValidCloudID (5 to 99 characters from its set) without a further check.
QString newCloudID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The server address, read once: the local development server (loopback
// only, plain HTTP), a versioned deployment, or the default address.
QUrl serverBaseURL()
{
    const auto prefs = preferences();
    const qv::UserDefaults& defaults = qv::UserDefaults::standard();
    if (prefs && prefs->useLocalGoogleAppEngine()) {
        // An absent setting gives 8080. A stored port must lie in 1 to 65535: 8081 is kept, while
        // 0, -1 and 70000 fall back to 8080.
        qint64 port = defaults.objectForKey(kRZCLocalCloudServerPortDefaultsKey).isValid()
                          ? defaults.integerForKey(kRZCLocalCloudServerPortDefaultsKey)
                          : kDefaultLocalPort;
        if (port <= 0 || port > 65535)
            port = kDefaultLocalPort;
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    }
    const QString version = prefs ? prefs->googleAppEngineVersion() : QString();
    if (!version.isEmpty()) {
        QString host = defaults.stringForKey(kRZCCloudServerDeploymentHostDefaultsKey);
        if (host.isEmpty())
            host = kDefaultServerHost;
        // Both values go into one arg call, which fills the places in a single pass, so a "%2"
        // inside the version stays plain text. Version "7" puts "7-dot-" in front of the host.
        return QUrl(QStringLiteral("https://%1-dot-%2/").arg(version, host));
    }
    QString host = defaults.stringForKey(kRZCCloudServerHostDefaultsKey);
    if (host.isEmpty())
        host = kDefaultServerHost;
    return QUrl(QStringLiteral("https://%1/").arg(host));
}

} // namespace

// ---- support shared by the families ----

namespace RZCSynchronizerSupport {

// A slash is encoded too: "a/b" becomes "a%2Fb" and stays one segment. Pass single segments, not
// whole paths, or the separators are lost.
QString percentEncodedSegment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Objects come back as a map and arrays as a list. A parse error gives an invalid variant and
// fills errorText, which may be null. On success errorText is left alone, so callers start with an
// empty string and test it afterwards.
QVariant parseJSON(const QByteArray& data, QString* errorText)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (errorText)
            *errorText = parseError.errorString();
        return {};
    }
    if (doc.isObject())
        return doc.object().toVariantMap();
    if (doc.isArray())
        return doc.array().toVariantList();
    return {};
}

// Compares the stored type without converting: toMap() on a list gives an empty map, which would
// look like a valid empty object.
bool isMap(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QVariantMap>();
}

bool isList(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QVariantList>();
}

// Only text is parsed; a number or a missing value gives an invalid date, as does text in another
// format.
QDateTime parsedDate(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QString>())
        return {};
    return RZCSynchronizer::dateFromPythonIsoDateTime(value.toString());
}

} // namespace RZCSynchronizerSupport

using namespace RZCSynchronizerSupport;

// ---- life cycle ----

RZCSynchronizer::RZCSynchronizer() : m_queue(QStringLiteral("RZCSynchronizer queue"))
{
    // Up to two operations run at once, so code called from queue blocks can run in parallel with
    // itself and with the main thread.
    m_queue.setMaxConcurrentOperationCount(2);
    m_queue.setQualityOfService(qv::OperationQueue::QualityOfService::Background);
    // No API version: the server refuses "X-API-Version".
    m_connector.setBaseURL(serverBaseURL());
    m_lastTimestamp.set(RZCDistantPast());
    // Downloaded blobs are read through the JSON archive's allow-list.
    RZCRegisterSearchArchiveClasses();

    // The callbacks capture a raw this and are registered under the same pointer, which lets the
    // destructor remove them with one removeObserver call.
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(static_cast<const void*>(this), kRZCCloudPreferencesChangedLocallyNotification,
                       nullptr,
                       [this](const qv::Notification& n) { handleTransferUserPrefsNotification(n); });
    center.addObserver(static_cast<const void*>(this), kMViCloudManagerDidNotReceiveUbiquityURLNotification,
                       nullptr, [this](const qv::Notification& n) { iCloudDidNotBecameAvailable(n); });
    center.addObserver(static_cast<const void*>(this), kMViCloudManagerDidReceiveUbiquityURLNotification,
                       nullptr, [this](const qv::Notification& n) { iCloudBecameAvailable(n); });
}

// The order matters. Observers and timers go first, since their callbacks use a raw this and could
// queue new work. The queue is then cancelled and waited for, because a block that is already
// running still uses the members; without the wait it would reach into a destroyed object.
RZCSynchronizer::~RZCSynchronizer()
{
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    m_storeObservation.reset();
    m_timestampTimer.reset();
    m_generateIDTimer.reset();
    m_officialTimeTimer.reset();
    m_queue.cancelAllOperations();
    m_queue.waitUntilAllOperationsAreFinished();
}

// "ab.1" fails with 4 characters, "ab.12" passes with 5. The empty string fails as well, so
// callers for whom empty means "no ID yet" test for that first.
bool RZCSynchronizer::isValidCloudID(const QString& cloudID)
{
    if (cloudID.size() < 5 || cloudID.size() > 99)
        return false;
    for (const QChar c : cloudID) {
        if (!kCloudIDCharacters.contains(c))
            return false;
    }
    return true;
}

// The ID is set before enabling, as setEnabled refuses while no ID has been accepted, and enabling
// precedes startUp, as requests such as the timestamp poll are skipped while disabled.
void RZCSynchronizer::enableWithCloudID(const QString& cloudID)
{
    QV_ASSERT_MAIN_THREAD();
    setCloudID(cloudID);
    setEnabled(true);
    startUp();
    // The timer is created and connected once, and later calls start the same one again.
    // Connecting on each call would run getOfficialTime several times per timeout.
    if (!m_officialTimeTimer) {
        m_officialTimeTimer = std::make_unique<qv::Timer>();
        m_officialTimeTimer->setSingleShot(true);
        QObject::connect(m_officialTimeTimer.get(), &qv::Timer::timeout, [this] { getOfficialTime(); });
    }
    m_officialTimeTimer->start(kOfficialTimeDelay);
}

// Two IDs are kept: m_cloudID is the last one given, m_usedCloudID the last one that passed the
// check, and the request headers carry the latter. After an empty or refused ID this method
// returns with the synchronizer disabled and m_usedCloudID unchanged. Giving the current ID again
// changes nothing, not even the enabled state.
void RZCSynchronizer::setCloudID(const QString& cloudID)
{
    if (cloudID == m_cloudID.get())
        return;
    // The flag is off while the two IDs change, so code that checks enabled() starts nothing
    // between the two set calls. The former state comes back only once the new ID is accepted.
    const bool wasEnabled = m_enabled.load();
    m_enabled.store(false);
    m_cloudID.set(cloudID);
    if (cloudID.isEmpty())
        return;
    // IDs come from the key-value store and the keychain, which other
    // programs can write: a bad one is refused, not trusted.
    if (!isValidCloudID(cloudID)) {
        MVLog("Refusing cloud ID that breaks the cloud-ID rule (%ld characters)", qint64(cloudID.size()));
        return;
    }
    m_usedCloudID.set(cloudID);
    m_enabled.store(wasEnabled);
}

QString RZCSynchronizer::cloudID() const
{
    return m_cloudID.get();
}

QString RZCSynchronizer::usedCloudID() const
{
    return m_usedCloudID.get();
}

void RZCSynchronizer::setEnabled(bool enabled)
{
    if (enabled == m_enabled.load())
        return;
    // Tests the accepted ID, not m_cloudID, because that is the one sent with requests.
    if (enabled && m_usedCloudID.get().isEmpty()) {
        MVLog("WARNING! tried to enable synchronizer without valid cloud id!");
        return;
    }
    m_enabled.store(enabled);
}

bool RZCSynchronizer::enabled() const
{
    return m_enabled.load();
}

// While offline or without an ID this returns with m_isStartedUp still false, which makes a later
// setWeAreOnline(true) call it again. It has no guard against a second run: enabling with another
// ID must fetch everything anew.
void RZCSynchronizer::startUp()
{
    QV_ASSERT_MAIN_THREAD();
    if (!m_isOnline.load() || m_cloudID.get().isEmpty())
        return;
    m_isStartedUp.store(true);
    getRegisteredDeviceCount();
    retrieveUserPrefs();
    retrieveFavoritesFromCloud();
    retrieveSearchRequestInfosFromCloud();
    startTimestampTimer();
    retrieveReadItemsFromCloudOnlyInfos(false, QString());
    // shared_from_this requires that a shared_ptr already owns the synchronizer, so startUp must
    // not be called from the constructor.
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCSynchronizerDidEnableNotification,
                                                                 shared_from_this());
}

bool RZCSynchronizer::isStartedUp() const
{
    return m_isStartedUp.load();
}

// Going offline cancels the queued work and stops the poll. Coming back polls at once if startUp
// has run before, since the restarted timer would first fire only after a whole interval;
// otherwise the postponed startUp runs now. Repeating the current state does nothing.
void RZCSynchronizer::setWeAreOnline(bool online)
{
    QV_ASSERT_MAIN_THREAD();
    if (online == m_isOnline.load())
        return;
    // Stored before the calls below, because startUp and retrieveTimestampFromCloud both return
    // early while this flag is false.
    m_isOnline.store(online);
    if (online) {
        if (m_isStartedUp.load()) {
            retrieveTimestampFromCloud();
            startTimestampTimer();
        } else {
            startUp();
        }
    } else {
        m_queue.cancelAllOperations();
        stopTimestampTimer();
    }
}

bool RZCSynchronizer::isOnline() const
{
    return m_isOnline.load();
}

// ---- the cloud ID's sources ----

void RZCSynchronizer::setKeyValueStore(const std::shared_ptr<qv::KeyValueStore>& store)
{
    m_store.set(store);
}

// Looked up on each call, so a store set later is used from the next read on. The observation made
// in iCloudBecameAvailable stays with the store it was made for.
std::shared_ptr<qv::KeyValueStore> RZCSynchronizer::keyValueStore() const
{
    if (auto store = m_store.get())
        return store;
    return qv::KeyValueStore::defaultStore();
}

// Both pointers must be non-null. An empty or invalid entry gives found = false and leaves cloudID
// untouched, so callers may use cloudID only when found is true.
void RZCSynchronizer::readCloudIDFromStore(bool* found, QString* cloudID)
{
    const QString stored = keyValueStore()->stringForKey(kCloudIDStoreKey);
    *found = false;
    if (stored.isEmpty())
        return;
    if (!isValidCloudID(stored)) {
        MVLog("Ignoring the stored cloud ID: it breaks the cloud-ID rule");
        return;
    }
    *found = true;
    *cloudID = stored;
}

void RZCSynchronizer::storeLocalCloudID(const QString& cloudID)
{
    if (const auto prefs = preferences())
        prefs->setLocalCloudID(cloudID);
}

// With an ID in the store, enables at once and keeps a local copy for iCloudDidNotBecameAvailable.
// Without one, it waits for whichever comes first: an ID arriving through the store's change
// notification, or the timer that creates a new one.
void RZCSynchronizer::iCloudBecameAvailable(const qv::Notification&)
{
    QV_ASSERT_MAIN_THREAD();
    bool found = false;
    QString cloudID;
    readCloudIDFromStore(&found, &cloudID);
    if (found) {
        enableWithCloudID(cloudID);
        storeLocalCloudID(cloudID);
        return;
    }
    const std::shared_ptr<qv::KeyValueStore> store = keyValueStore();
    // The observation is in place before the timer starts, so a change arriving during the delay
    // is noticed.
    m_storeObservation = qv::NotificationCenter::defaultCenter().observe(
        qv::KeyValueStore::DidChangeExternallyNotification, store.get(), [this](const qv::Notification& n) {
            handleUbiquitousKeyValueStoreDidChangeExternallyNotification(n);
        });
    if (!m_generateIDTimer) {
        m_generateIDTimer = std::make_unique<qv::Timer>();
        m_generateIDTimer->setSingleShot(true);
        QObject::connect(m_generateIDTimer.get(), &qv::Timer::timeout,
                         [this] { generateiCloudIDIfNotAlreadySet(); });
    }
    m_generateIDTimer->start(kCloudIDGenerationDelay);
}

// Runs for any external change of the store, not just of the ID. Without a valid ID, or with the
// one already in use, it returns early; otherwise an unrelated change would repeat all the
// downloads of startUp.
void RZCSynchronizer::handleUbiquitousKeyValueStoreDidChangeExternallyNotification(const qv::Notification&)
{
    QV_ASSERT_MAIN_THREAD();
    bool found = false;
    QString cloudID;
    readCloudIDFromStore(&found, &cloudID);
    if (!found || cloudID == m_usedCloudID.get())
        return;
    // The wait for an ID is over; a timeout now would only enable the same ID a second time.
    if (m_generateIDTimer)
        m_generateIDTimer->stop();
    enableWithCloudID(cloudID);
    storeLocalCloudID(cloudID);
}

// Reads the store once more, as an ID may have arrived during the delay. Creating one without
// looking would overwrite it and part this client from the data kept under that ID.
void RZCSynchronizer::generateiCloudIDIfNotAlreadySet()
{
    QV_ASSERT_MAIN_THREAD();
    bool found = false;
    QString cloudID;
    readCloudIDFromStore(&found, &cloudID);
    if (!found) {
        cloudID = newCloudID();
        const std::shared_ptr<qv::KeyValueStore> store = keyValueStore();
        // The new ID is written to the store before it is used, so a later read finds the same one
        // instead of creating another.
        store->setString(cloudID, kCloudIDStoreKey);
        store->synchronize();
    }
    enableWithCloudID(cloudID);
    storeLocalCloudID(cloudID);
}

void RZCSynchronizer::iCloudDidNotBecameAvailable(const qv::Notification&)
{
    QV_ASSERT_MAIN_THREAD();
    const auto prefs = preferences();
    // Turns whatever was read into a usable ID: an invalid one is treated like a missing one, and
    // a missing one is replaced by a new ID that is saved before use. A valid one is used as it is
    // and not written back.
    const auto useLocalCloudID = [this](QString cloudID) {
        if (!cloudID.isEmpty() && !isValidCloudID(cloudID)) {
            MVLog("Ignoring the local cloud ID: it breaks the cloud-ID rule");
            cloudID.clear();
        }
        if (cloudID.isEmpty()) {
            cloudID = newCloudID();
            storeLocalCloudID(cloudID);
        }
        enableWithCloudID(cloudID);
    };
    if (!prefs) {
        useLocalCloudID(QString());
        return;
    }
    // The keychain copy may take as long as its unlock prompt: read it off
    // the window's thread.
    const std::weak_ptr<qv::Object> weak = weak_from_this();
    // The answer may come after the synchronizer is gone. useLocalCloudID captures a raw this, so
    // it runs only while the locked pointer keeps the object alive. The callback has to arrive on
    // the main thread, which enableWithCloudID asserts.
    prefs->readLocalCloudID([weak, useLocalCloudID](const QString& cloudID) {
        if (const auto self = weak.lock())
            useLocalCloudID(cloudID);
    });
}

// ---- timing and the poll ----

qint64 RZCSynchronizer::registeredDeviceCount() const
{
    return m_registeredDeviceCount.load();
}

void RZCSynchronizer::setRegisteredDeviceCount(qint64 count)
{
    m_registeredDeviceCount.store(count);
}

// True for exactly one device, when no other can have made changes to look for. A count of 0 does
// not economise, so the shorter intervals apply until a count is known.
bool RZCSynchronizer::economizeSynchronization() const
{
    return m_registeredDeviceCount.load() == 1;
}

double RZCSynchronizer::timestampRetrievalTimeInterval() const
{
    return economizeSynchronization() ? 600 : 120;
}

double RZCSynchronizer::readItemPushDelayTimeInterval() const
{
    return economizeSynchronization() ? 300 : 60;
}

// Replaces a running timer, so repeated starts leave one poll, not several. The interval is read
// here once: if the device count goes from 1 to 2, the change from 600 to 120 takes effect at the
// next start.
void RZCSynchronizer::startTimestampTimer()
{
    QV_ASSERT_MAIN_THREAD();
    stopTimestampTimer();
    m_timestampTimer = std::make_unique<qv::Timer>();
    QObject::connect(m_timestampTimer.get(), &qv::Timer::timeout, [this] { handleTimestampTimer(); });
    m_timestampTimer->start(timestampRetrievalTimeInterval());
}

void RZCSynchronizer::stopTimestampTimer()
{
    QV_ASSERT_MAIN_THREAD();
    m_timestampTimer.reset();
}

bool RZCSynchronizer::isTimestampTimerActive() const
{
    // The timer exists only between start and stop, hence the null test.
    return m_timestampTimer && m_timestampTimer->isActive();
}

// The device count is refreshed along with the poll because it decides the interval used at the
// next timer start.
void RZCSynchronizer::handleTimestampTimer()
{
    retrieveTimestampFromCloud();
    getRegisteredDeviceCount();
}

QDateTime RZCSynchronizer::lastTimestamp() const
{
    return m_lastTimestamp.get();
}

// Returns null without queuing when disabled or offline. Otherwise the request runs on the queue
// and its answer goes to handleTimestampAnswer there, not on the main thread. The block's raw this
// is covered by the destructor, which waits for the queue.
MVNSOperationPtr RZCSynchronizer::retrieveTimestampFromCloud()
{
    if (!enabled() || !isOnline())
        return nullptr;
    QV_ASSERT_TEXT(!m_usedCloudID.get().isEmpty(), QStringLiteral("need hashed cloud id!"));
    auto op = blockOperation(QStringLiteral("retrieve Timestamp"), [this] {
        // Starts at 0 so that a request that ends without any HTTP status counts as failed in the
        // test against 200.
        quint64 status = 0;
        qv::Error error;
        const QByteArray data = sendConnectorGetRequestForPath(
            QStringLiteral("searchreq/timestamp"), headerFieldsWithCouldIDOnly(), &status, &error);
        if (error.isValid())
            MVLog("ERROR retrieving timestamp: %@", error);
        handleTimestampAnswer(data, error.isValid() || status != 200);
    });
    addOperationToQueue(op, false);
    return op;
}

void RZCSynchronizer::handleTimestampAnswer(const QByteArray& data, bool requestFailed)
{
    // A failed poll tells nothing about the server: counting it as a change
    // would download everything twice for every network hiccup.
    if (requestFailed || data.isEmpty())
        return;
    QString parseError;
    const QVariant answer = parseJSON(data, &parseError);
    if (!parseError.isEmpty()) {
        MVLog("-[RZCSynchronizer retrieveTimestampFromCloud] error deserializing JSON: %@", parseError);
        return;
    }
    // A list answer turns into an empty map here, so it yields an invalid date and is dropped
    // below with the other unusable answers.
    const QDateTime timestamp = parsedDate(answer.toMap().value(QStringLiteral("ts")));
    if (!isMap(answer) || !timestamp.isValid())
        return;
    // Comparing and replacing share one call: split into get and set, two answers handled in
    // parallel could both report the same change. The distance counts in either direction. From
    // 12:00:00.000, an answer of 12:00:01.000 is no change (1.0 <= 1), while 12:00:01.001 or
    // 11:59:58.000 is one and becomes the new reference.
    const bool changed = m_lastTimestamp.with([&](QDateTime& last) {
        if (std::abs(double(last.msecsTo(timestamp))) / 1000.0 <= kChangeThreshold)
            return false;
        last = timestamp;
        return true;
    });
    if (!changed)
        return;
    std::weak_ptr<qv::Object> weak = weak_from_this();
    // The downloads start on the main thread, while this method runs on the queue. The weak
    // pointer is locked only there, so a synchronizer destroyed in between is skipped and not kept
    // alive by the waiting block.
    qv::runOnMainThread(
        [weak, timestamp] {
            const auto self = std::static_pointer_cast<RZCSynchronizer>(weak.lock());
            if (!self)
                return;
            self->retrieveSearchRequestInfosFromCloud();
            self->retrieveFavoritesFromCloud();
            self->retrieveReadItemsFromCloudOnlyInfos(true, QString());
            // Posted without an object, so receivers must take the ID and the time from the user
            // info.
            qv::NotificationCenter::defaultCenter().postNotificationName(
                kRZCSynchronizerDidGetTimestampNotification, {},
                {{kRZCSynchronizerUserInfoCloudID, self->cloudID()},
                 {kRZCSynchronizerKeyTimestampDate, timestamp}});
        },
        false);
}

// ---- the request frame ----

bool RZCSynchronizer::loggingEnabled() const
{
    return m_connector.loggingEnabled();
}

void RZCSynchronizer::setLoggingEnabled(bool on)
{
    m_connector.setLoggingEnabled(on);
}

// Uses the accepted ID, so a refused one does not reach the server. It is read at the time of the
// call: a queued block that calls this sends the ID valid when it runs, not when it was queued.
qv::HttpHeaders RZCSynchronizer::headerFieldsWithCouldIDOnly() const
{
    return qv::HttpHeaders{{MVCloudRequestSigner::CloudIdField, m_usedCloudID.get().toUtf8()}};
}

// The path and body given here must be exactly those sent afterwards, since the signature is made
// over them. Serialise first, then sign, and change neither in between.
qv::HttpHeaders RZCSynchronizer::prepareHeaderFields(const qv::HttpHeaders& fields, const QString& path,
                                                     const QByteArray& body) const
{
    return MVCloudRequestSigner::signedHeaderFields(fields, path, body);
}

// An invalid jsonObject means a request without body; a map or list is sent as compact JSON.
// Returns the raw answer. It is empty when serialising fails or nothing comes back, and
// returnedJSONObject then keeps its old value, so callers should look at error and statusCode.
QByteArray RZCSynchronizer::sendAuthorizedRequestForPath(const QString& path, const QString& method,
                                                         const qv::HttpHeaders& headerFields,
                                                         const QVariant& jsonObject,
                                                         QVariant* returnedJSONObject, qv::Error* jsonError,
                                                         qv::Error* error, quint64* statusCode) const
{
    QByteArray body;
    if (jsonObject.isValid()) {
        if (isMap(jsonObject))
            body =
                QJsonDocument(QJsonObject::fromVariantMap(jsonObject.toMap())).toJson(QJsonDocument::Compact);
        else if (isList(jsonObject))
            body = QJsonDocument(QJsonArray::fromVariantList(jsonObject.toList()))
                       .toJson(QJsonDocument::Compact);
        // Reached with an empty body when the value is neither map nor list, such as a plain
        // string; nothing is sent then. An empty map is fine, as it serialises to "{}".
        if (body.isEmpty()) {
            const qv::Error serialisation =
                qv::Error::withDescription(QStringLiteral("RZCSynchronizerErrorDomain"), 1,
                                           QStringLiteral("not a JSON object or array"));
            MVLog("%@ could not get JSON from %@: %@", path, jsonObject, serialisation);
            qv::setError(error, serialisation);
            return {};
        }
    }
    QV_ASSERT_TEXT(method == QLatin1String("PUT") || method == QLatin1String("POST") ||
                       method == QLatin1String("GET") || method == QLatin1String("DELETE"),
                   QStringLiteral("not allowed method!"));
    const qv::HttpHeaders signedFields = prepareHeaderFields(headerFields, path, body);
    const QByteArray answer = m_connector.sendRequestForPath(
        path, method, signedFields, body, kMVAppEngineConnectorContentType_JSON, statusCode, error);
    if (answer.isEmpty())
        return {};
    // Broken JSON sets jsonError and leaves an invalid variant in returnedJSONObject, but the raw
    // bytes are still returned. A non-empty result therefore does not prove that parsing worked.
    if (returnedJSONObject) {
        QString parseError;
        *returnedJSONObject = parseJSON(answer, &parseError);
        if (!parseError.isEmpty())
            qv::setError(jsonError,
                         qv::Error::withDescription(QStringLiteral("NSCocoaErrorDomain"), 3840, parseError));
    }
    return answer;
}

QByteArray RZCSynchronizer::sendRequestForPath(const QString& path, const QString& method,
                                               const qv::HttpHeaders& headerFields,
                                               const QVariant& jsonObject, qv::Error* error) const
{
    return sendAuthorizedRequestForPath(path, method, headerFields, jsonObject, nullptr, nullptr, error,
                                        nullptr);
}

QByteArray RZCSynchronizer::sendConnectorGetRequestForPath(const QString& path,
                                                           const qv::HttpHeaders& headerFields,
                                                           quint64* statusCode, qv::Error* error) const
{
    // Signed with an empty body, matching a GET request that carries none.
    return m_connector.sendGetRequestForPath(path, prepareHeaderFields(headerFields, path, {}), statusCode,
                                             error);
}

QByteArray RZCSynchronizer::sendConnectorPutRequestForPath(const QString& path,
                                                           const qv::HttpHeaders& headerFields,
                                                           const QByteArray& jsonBodyData,
                                                           quint64* statusCode, qv::Error* error) const
{
    // The same bytes are signed and sent; serialising the JSON again for either use could give a
    // body that differs from the signed one.
    return m_connector.sendPutRequestForPath(path, prepareHeaderFields(headerFields, path, jsonBodyData),
                                             jsonBodyData, kMVAppEngineConnectorContentType_JSON, statusCode,
                                             error);
}

// With skipDuplicateContext, an operation is dropped, and false returned, if an unfinished block
// operation, waiting or running, has the same context text. Finished ones do not count, so the
// same work can be queued again afterwards. Without the flag the operation is added in any case.
bool RZCSynchronizer::addOperationToQueue(const std::shared_ptr<MVNSBlockOperation>& operation,
                                          bool skipDuplicateContext)
{
    if (skipDuplicateContext) {
        const QString context = operation->context().toString();
        for (const qv::OperationPtr& queued : m_queue.operations()) {
            const auto block = std::dynamic_pointer_cast<MVNSBlockOperation>(queued);
            if (block && !block->isFinished() && block->context().toString() == context) {
                MVLog("Will not add operation, operation with context %@ already scheduled", context);
                return false;
            }
        }
    }
    m_queue.addOperation(operation);
    return true;
}

bool RZCSynchronizer::addOperationToQueue(const std::shared_ptr<MVNSBlockOperation>& operation)
{
    return addOperationToQueue(operation, false);
}

// Counts waiting and running block operations, not finished ones. An empty prefix matches every
// context. The const_cast is there only to call operations() from a const method; the queue is not
// changed.
int RZCSynchronizer::countOfOperationsWithContextPrefix(const QString& prefix) const
{
    int count = 0;
    for (const qv::OperationPtr& queued : const_cast<qv::OperationQueue&>(m_queue).operations()) {
        const auto block = std::dynamic_pointer_cast<MVNSBlockOperation>(queued);
        if (block && !block->isFinished() && block->context().toString().startsWith(prefix))
            ++count;
    }
    return count;
}

// Takes "2024-05-01T10:20:30" with or without six decimals and reads it as UTC. Any other form,
// such as three decimals or a trailing "Z", gives an invalid date, as does an impossible one like
// month 13.
QDateTime RZCSynchronizer::dateFromPythonIsoDateTime(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{6})$"));
    // Text of 19 characters has no fraction, so one of zeros is added to let a single pattern
    // serve both forms.
    const QString full = text.size() == 19 ? text + QStringLiteral(".000000") : text;
    const QRegularExpressionMatch m = pattern.match(full);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // QTime holds milliseconds, so the last three of the six decimals are cut off, not rounded:
    // ".123987" becomes 123 ms.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).left(3).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}

QString RZCSynchronizer::timestampStringFromDate(const QDateTime& date)
{
    return MVCloudRequestSigner::timestampString(date);
}

// An empty function brings back the real wait, since sleepBeforeRetry tests for one before calling
// it.
void RZCSynchronizer::setRetrySleepFunction(std::function<void(double)> sleep)
{
    m_retrySleep.set(std::move(sleep));
}

// Blocks the calling thread, so it belongs in queue blocks and not on the main thread. A function
// set through setRetrySleepFunction replaces the wait entirely.
void RZCSynchronizer::sleepBeforeRetry(double seconds) const
{
    if (const auto sleep = m_retrySleep.get()) {
        sleep(seconds);
        return;
    }
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    // The predicate stays false and nothing notifies the condition, so an early wake-up does not
    // end the wait; only the time running out does.
    qv::waitFor(lock, never, seconds, [] { return false; });
}

// Gives 1.0 to 1.9 in steps of a tenth: bounded(10) yields 0 to 9, so a 7 makes 1.7. The random
// part keeps retries that failed together from all coming back at the same moment.
double RZCSynchronizer::retryDelay()
{
    return 1.0 + QRandomGenerator::global()->bounded(10) / 10.0;
}

// Each flag is read once, so the log shows the very values that led to the refusal even if another
// thread changes them meanwhile.
bool RZCSynchronizer::mayQueue(const QString& operationName) const
{
    const bool isEnabled = enabled();
    const bool online = isOnline();
    if (isEnabled && online)
        return true;
    MVLog("Will skip %@: enabled: %@; online: %@", operationName, isEnabled, online);
    return false;
}

// The context is the text that the duplicate test and countOfOperationsWithContextPrefix compare,
// so work that should count as the same needs the same context.
std::shared_ptr<MVNSBlockOperation> RZCSynchronizer::blockOperation(const QString& context,
                                                                    std::function<void()> block)
{
    auto op = MVNSBlockOperation::blockOperationWithBlock(std::move(block));
    op->setContext(context);
    op->setName(context);
    return op;
}

// Callable from any thread. The object is held by a strong pointer until the notification is
// posted, so receivers get a live one.
void RZCSynchronizer::postToMainThread(const QString& name, const QVariantMap& userInfo,
                                       bool withSelfAsObject)
{
    qv::ObjectPtr object;
    // Unlike shared_from_this, locking the weak pointer gives null instead of throwing when no
    // shared_ptr owns the synchronizer; the notification then goes out without an object.
    if (withSelfAsObject)
        object = weak_from_this().lock();
    qv::runOnMainThread(
        [name, object, userInfo] {
            qv::NotificationCenter::defaultCenter().postNotificationName(name, object, userInfo);
        },
        false);
}
