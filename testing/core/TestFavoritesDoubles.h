#pragma once

#include <core/items/RZCFavoritesServices.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace qv::test {

// The cloud synchroniser as the favourites and read marks see it: every
// call is recorded (records as their dictionary form at the moment of the
// call, since the real one reads them when it sends), nothing is sent.
// Main thread.
class TestItemsSynchronizer : public RZCItemsSynchronizerProtocol
{
public:
    struct Transfer
    {
        RZCSynchablePtr record;
        QVariantMap dictionary; // as handed over
    };

    bool isEnabled = true;
    // The answers of bulkTransferFavoritesToCloud, in call order; then acceptBulk.
    QList<bool> bulkAnswers;
    bool acceptBulk = true;
    // Whether transferReadItemsSynchableToCloud queues the upload.
    bool acceptReadItems = true;
    double pushDelay = 60;

    // Every list handed to bulkTransferFavoritesToCloud (also refused ones).
    QList<QList<Transfer>> bulkTransfers;
    int favoriteDownloads = 0;
    QList<Transfer> readItemTransfers;
    struct Retrieval
    {
        bool onlyInfos = false;
        QString storageKey;
    };
    QList<Retrieval> readItemRetrievals;

    // The keys of every favourite handed over, in order.
    QStringList transferredFavoriteKeys() const;

    bool enabled() const override { return isEnabled; }
    bool bulkTransferFavoritesToCloud(const QList<RZCSynchablePtr>& favorites) override;
    void retrieveFavoritesFromCloud() override { ++favoriteDownloads; }
    double readItemPushDelayTimeInterval() const override { return pushDelay; }
    bool transferReadItemsSynchableToCloud(const RZCSynchablePtr& readItems) override;
    void retrieveReadItemsFromCloudOnlyInfos(bool onlyInfos, const QString& storageKey) override;
};

// The My eBay refresh: the queued GetMyeBayBuying calls, and the
// operations a test declares successful GetMyeBayBuying operations. Main
// thread.
class TestMyEbayRefresh : public RZCMyEbayBuyingRefreshProtocol
{
public:
    void markSuccessful(const qv::ObjectPtr& operation, const QString& accountID);

    QStringList queued; // account IDs, in call order

    void addGetMyEBayBuyingOperationForAccountID(const QString& accountID) override { queued.append(accountID); }
    bool isSuccessfulGetMyEBayBuyingOperation(const qv::ObjectPtr& operation, QString* accountID) const override;

private:
    QHash<const qv::Object*, QString> m_successful;
};

class TestAnalyticsSink : public RZCAnalyticsSink
{
public:
    QStringList events;
    void recordEvent(const QString& name) override { events.append(name); }
};

// Installs the three doubles as the favourites' neighbours for its lifetime.
class ScopedFavoritesServices
{
public:
    ScopedFavoritesServices();
    ~ScopedFavoritesServices();
    ScopedFavoritesServices(const ScopedFavoritesServices&) = delete;
    ScopedFavoritesServices& operator=(const ScopedFavoritesServices&) = delete;

    const std::shared_ptr<TestItemsSynchronizer> synchronizer = std::make_shared<TestItemsSynchronizer>();
    const std::shared_ptr<TestMyEbayRefresh> myEbay = std::make_shared<TestMyEbayRefresh>();
    const std::shared_ptr<TestAnalyticsSink> analytics = std::make_shared<TestAnalyticsSink>();
};

} // namespace qv::test
