#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class EBayBestOfferType;
class EBayItemBestOffersType;

class RZCBestOfferStorage;
using RZCBestOfferStoragePtr = std::shared_ptr<RZCBestOfferStorage>;

// The pending best offers made on the user's listings: item records with
// their offers, in the order added. Every stored record holds at least one
// offer and only offers of status "Pending". Filled as a whole by the
// selling refresh (which nothing starts yet, so it stays empty) and read by
// the item display. Any thread: the list is guarded by one lock.
class RZCBestOfferStorage
{
public:
    // The one store, made on first use (thread-safe); copies of the pointer
    // are the same store.
    static RZCBestOfferStoragePtr sharedRZCBestOfferStorage();
    // Tests: drops the shared one; the next call makes a new one.
    static void forgetSharedInstance();

    RZCBestOfferStorage() = default;
    RZCBestOfferStorage(const RZCBestOfferStorage&) = delete;
    RZCBestOfferStorage& operator=(const RZCBestOfferStorage&) = delete;

    void removeAllBestOffers();
    // Each record keeps only its offers of status exactly "Pending" (the
    // records are changed in place) and is appended when one remains.
    void addBestOffers(const QList<std::shared_ptr<EBayItemBestOffersType>>& records);
    // The "Pending" offers of the first record for that item; empty, and
    // found false, when no record is for it.
    QList<std::shared_ptr<EBayBestOfferType>> pendingBestOffersForItemWithID(const QString& itemID,
                                                                             bool* found = nullptr) const;
    // The item IDs of the stored records, in order (repeated when stored twice).
    QStringList idsOfItemsWithBestOffers() const;

    QList<std::shared_ptr<EBayItemBestOffersType>> bestOffers() const;
    void setBestOffers(const QList<std::shared_ptr<EBayItemBestOffersType>>& records);

private:
    mutable std::mutex m_mutex;
    QList<std::shared_ptr<EBayItemBestOffersType>> m_bestOffers;
};
