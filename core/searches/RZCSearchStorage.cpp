/*
 * Keeps one process-wide list of searches in memory, in order of addition. Adding, deleting and
 * clearing change the list first and post the notice afterwards, so an observer that reads the
 * list back sees the new state.
 */
#include "RZCSearchStorage.h"

#include <platform/SharedInstance.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>

qv::SharedInstance<RZCSearchStorage>& RZCSearchStorage::sharedInstanceSlot()
{
    // Never destroyed: other threads may still use it while the program exits.
    static auto* const shared = new qv::SharedInstance<RZCSearchStorage>([] { return std::shared_ptr<RZCSearchStorage>(new RZCSearchStorage); });
    return *shared;
}

RZCSearchStoragePtr RZCSearchStorage::sharedRZCSearchStorage()
{
    QV_ASSERT_MAIN_THREAD();
    return sharedInstanceSlot().get();
}

void RZCSearchStorage::forgetSharedInstance()
{
    sharedInstanceSlot().forget();
}

void RZCSearchStorage::addSearch(const RZCSearchRequestPtr& search)
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_PARAM(search, "nil != inSearch");
    m_searches.append(search);
    postDidChange();
}

void RZCSearchStorage::deleteSearch(const RZCSearchRequestPtr& search)
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_PARAM(search, "nil != inSearch");
    // Shared pointers compare by address, so a separate search object with the same contents
    // stays; the notice goes out even when nothing matched.
    m_searches.removeAll(search);
    postDidChange();
}

void RZCSearchStorage::clearAllSearches()
{
    QV_ASSERT_MAIN_THREAD();
    m_searches.clear();
    postDidChange();
}

QList<RZCSearchRequestPtr> RZCSearchStorage::allSearches() const
{
    QV_ASSERT_MAIN_THREAD();
    return m_searches;
}

void RZCSearchStorage::postDidChange()
{
    // shared_from_this() needs a shared_ptr owner, which the factory in sharedInstanceSlot()
    // provides.
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCSearchStorageDidChangeNotification,
                                                                 shared_from_this());
}
