/*
 * Implements doubles that note what the operation manager asks of them, helpers that build and
 * read Shopping XML, and the fixture that ties both to the shared manager. SetUp() installs the
 * doubles and one server handler that looks up its answer by call name. TearDown() empties the
 * queues before it takes the doubles out, since an operation still running could reach them. The
 * waiting helpers run the main thread's event loop, which work handed to that thread needs. The
 * functions at the end change process-wide settings, not fixture state.
 */
#include "OperationManagerDoubles.h"

#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItemServices.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <platform/MainThread.h>
#include <platform/UserDefaults.h>
#include <testing/TestCertificate.h>
#include <testing/EventLoop.h>
#include <xml-services/schema/Shopping.h>

#include <QRegularExpression>

#include <algorithm>

namespace qv::test {

// --- TestOperationItem ---

TestOperationItem::TestOperationItem(QString itemID, QString site)
    : m_itemID(std::move(itemID)), m_site(std::move(site))
{
}

TestOperationItemPtr TestOperationItem::make(const QString& itemID, const QString& site)
{
    return std::make_shared<TestOperationItem>(itemID, site);
}

QString TestOperationItem::itemID() const
{
    // Read without the mutex: the field is const and set in the constructor, so no thread can see
    // it change.
    return m_itemID;
}

QString TestOperationItem::site() const
{
    return m_site;
}

QDateTime TestOperationItem::endTime() const
{
    std::lock_guard lock(m_mutex);
    return m_endTime;
}

void TestOperationItem::setEndTime(const QDateTime& endTime)
{
    std::lock_guard lock(m_mutex);
    m_endTime = endTime;
    // Counts calls, not changes: writing the same time twice adds 2.
    ++m_endTimeWrites;
}

void TestOperationItem::setGetSingleItemPerformed(bool performed)
{
    std::lock_guard lock(m_mutex);
    m_getSingleItemPerformed = performed;
}

bool TestOperationItem::shippingSummaryAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_shippingSummaryAvailable;
}

bool TestOperationItem::getSingleItemPerformed() const
{
    std::lock_guard lock(m_mutex);
    return m_getSingleItemPerformed;
}

void TestOperationItem::setShippingSummaryAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_shippingSummaryAvailable = available;
}

int TestOperationItem::endTimeWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_endTimeWrites;
}

QList<bool> TestOperationItem::imagesToDownload() const
{
    std::lock_guard lock(m_mutex);
    return m_imagesToDownload;
}

void TestOperationItem::setImagesToDownload(const QList<bool>& toDownload)
{
    std::lock_guard lock(m_mutex);
    m_imagesToDownload = toDownload;
}

bool TestOperationItem::galleryImageShouldBeDownloaded() const
{
    std::lock_guard lock(m_mutex);
    return m_galleryNeedsDownload;
}

void TestOperationItem::setGalleryImageShouldBeDownloaded(bool needed)
{
    std::lock_guard lock(m_mutex);
    m_galleryNeedsDownload = needed;
}

// --- RecordingItemUpdater ---

QList<RecordingItemUpdater::Call> RecordingItemUpdater::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

QStringList RecordingItemUpdater::callNames(const QString& itemID) const
{
    QStringList names;
    // Walks the copy that calls() returns. Holding m_mutex here as well would deadlock, because
    // calls() locks it and std::mutex is not recursive.
    for (const Call& call : calls()) {
        if (call.itemID == itemID)
            names << call.name;
    }
    return names;
}

// Also true when nothing was recorded, so a test that relies on it has to check that there were
// calls.
bool RecordingItemUpdater::allOnMainThread() const
{
    for (const Call& call : calls()) {
        if (!call.onMainThread)
            return false;
    }
    return true;
}

void RecordingItemUpdater::record(const QString& name, const RZCOperationItemPtr& item, const QString& detail)
{
    std::lock_guard lock(m_mutex);
    // The thread is noted while the call is being made, on the caller's own thread. A null item is
    // recorded with an empty item ID.
    m_calls.append({name, item ? item->itemID() : QString(), detail, qv::isMainThread()});
}

bool RecordingItemUpdater::updateGalleryImageForItem(const RZCOperationItemPtr& item, const QString& url)
{
    record(QStringLiteral("updateGalleryImageForItem"), item, url);
    return true;
}

void RecordingItemUpdater::updateImagesInForItem(const RZCOperationItemPtr& item,
                                                 const std::shared_ptr<ESSimpleItemType>&)
{
    record(QStringLiteral("updateImagesInForItem"), item);
}

void RecordingItemUpdater::updateDescriptionForItem(const RZCOperationItemPtr& item,
                                                    const std::shared_ptr<ESSimpleItemType>&)
{
    record(QStringLiteral("updateDescriptionForItem"), item);
}

