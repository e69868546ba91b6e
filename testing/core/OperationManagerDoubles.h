#pragma once

// Doubles of what the operation manager reaches through its interfaces (the
// item record, the item updater, the pictures and the category stores), and
// the fixture of the tests that drive the shared manager.

#include <core/operations/RZCCategoryStorageProtocol.h>
#include <core/operations/RZCItemUpdaterSink.h>
#include <core/operations/RZCOperationItem.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPictureOperationSource.h>
#include <testing/core/TestAppDelegate.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace qv::test {

// An item with the fields the manager touches, and the pictures that
// TestPictureSource reports for it. Thread-safe.
class TestOperationItem : public RZCOperationItem
{
public:
    explicit TestOperationItem(QString itemID, QString site = QStringLiteral("0"));
    static std::shared_ptr<TestOperationItem> make(const QString& itemID,
                                                   const QString& site = QStringLiteral("0"));

    QString itemID() const override;
    QString site() const override;
    QDateTime endTime() const override;
    void setEndTime(const QDateTime& endTime) override;
    void setGetSingleItemPerformed(bool performed) override;
    bool shippingSummaryAvailable() const override;

    bool getSingleItemPerformed() const;
    void setShippingSummaryAvailable(bool available);
    // How often setEndTime() was called.
    int endTimeWrites() const;

    // Per picture: it still needs a download.
    QList<bool> imagesToDownload() const;
    void setImagesToDownload(const QList<bool>& toDownload);
    bool galleryImageShouldBeDownloaded() const;
    void setGalleryImageShouldBeDownloaded(bool needed);

private:
    mutable std::mutex m_mutex;
    const QString m_itemID;
    const QString m_site;
    QDateTime m_endTime;
    int m_endTimeWrites = 0;
    bool m_getSingleItemPerformed = false;
    bool m_shippingSummaryAvailable = true;
    QList<bool> m_imagesToDownload;
    bool m_galleryNeedsDownload = false;
};
using TestOperationItemPtr = std::shared_ptr<TestOperationItem>;

// Records every call of the item updater in order. Thread-safe.
class RecordingItemUpdater : public RZCItemUpdaterSink
{
public:
    struct Call
    {
        QString name; // the member called, e.g. "updateImagesInForItem"
        QString itemID;
        QString detail; // gallery URL; moveAttributes' account and flag; the shipping answer's Ack
        bool onMainThread = false;
    };

    QList<Call> calls() const;
    // The names of the calls for one item, in order.
    QStringList callNames(const QString& itemID) const;
    bool allOnMainThread() const;

    bool updateGalleryImageForItem(const RZCOperationItemPtr& item, const QString& url) override;
    void updateImagesInForItem(const RZCOperationItemPtr& item,
                               const std::shared_ptr<ESSimpleItemType>& record) override;
    void updateDescriptionForItem(const RZCOperationItemPtr& item,
                                  const std::shared_ptr<ESSimpleItemType>& record) override;
    void moveAttributesFromEBayItemType(const std::shared_ptr<ESSimpleItemType>& record,
                                        const RZCOperationItemPtr& item, const QString& accountID,
                                        const QString& accountUsername, bool fromWatchlist) override;
    void updateConditionForItem(const RZCOperationItemPtr& item,
                                const std::shared_ptr<ESSimpleItemType>& record) override;
    void updateConditionDescriptionForItem(const RZCOperationItemPtr& item,
                                           const std::shared_ptr<ESSimpleItemType>& record) override;
    void updateShippingForItem(const RZCOperationItemPtr& item,
                               const std::shared_ptr<ESGetShippingCostsResponseType>& response) override;

private:
    void record(const QString& name, const RZCOperationItemPtr& item, const QString& detail = QString());

    mutable std::mutex m_mutex;
    QList<Call> m_calls;
};

// A picture operation that does nothing; equal to another of the same item,
// index and gallery flag.
class TestImageOperation : public qv::Operation
{
public:
    TestImageOperation(QString itemID, int imageIndex, bool gallery)
        : itemID(std::move(itemID)), imageIndex(imageIndex), gallery(gallery)
    {
    }
    const QString itemID;
    const int imageIndex;
    const bool gallery;
};

