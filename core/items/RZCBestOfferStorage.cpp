/*
 * Keeps a shared, locked list of item records and answers lookups on it. Records come in either
 * through addBestOffers(), which strips them to their pending offers first, or through
 * setBestOffers(), which replaces the list with what it is given. The lock covers the list, not
 * the records, which callers share with the store through their pointers.
 */
#include "RZCBestOfferStorage.h"

#include <platform/SharedInstance.h>
#include <trading-records/schema/EBayRecords.h>

namespace {

// Collects matches into a new list and leaves the record alone; a missing array or null offers are
// skipped. The status comparison is case-sensitive.
QList<std::shared_ptr<EBayBestOfferType>> pendingOffersOf(const EBayItemBestOffersType& record)
{
    QList<std::shared_ptr<EBayBestOfferType>> pending;
    const auto array = record.bestOfferArray();
    const MVArrayPtr offers = array ? array->bestOffers() : MVArrayPtr();
    for (qsizetype i = 0; offers && i < offers->count(); ++i) {
        const auto offer = offers->objectAt<EBayBestOfferType>(i);
        if (offer && offer->status() == QLatin1String("Pending"))
            pending.append(offer);
    }
    return pending;
}

} // namespace

namespace {
qv::SharedInstance<RZCBestOfferStorage>& sharedRZCBestOfferStorageInstance()
{
    // Never destroyed: other threads may still use it while the program exits.
    static auto* const shared = new qv::SharedInstance<RZCBestOfferStorage>();
    return *shared;
}
} // namespace

RZCBestOfferStoragePtr RZCBestOfferStorage::sharedRZCBestOfferStorage()
{
    return sharedRZCBestOfferStorageInstance().get();
}

void RZCBestOfferStorage::forgetSharedInstance()
{
    // Holders of the old pointer keep the old store alive, apart from the new one.
    sharedRZCBestOfferStorageInstance().forget();
}

void RZCBestOfferStorage::removeAllBestOffers()
{
    std::lock_guard lock(m_mutex);
    m_bestOffers.clear();
}

void RZCBestOfferStorage::addBestOffers(const QList<std::shared_ptr<EBayItemBestOffersType>>& records)
{
    for (const auto& record : records) {
        if (!record)
            continue;
        // Collected before the array is replaced, because the record's present array is the
        // source.
        const auto pending = pendingOffersOf(*record);
        auto array = EBayBestOfferArrayType::bestOfferArrayType();
        for (const auto& offer : pending)
            array->addBestOffer(offer);
        // Done even when nothing is pending, so a record that is not stored still loses its other
        // offers.
        record->setBestOfferArray(array);
        if (pending.isEmpty())
            continue;
        // Taken per record, so filtering runs outside the lock; a reader can see the list between
        // two appends.
        std::lock_guard lock(m_mutex);
        m_bestOffers.append(record);
    }
}

QList<std::shared_ptr<EBayBestOfferType>>
RZCBestOfferStorage::pendingBestOffersForItemWithID(const QString& itemID, bool* found) const
{
    std::shared_ptr<EBayItemBestOffersType> match;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& record : m_bestOffers) {
            const auto item = record->item();
            if (item && item->itemID() == itemID) {
                // The copied pointer keeps the record alive after the lock is released, even if
                // the list is cleared meanwhile.
                match = record;
                break;
            }
        }
    }
    if (found)
        *found = match != nullptr;
    return match ? pendingOffersOf(*match) : QList<std::shared_ptr<EBayBestOfferType>>();
}

QStringList RZCBestOfferStorage::idsOfItemsWithBestOffers() const
{
    std::lock_guard lock(m_mutex);
    QStringList ids;
    for (const auto& record : m_bestOffers) {
        const auto item = record->item();
        // A record without an item gives an empty string, so positions still match those of
        // bestOffers().
        ids.append(item ? item->itemID() : QString());
    }
    return ids;
}

QList<std::shared_ptr<EBayItemBestOffersType>> RZCBestOfferStorage::bestOffers() const
{
    std::lock_guard lock(m_mutex);
    return m_bestOffers;
}

void RZCBestOfferStorage::setBestOffers(const QList<std::shared_ptr<EBayItemBestOffersType>>& records)
{
    std::lock_guard lock(m_mutex);
    // Stored without filtering. The entries must not be null, as the lookups dereference each
    // record they visit.
    m_bestOffers = records;
}