void RecordingItemUpdater::moveAttributesFromEBayItemType(const std::shared_ptr<ESSimpleItemType>&,
                                                          const RZCOperationItemPtr& item,
                                                          const QString& accountID,
                                                          const QString& accountUsername, bool fromWatchlist)
{
    // Only a null string becomes "none"; an empty one that is not null stays empty. A null
    // account, user "u1" and a true flag give "account=none user=u1 watchlist=YES". All three
    // values go into one arg() call, so a "%2" inside a value is not replaced.
    record(QStringLiteral("moveAttributesFromEBayItemType"), item,
           QStringLiteral("account=%1 user=%2 watchlist=%3")
               .arg(accountID.isNull() ? QStringLiteral("none") : accountID,
                    accountUsername.isNull() ? QStringLiteral("none") : accountUsername,
                    fromWatchlist ? QStringLiteral("YES") : QStringLiteral("NO")));
}

void RecordingItemUpdater::updateConditionForItem(const RZCOperationItemPtr& item,
                                                  const std::shared_ptr<ESSimpleItemType>&)
{
    record(QStringLiteral("updateConditionForItem"), item);
}

void RecordingItemUpdater::updateConditionDescriptionForItem(const RZCOperationItemPtr& item,
                                                             const std::shared_ptr<ESSimpleItemType>&)
{
    record(QStringLiteral("updateConditionDescriptionForItem"), item);
}

void RecordingItemUpdater::updateShippingForItem(
    const RZCOperationItemPtr& item, const std::shared_ptr<ESGetShippingCostsResponseType>& response)
{
    // A missing response is recorded as "null", which keeps it apart from a response with an empty
    // Ack.
    record(QStringLiteral("updateShippingForItem"), item,
           response ? response->ack() : QStringLiteral("null"));
}

// --- TestPictureSource ---

QList<bool> TestPictureSource::imagesToDownload(const RZCOperationItemPtr& item)
{
    // The cast yields null for a null item or one of another class, which then counts as having no
    // pictures.
    const auto testItem = std::dynamic_pointer_cast<TestOperationItem>(item);
    return testItem ? testItem->imagesToDownload() : QList<bool>();
}

bool TestPictureSource::galleryImageShouldBeDownloaded(const RZCOperationItemPtr& item)
{
    const auto testItem = std::dynamic_pointer_cast<TestOperationItem>(item);
    return testItem && testItem->galleryImageShouldBeDownloaded();
}

qv::OperationPtr TestPictureSource::makeImageOperation(const RZCOperationItemPtr& item, int imageIndex,
                                                       bool gallery)
{
    // Unlike the two queries above, this needs an item that is not null, though it may be of any
    // class.
    return std::make_shared<TestImageOperation>(item->itemID(), imageIndex, gallery);
}

bool TestPictureSource::isEqualImageOperation(const qv::Operation& a, const qv::Operation& b)
{
    const auto* x = dynamic_cast<const TestImageOperation*>(&a);
    const auto* y = dynamic_cast<const TestImageOperation*>(&b);
    // An operation of another class fails its cast and equals nothing, not even itself.
    return x && y && x->itemID == y->itemID && x->imageIndex == y->imageIndex && x->gallery == y->gallery;
}

// --- TestCategoryStorage ---

void TestCategoryStorage::addKnownCategory(qint64 categoryID)
{
    std::lock_guard lock(m_mutex);
    m_known.insert(categoryID);
}

void TestCategoryStorage::setSavingMakesKnown(bool makesKnown)
{
    // Affects later saves only: categories already known stay known.
    std::lock_guard lock(m_mutex);
    m_savingMakesKnown = makesKnown;
}

QList<TestCategoryStorage::Saved> TestCategoryStorage::saved() const
{
    std::lock_guard lock(m_mutex);
    return m_saved;
}

QList<qint64> TestCategoryStorage::savedCategoryIDs() const
{
    QList<qint64> ids;
    for (const Saved& s : saved())
        ids << s.categoryID;
    return ids;
}

bool TestCategoryStorage::hasInformationForCategoryID(qint64 categoryID)
{
    std::lock_guard lock(m_mutex);
    return m_known.contains(categoryID);
}

void TestCategoryStorage::saveGetCategoriesInfoResponse(const std::shared_ptr<ESGetCategoryInfoResponseType>&,
                                                        qint64 categoryID, qint64 siteID)
{
    std::lock_guard lock(m_mutex);
    // Each save is appended, also a repeated one, so a test can see that a category was fetched
    // twice. The response itself is not kept.
    m_saved.append({categoryID, siteID});
    if (m_savingMakesKnown)
        m_known.insert(categoryID);
}

