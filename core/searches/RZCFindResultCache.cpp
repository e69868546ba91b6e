/*
 * Pairs a hash from search ID to result with a list of the IDs in order of use. Each entry keeps
 * its iterator into the list, so moving an ID to the front or removing it needs no search. Every
 * change to one container must be matched in the other under the same lock, so that each ID stands
 * exactly once in both.
 */
#include "RZCFindResultCache.h"

#include <platform/Assert.h>
#include <platform/Clock.h>

RZCFindResultCache::RZCFindResultCache() = default;

RZCFindResultCache& RZCFindResultCache::sharedRZCFindResultCache()
{
    static RZCFindResultCache cache;
    return cache;
}

void RZCFindResultCache::forgetSharedInstance()
{
    RZCFindResultCache& cache = sharedRZCFindResultCache();
    std::lock_guard lock(cache.m_mutex);
    cache.m_entries.clear();
    cache.m_order.clear();
    cache.m_maxResultLifetime = kDefaultResultLifetime;
}

void RZCFindResultCache::setFindResult(const RZCFindResultPtr& result, const QString& searchRequestID)
{
    if (!result || searchRequestID.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(searchRequestID);
    if (it != m_entries.end()) {
        it->result = result;
        // Splicing relinks the node without copying it, so the stored position stays valid.
        m_order.splice(m_order.begin(), m_order, it->position);
        return;
    }
    m_order.push_front(searchRequestID);
    m_entries.insert(searchRequestID, Entry{result, m_order.begin()});
    // The new ID is at the front, so the back is the one unused longest: a 21st entry pushes out
    // one and leaves 20.
    while (m_entries.size() > kEntryLimit)
        removeLocked(m_entries.find(m_order.back()));
}

RZCFindResultPtr RZCFindResultCache::findResultForSearchRequestID(const QString& searchRequestID)
{
    if (searchRequestID.isEmpty())
        return nullptr;
    const qint64 nowMs = qv::nowMSecs();
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(searchRequestID);
    if (it == m_entries.end())
        return nullptr;
    // The result is never null here, because setFindResult turns null away.
    const QDateTime timestamp = it->result->responseTimestamp();
    // Milliseconds, so that an age of exactly the lifetime is still young.
    if (!timestamp.isValid() || nowMs - timestamp.toMSecsSinceEpoch() > m_maxResultLifetime * 1000) {
        // With the default 300 seconds, an age of 300000 ms is still returned and 300001 ms ends
        // here.
        removeLocked(it);
        return nullptr;
    }
    m_order.splice(m_order.begin(), m_order, it->position);
    return it->result;
}

void RZCFindResultCache::removeFindResultForSearchRequestID(const QString& searchRequestID)
{
    QV_ASSERT_PARAM(!searchRequestID.isEmpty(), "inSearchRequestID");
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(searchRequestID);
    if (it != m_entries.end())
        removeLocked(it);
}

qint64 RZCFindResultCache::maxResultLifetime() const
{
    std::lock_guard lock(m_mutex);
    return m_maxResultLifetime;
}

void RZCFindResultCache::setMaxResultLifetime(qint64 seconds)
{
    std::lock_guard lock(m_mutex);
    m_maxResultLifetime = seconds;
}

int RZCFindResultCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

// The caller holds the lock and passes a valid iterator, not end(). The list node goes first,
// since its position is stored in the entry that the second erase destroys.
void RZCFindResultCache::removeLocked(QHash<QString, Entry>::iterator it)
{
    m_order.erase(it->position);
    m_entries.erase(it);
}
