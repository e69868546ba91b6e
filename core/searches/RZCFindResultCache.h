#pragma once

#include "RZCFindResult.h"

#include <QHash>
#include <QString>
#include <list>
#include <mutex>

// The last result of each saved search, by search ID: at most 20 (the
// least recently stored or looked-up one goes first), each dropped at a
// lookup when the server time of its answer lies more than
// maxResultLifetime seconds (300) in the past on the platform clock. So a
// local clock ahead of the server's ages results early. A result without
// server time cannot be aged and counts as too old.
//
// One instance per process; any thread (one lock guards it). The source
// list, the item list and the search cells use it on the main thread.
class RZCFindResultCache
{
public:
    static constexpr int kEntryLimit = 20;

    // A separate cache (tests, benchmarks); the program uses the shared one.
    RZCFindResultCache();
    RZCFindResultCache(const RZCFindResultCache&) = delete;
    RZCFindResultCache& operator=(const RZCFindResultCache&) = delete;

    // Made on first use, kept for the process.
    static RZCFindResultCache& sharedRZCFindResultCache();
    // Empties the shared cache and gives it the default lifetime again, as
    // it is at launch (tests start each from there; callers keep their
    // reference).
    static void forgetSharedInstance();

    // Stores the result under the ID (replacing one stored there); does
    // nothing when the ID is empty or the result null.
    void setFindResult(const RZCFindResultPtr& result, const QString& searchRequestID);
    // The result while it is young enough (an age of exactly the lifetime
    // still is), else null; an old one is removed.
    RZCFindResultPtr findResultForSearchRequestID(const QString& searchRequestID);
    // Drops the entry. An empty ID is a programming error ("Invalid
    // parameter not satisfying: inSearchRequestID").
    void removeFindResultForSearchRequestID(const QString& searchRequestID);

    // Seconds.
    qint64 maxResultLifetime() const;
    void setMaxResultLifetime(qint64 seconds);
    // Entries held now, expired or not.
    int count() const;

private:
    using Order = std::list<QString>; // most recently used first
    struct Entry
    {
        RZCFindResultPtr result;
        Order::iterator position;
    };
    void removeLocked(QHash<QString, Entry>::iterator it);

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    Order m_order;
    static constexpr qint64 kDefaultResultLifetime = 300;
    qint64 m_maxResultLifetime = kDefaultResultLifetime;
};