// --- Answers ---

QByteArray shoppingAnswer(const QByteArray& call, const QByteArray& body)
{
    // Adds no Ack, unlike FakeTradingCalls::response(), so a test that needs one puts it into the
    // body. The timestamp is fixed, which makes equal arguments give equal bytes.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + call +
           "Response "
           "xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Timestamp>2026-03-01T12:00:00.000Z</Timestamp>" +
           body + "</" + call + "Response>";
}

QByteArray shoppingError(const QByteArray& code, const QByteArray& severity, const QByteArray& message,
                         const QList<QByteArray>& parameterValues)
{
    QByteArray parameters;
    // ParamID counts from 0 in list order: the values "a" and "b" become parameters 0 and 1. The
    // values are inserted as they are, so markup characters have to be escaped by the caller.
    for (qsizetype i = 0; i < parameterValues.size(); ++i)
        parameters += "<ErrorParameters ParamID=\"" + QByteArray::number(i) + "\"><Value>" +
                      parameterValues.at(i) + "</Value></ErrorParameters>";
    return "<Errors><ShortMessage>" + message + "</ShortMessage><LongMessage>" + message +
           "</LongMessage><ErrorCode>" + code + "</ErrorCode><SeverityCode>" + severity + "</SeverityCode>" +
           parameters + "</Errors>";
}

QList<QByteArray> elementTexts(const QByteArray& body, const QByteArray& element)
{
    QList<QByteArray> texts;
    // The name must be followed by ">" or white space, so "Item" does not match "<ItemID>". The
    // text may not contain "<", so an element with child elements is not found, nor is the short
    // form "<ItemID/>". For "ItemID", the body "<ItemID>1</ItemID><ItemID>2</ItemID>" gives "1"
    // and "2". Entities are returned undecoded.
    const QRegularExpression re(
        QStringLiteral("<%1(?:\\s[^>]*)?>([^<]*)</%1>").arg(QString::fromLatin1(element)));
    auto it = re.globalMatch(QString::fromUtf8(body));
    while (it.hasNext())
        texts << it.next().captured(1).toUtf8();
    return texts;
}

QByteArray elementText(const QByteArray& body, const QByteArray& element)
{
    const QList<QByteArray> texts = elementTexts(body, element);
    // An empty element and a missing one both give "" here; elementTexts() tells them apart by the
    // size of its list.
    return texts.isEmpty() ? QByteArray("") : texts.first();
}

// --- OperationManagerTest ---

void OperationManagerTest::SetUp()
{
    CoreTest::SetUp();
    m_manager = RZCOperationManager::sharedRZCOperationManager();
    // Has to be read before the double replaces it below, or TearDown() would put the double back.
    m_realPictures = m_manager->pictureOperationSource();
    m_manager->setItemUpdater(updater);
    m_manager->setPictureOperationSource(pictures);
    // Every site gets the same store, and the site asked for is noted in the fixture. The function
    // holds a pointer to the fixture, so it must not stay installed once the fixture is gone;
    // TearDown() replaces it.
    m_manager->setCategoryStorageForSite(
        [storage = categories, this](qint64 siteID) -> RZCCategoryStoragePtr {
            categorySiteAsked = siteID;
            return storage;
        });
    // Registered once. The map is consulted at each request, so onShopping() can add or change
    // answers in the middle of a test.
    server.on("POST", kShoppingPath, [this](const FakeRequest& request) {
        ShoppingHandler handler;
        {
            std::lock_guard lock(m_handlerMutex);
            // Copied out so that the handler runs with the mutex free. It may then call
            // onShopping() itself, and one that blocks does not hold up the lookup for other
            // requests.
            handler = m_handlers.value(request.header("X-EBAY-API-CALL-NAME"));
        }
        if (!handler)
            return FakeResponse::text(500, "no Shopping answer for this call");
        return handler(request);
    });
}

void OperationManagerTest::TearDown()
{
    // A test may have left queues suspended. They run again before the wait below, which succeeds
    // only when every queue's count is zero.
    suspendAllQueues(false);
    for (qv::OperationQueue* queue : m_manager->allQueues())
        queue->cancelAllOperations();
    // An expectation and not an assertion: after a timeout the test fails, but the steps that put
    // the manager back still run.
    EXPECT_TRUE(waitForQueuesToEmpty());
    // Work the operations handed to the main thread may still call the doubles, so it runs before
    // they are taken out.
    drainMainThread();
    m_manager->setItemUpdater(nullptr);
    m_manager->setPictureOperationSource(m_realPictures);
    m_manager->setCategoryStorageForSite(nullptr);
    for (qv::OperationQueue* queue : m_manager->allQueues())
        queue->setSuspended(false);
    // Drops the fixture's reference while the base fixture is still set up.
    m_manager.reset();
    CoreTest::TearDown();
}

