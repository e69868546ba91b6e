/*
 * Carries searches from the My eBay list into the application's own saved-search store. A search
 * is picked by its position in that list, and the caller supplies the UID it gets in the store.
 * The import creates the search, fills it, hands it to the cloud and then announces the change, in
 * that order.
 */
#include "RZCSavedSearchImport.h"

#include "RZCSearchRequest.h"
#include "RZCSearchRequestManager.h"
#include "RZCSearchStorage.h"
#include "RZCSynchronizer.h"

#include <MVKit/MVLog.h>
#include <core/operations/RZCAppDelegate.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>

namespace {

RZCSearchRequestManagerPtr searchStore()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    return delegate ? delegate->searchRequestManager() : nullptr;
}

} // namespace

QStringList RZCSearchRequestManagerImportTarget::myEbaySearchTitles() const
{
    QStringList titles;
    // A null entry gives an empty title and is not skipped, so titles and import indexes stay in
    // step: in A, null, C the search C keeps index 2.
    for (const RZCSearchRequestPtr& search : RZCSearchStorage::sharedRZCSearchStorage()->allSearches())
        titles.append(search ? search->title() : QString());
    return titles;
}

bool RZCSearchRequestManagerImportTarget::hasLiveSearchRequestWithUID(const QString& uid) const
{
    const auto store = searchStore();
    return store && store->existsAndIsNotDeletedForSearchRequestID(uid);
}

void RZCSearchRequestManagerImportTarget::importMyEbaySearch(int index, const QString& uid)
{
    QV_ASSERT_MAIN_THREAD();
    const QList<RZCSearchRequestPtr> listed = RZCSearchStorage::sharedRZCSearchStorage()->allSearches();
    // The list is read afresh on each call, so an index taken from earlier titles may no longer
    // fit; such a call does nothing.
    if (index < 0 || index >= listed.size() || !listed.at(index))
        return;
    const auto store = searchStore();
    if (!store) {
        MVLog("No saved-search store: the My eBay search '%@' is not imported", listed.at(index)->title());
        return;
    }
    const RZCSearchRequestPtr search = store->addSearchRequestWithUID(uid);
    if (!search)
        return;
    // Values and title must be in place before the cloud transfer below, which would otherwise be
    // handed an unfilled search.
    search->takeValuesAffectingMatchesFromRequest(*listed.at(index));
    search->setTitle(listed.at(index)->title());
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    // Without a synchroniser the search still stays in the local store and is announced.
    if (const auto synchronizer = delegate ? delegate->synchronizer() : nullptr)
        synchronizer->transferSearchRequestToCloud(search);
    // Its title and values came after the store announced the new search:
    // announced again as changed, the store saves it and the source list
    // shows it.
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZCSynchronizerLocalSearchRequestChanged, store, {{kRZCSearchRequestUIDsChangedKey, QStringList{uid}}});
}

void RZCSearchRequestManagerImportTarget::retrieveSearchRequestInfosFromCloud()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    if (const auto synchronizer = delegate ? delegate->synchronizer() : nullptr)
        synchronizer->retrieveSearchRequestInfosFromCloud();
}
