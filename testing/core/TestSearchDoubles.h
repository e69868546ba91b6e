#pragma once

#include <core/searches/RZCFindResultItem.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

namespace qv::test {

// A find-result item that is only its ID.
struct TestFindResultItem
{
    static RZCFindResultItemPtr make(const QString& itemID)
    {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(itemID);
        return item;
    }
};

// The item members the My eBay merge reads and writes, as plain fields.
class TestMergerItem
{
public:
    // A listing (storage key = item ID) or, with a transaction ID, a
    // purchase ("<item>-<transaction>").
    explicit TestMergerItem(QString itemID, QString transactionID = QString());
    static std::shared_ptr<TestMergerItem> make(const QString& itemID,
                                                const QString& transactionID = QString());

    QString storageKey() const;
    QString itemID() const { return m_itemID; }
    QDateTime endTime() const { return m_endTime; }
    QString title() const { return m_title; }
    bool isItemTransaction() const { return !m_transactionID.isEmpty(); }
    QStringList maximumBidAccountIDs() const { return m_bidAccounts; }
    float maximumBidForAccountID(const QString& accountID) const { return m_bids.value(accountID); }
    void setMaximumBid(float amount, const QString& accountID);

    QDateTime m_endTime;
    QString m_title;

private:
    QString m_itemID;
    QString m_transactionID;
    QStringList m_bidAccounts;
    QHash<QString, float> m_bids;
};
using TestMergerItemPtr = std::shared_ptr<TestMergerItem>;

// An item store with stages, as the merge rules use one: items by storage
// key (the first stored is kept), stage -> storage keys.
class TestMergerStorage
{
public:
    QList<TestMergerItemPtr> allItemsWithStage(const QString& stage) const;
    TestMergerItemPtr databaseItemWithStorageKey(const QString& storageKey) const;
    void storeItem(const TestMergerItemPtr& item, const QString& stage, const QString& accountID,
                   const QString& accountUsername, bool fromWatchlist);
    void moveItemsForStorageKey(const QString& storageKey, const QString& stage);

    // The stages holding the key, in stage-name order.
    QStringList stagesOfStorageKey(const QString& storageKey) const;
    // What storeItem() was told of the key last.
    bool storedFromWatchlist(const QString& storageKey) const { return m_fromWatchlist.value(storageKey); }
    QString storedAccountID(const QString& storageKey) const { return m_accountIDs.value(storageKey); }

private:
    QHash<QString, TestMergerItemPtr> m_items;
    QMap<QString, QStringList> m_stages;
    QHash<QString, bool> m_fromWatchlist;
    QHash<QString, QString> m_accountIDs;
};

} // namespace qv::test
