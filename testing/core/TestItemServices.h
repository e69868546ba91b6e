#pragma once

#include <core/items/RZCItemServices.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace qv::test {

// The operation manager's watch-list calls as a test sees them: each call
// is recorded, nothing runs. Thread-safe.
class TestWatchListOperations : public RZCWatchListOperationsProtocol
{
public:
    struct Call
    {
        bool add = false; // false: remove
        QString accountID;
        QStringList itemIDs;
    };

    void startAddToWatchListOperationForAccountID(const QString& accountID,
                                                  const QStringList& itemIDs) override;
    void startRemoveFromWatchListOperationForAccountID(const QString& accountID,
                                                       const QStringList& itemIDs) override;
    QList<Call> calls() const;

private:
    mutable std::mutex m_mutex;
    QList<Call> m_calls;
};

// Favourite records by storage key, with their "meb" and "ebayname".
// Thread-safe.
class TestItemFavorites : public RZCItemFavoritesProtocol
{
public:
    struct Record
    {
        bool fromMyEbayBuying = false;
        QString ebayname;
        bool deleted = false;
    };

    void setRecord(const QString& storageKey, const Record& record);
    Record record(const QString& storageKey) const;

    bool isItemFavorite(const RZCItem& item) const override;
    bool isItemFromMyEbayBuying(const RZCItem& item) const override;
    QString ebaynameForItem(const RZCItem& item) const override;
    void setFromMyEbayBuying(bool fromMyEbayBuying, const RZCItem& item) override;

private:
    mutable std::mutex m_mutex;
    QMap<QString, Record> m_records;
};

// Installs the two doubles as the item's services for its lifetime.
class ScopedItemServices
{
public:
    ScopedItemServices();
    ~ScopedItemServices();
    ScopedItemServices(const ScopedItemServices&) = delete;
    ScopedItemServices& operator=(const ScopedItemServices&) = delete;

    const std::shared_ptr<TestWatchListOperations> watchList = std::make_shared<TestWatchListOperations>();
    const std::shared_ptr<TestItemFavorites> favorites = std::make_shared<TestItemFavorites>();
};

} // namespace qv::test