// The pictures of TestOperationItems; makes TestImageOperations.
class TestPictureSource : public RZCPictureOperationSource
{
public:
    QList<bool> imagesToDownload(const RZCOperationItemPtr& item) override;
    bool galleryImageShouldBeDownloaded(const RZCOperationItemPtr& item) override;
    qv::OperationPtr makeImageOperation(const RZCOperationItemPtr& item, int imageIndex,
                                        bool gallery) override;
    bool isEqualImageOperation(const qv::Operation& a, const qv::Operation& b) override;
};

// A category store of one site: the categories it knows, and what was saved
// (by default a saved category becomes known). Thread-safe.
class TestCategoryStorage : public RZCCategoryStorageProtocol
{
public:
    struct Saved
    {
        qint64 categoryID;
        qint64 siteID;
    };

    void addKnownCategory(qint64 categoryID);
    // false: saving does not make a category known.
    void setSavingMakesKnown(bool makesKnown);
    QList<Saved> saved() const;
    QList<qint64> savedCategoryIDs() const;

    bool hasInformationForCategoryID(qint64 categoryID) override;
    void saveGetCategoriesInfoResponse(const std::shared_ptr<ESGetCategoryInfoResponseType>& response,
                                       qint64 categoryID, qint64 siteID) override;

private:
    mutable std::mutex m_mutex;
    QSet<qint64> m_known;
    bool m_savingMakesKnown = true;
    QList<Saved> m_saved;
};

// A Shopping answer: the XML declaration, then <call>Response with the
// Shopping namespace around the body.
QByteArray shoppingAnswer(const QByteArray& call, const QByteArray& body);
// An <Errors> element; the parameters' values become <ErrorParameters>.
QByteArray shoppingError(const QByteArray& code, const QByteArray& severity, const QByteArray& message,
                         const QList<QByteArray>& parameterValues = {});
// The text of the first element of that name in the request body ("" when none).
QByteArray elementText(const QByteArray& body, const QByteArray& element);
// The texts of every element of that name, in order.
QList<QByteArray> elementTexts(const QByteArray& body, const QByteArray& element);

// Points the keyword-suggestion service at the server, started on TLS with
// a self-signed certificate whose CA file is written into folder; false when
// it could not start. stopServingSuggestions() forgets the CA file and the
// host setting.
bool serveSuggestionsOverTls(FakeHttpServer& server, const QString& folder);
void stopServingSuggestions();

// The shared operation manager with the doubles installed, the test provider
// and the fake server (Shopping answers by call name through onShopping()).
// Tear-down resumes every queue, cancels what waits and lets the queues run
// empty, then puts back what the doubles replaced.
class OperationManagerTest : public CoreTest
{
protected:
    using ShoppingHandler = std::function<FakeResponse(const FakeRequest&)>;

    void SetUp() override;
    void TearDown() override;

    RZCOperationManager& manager() { return *m_manager; }
    // Answers the Shopping call of that name (later handlers win).
    void onShopping(const QByteArray& call, ShoppingHandler handler);
    void onShopping(const QByteArray& call, const QByteArray& answer);
    // The Shopping requests of that call received so far.
    QList<FakeRequest> shoppingRequests(const QByteArray& call) const;

    void suspendAllQueues(bool suspended);
    // Runs the main thread's event loop until every queue is empty.
    bool waitForQueuesToEmpty(int timeoutMs = 10000);
    // Runs the main thread's event loop until the operation finished and what
    // it handed to the main thread ran.
    bool waitForOperation(const qv::OperationPtr& op, int timeoutMs = 10000);
    // Everything queued for the main thread so far has run.
    void drainMainThread();

    std::shared_ptr<RecordingItemUpdater> updater = std::make_shared<RecordingItemUpdater>();
    std::shared_ptr<TestPictureSource> pictures = std::make_shared<TestPictureSource>();
    std::shared_ptr<TestCategoryStorage> categories = std::make_shared<TestCategoryStorage>();
    // The site the category stores were asked for, last.
    std::atomic<qint64> categorySiteAsked{-100};

private:
    RZCOperationManagerPtr m_manager;
    // The pictures installed before the doubles, put back afterwards.
    std::shared_ptr<RZCPictureOperationSource> m_realPictures;
    mutable std::mutex m_handlerMutex;
    QMap<QByteArray, ShoppingHandler> m_handlers;
};

// Puts the manager's services into their slots as the launch does (the
// item's watch-list calls, the favourites' My eBay refresh, purchasing's
// Trading calls), for tests that drive a manager without the launch.
// Without force a slot already filled is kept.
void installOperationManagerServices(const RZCOperationManagerPtr& manager, bool force = true);

} // namespace qv::test