void OperationManagerTest::onShopping(const QByteArray& call, ShoppingHandler handler)
{
    std::lock_guard lock(m_handlerMutex);
    // Replaces the call's earlier handler. A request already being answered keeps the copy it
    // took.
    m_handlers.insert(call, std::move(handler));
}

void OperationManagerTest::onShopping(const QByteArray& call, const QByteArray& answer)
{
    // The handler owns a copy of the answer and gives it to every request of that call, with no
    // queue of pages as in FakeTradingCalls.
    onShopping(call, [answer](const FakeRequest&) { return FakeResponse::text(200, answer, "text/xml"); });
}

QList<FakeRequest> OperationManagerTest::shoppingRequests(const QByteArray& call) const
{
    QList<FakeRequest> found;
    for (const FakeRequest& request : server.requests()) {
        if (request.path == kShoppingPath && request.header("X-EBAY-API-CALL-NAME") == call)
            found << request;
    }
    return found;
}

void OperationManagerTest::suspendAllQueues(bool suspended)
{
    for (qv::OperationQueue* queue : m_manager->allQueues())
        queue->setSuspended(suspended);
}

bool OperationManagerTest::waitForQueuesToEmpty(int timeoutMs)
{
    return waitFor(
        [this] {
            // Counts the operations of every queue again at each check, and one queue that still
            // holds an operation keeps the wait going until timeoutMs.
            for (qv::OperationQueue* queue : m_manager->allQueues()) {
                if (queue->operationCount() > 0)
                    return false;
            }
            return true;
        },
        timeoutMs);
}

bool OperationManagerTest::waitForOperation(const qv::OperationPtr& op, int timeoutMs)
{
    // A null operation returns false at once, without running the event loop.
    if (!op)
        return false;
    // Out of its queue means its finished observers and completion ran.
    const bool finished = waitFor(
        [this, &op] {
            if (!op->isFinished())
                return false;
            // An operation that was never put into one of these queues passes this search, so for
            // it only isFinished() counts.
            for (qv::OperationQueue* queue : m_manager->allQueues()) {
                const auto ops = queue->operations();
                if (std::find(ops.begin(), ops.end(), op) != ops.end())
                    return false;
            }
            return true;
        },
        timeoutMs);
    // Runs after a timeout too. The result tells only whether the wait above succeeded.
    drainMainThread();
    return finished;
}

void OperationManagerTest::drainMainThread()
{
    // The qualified name is needed: inside the class the plain name finds this member, which would
    // call itself without end.
    qv::test::drainMainThread();
}

} // namespace qv::test

namespace qv::test {

// Each false return comes before the two settings are changed, so a failure leaves the suggestion
// service pointed where it was. The server may already be on TLS by then, if only writing the CA
// file failed.
bool serveSuggestionsOverTls(FakeHttpServer& server, const QString& folder)
{
    const auto certificate = TestCertificate::selfSigned();
    if (!certificate.isValid() || !server.startTls(certificate.certificatePem, certificate.keyPem))
        return false;
    const QString caFile = folder + QStringLiteral("/suggestions.pem");
    if (!certificate.writeCertificate(caFile))
        return false;
    RZCOperationManager::setSuggestionServiceCAFile(caFile);
    // The setting carries the port as well as the host, because the test server's port is known
    // only from the server itself.
    qv::UserDefaults::standard().setString(QStringLiteral("127.0.0.1:%1").arg(server.port()),
                                           kRZCSuggestionServiceHostKey);
    return true;
}

void stopServingSuggestions()
{
    RZCOperationManager::setSuggestionServiceCAFile(QString());
    // Removes the host setting and does not bring back a value it had before
    // serveSuggestionsOverTls().
    qv::UserDefaults::standard().removeObjectForKey(kRZCSuggestionServiceHostKey);
}

} // namespace qv::test

namespace qv::test {

void installOperationManagerServices(const RZCOperationManagerPtr& manager, bool force)
{
    const RZCOperationManager::Services services = RZCOperationManager::servicesFor(manager);
    // Each slot is tested on its own. Without force, a test that has filled only the Trading calls
    // keeps them, and the other two slots get this manager's services.
    if (force || !RZCItemServices::watchListOperations())
        RZCItemServices::setWatchListOperations(services.watchListOperations);
    if (force || !RZCFavoritesServices::myEbayRefresh())
        RZCFavoritesServices::setMyEbayRefresh(services.myEbayRefresh);
    if (force || !RZCPurchasingServices::tradingCalls())
        RZCPurchasingServices::setTradingCalls(services.tradingCalls);
}

} // namespace qv::test
