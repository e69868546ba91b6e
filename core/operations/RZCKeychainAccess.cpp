/*
 * Reads and writes keychain entries, either directly on the caller's thread or in the background.
 * The background forms wrap the direct ones in operations on the general eBay queue, each
 * depending on the one before, and post the result to the main thread. The link between them is a
 * single shared pointer to the last queued operation, guarded by a mutex; the waiting functions
 * use the same pointer to learn when everything queued so far is done.
 */
#include "RZCKeychainAccess.h"

#include "RZCOperationManager.h"

#include <MVKit/MVLog.h>
#include <MVKit/MVNSBlockOperation.h>
#include <platform/Assert.h>
#include <platform/Keychain.h>
#include <platform/MainThread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// An unavailable keychain is passed over in silence. The callers filter out ItemNotFound
// themselves, as a missing entry is an ordinary result for them.
void logAccessError(const char* operation, qint64 status)
{
    if (status != qv::Keychain::NotAvailable)
        MVLog("%@ error accessing keychain: %li", QString::fromLatin1(operation), status);
}

// Runs work off the window's thread, then its result on the main thread.
// Each call waits for the one queued before it, so a read after a write
// sees the write and two writes land in the order they were made; the
// results reach the main thread in the same order.
struct KeychainQueue
{
    std::mutex mutex;
    // Weak, so that this record alone does not keep a finished operation and the data it captured
    // alive. An expired pointer means there is nothing left to wait for.
    std::weak_ptr<qv::Operation> previous;
};

KeychainQueue& keychainQueue()
{
    static KeychainQueue queue;
    return queue;
}

template <typename Result>
void inBackground(std::function<Result()> work, std::function<void(const Result&)> completion)
{
    auto operation = MVNSBlockOperation::blockOperationWithBlock([work = std::move(work), completion = std::move(completion)] {
        const Result result = work();
        // Posted without waiting: a main thread blocked in waitForQueuedCalls() could not run the
        // completion, and the operation would not end. It follows that an operation can be
        // finished before its completion has run.
        if (completion)
            qv::runOnMainThread([completion, result] { completion(result); }, false);
    });
    {
        // Reading the predecessor and putting the new operation in its place must happen under one
        // lock. Otherwise two threads could both pick A as predecessor, and their operations B and
        // C could run side by side.
        KeychainQueue& queue = keychainQueue();
        std::lock_guard lock(queue.mutex);
        if (const auto before = queue.previous.lock(); before && !before->isFinished())
            operation->addDependency(before);
        queue.previous = operation;
    }
    // Added only after its dependency is set, so it cannot start ahead of its predecessor, even if
    // another thread adds a later operation first.
    RZCOperationManager::sharedRZCOperationManager()->generalEbayOperationQueue().addOperation(operation);
}

} // namespace

std::optional<QStringList> RZCKeychainAccess::allAccountNamesForService(const QString& service)
{
    QV_ASSERT_PARAM(!service.isNull(), "inService");
    QStringList names;
    const qint64 status = qv::keychain()->accountNames(service, &names);
    if (status == qv::Keychain::Success)
        return names;
    // No entries and a failed access both return nullopt; only the log tells them apart.
    if (status != qv::Keychain::ItemNotFound)
        logAccessError("allAccountNamesForService", status);
    return std::nullopt;
}

QByteArray RZCKeychainAccess::entryWithAccountName(const QString& accountName, const QString& service)
{
    QV_ASSERT_PARAM(!accountName.isNull(), "inAccountName");
    QV_ASSERT_PARAM(!service.isNull(), "inService");
    QByteArray data;
    const qint64 status = qv::keychain()->entry(service, accountName, &data);
    // A null result means that no entry could be read, so an entry that exists but is empty is
    // returned as an empty, non-null array. allEntriesForService() relies on this difference.
    if (status == qv::Keychain::Success)
        return data.isNull() ? QByteArray("") : data;
    if (status != qv::Keychain::ItemNotFound)
        logAccessError("entryWithAccountName", status);
    return QByteArray();
}

QList<QByteArray> RZCKeychainAccess::allEntriesForService(const QString& service)
{
    QV_ASSERT_PARAM(!service.isNull(), "inService");
    QList<QByteArray> entries;
    // Names and entries are read in separate accesses. An entry that cannot be read by then is
    // left out, so three names may give only two entries.
    for (const QString& name : allAccountNamesForService(service).value_or(QStringList())) {
        const QByteArray data = entryWithAccountName(name, service);
        if (!data.isNull())
            entries.append(data);
    }
    return entries;
}

bool RZCKeychainAccess::addEntry(const QByteArray& data, const QString& accountName, const QString& service)
{
    QV_ASSERT_PARAM(!data.isNull(), "inData");
    QV_ASSERT_PARAM(!accountName.isNull(), "inAccountName");
    QV_ASSERT_PARAM(!service.isNull(), "inService");
    // The label is the service's name, as on every item of ours.
    const qint64 status = qv::keychain()->store(service, accountName, service, data);
    if (status != qv::Keychain::Success) {
        MVLog("could not add to keychain: %li", status);
        return false;
    }
    return true;
}

bool RZCKeychainAccess::removeEntryWithAccountName(const QString& accountName, const QString& service)
{
    QV_ASSERT_PARAM(!accountName.isNull(), "inAccountName");
    QV_ASSERT_PARAM(!service.isNull(), "inService");
    const qint64 status = qv::keychain()->remove(service, accountName);
    // Any status but Success gives false and a log line, ItemNotFound included, whereas the
    // reading functions pass over that one quietly.
    if (status != qv::Keychain::Success) {
        MVLog("error removing from keychain: %li", status);
        return false;
    }
    return true;
}

void RZCKeychainAccess::addEntryInBackground(const QByteArray& data, const QString& accountName, const QString& service,
                                             std::function<void(bool)> completion)
{
    // Checked here as well as in addEntry(), so that a wrong argument shows up at the caller and
    // not later on the queue's thread.
    QV_ASSERT_PARAM(!data.isNull(), "inData");
    QV_ASSERT_PARAM(!accountName.isNull(), "inAccountName");
    QV_ASSERT_PARAM(!service.isNull(), "inService");
    inBackground<bool>([data, accountName, service] { return addEntry(data, accountName, service); },
                       std::move(completion));
}

void RZCKeychainAccess::entryWithAccountNameInBackground(const QString& accountName, const QString& service,
                                                         std::function<void(const QByteArray&)> completion)
{
    QV_ASSERT_PARAM(!accountName.isNull(), "inAccountName");
    QV_ASSERT_PARAM(!service.isNull(), "inService");
    inBackground<QByteArray>([accountName, service] { return entryWithAccountName(accountName, service); },
                             std::move(completion));
}

namespace {

// Each call waits for the one before it: the last one done, all are.
std::shared_ptr<qv::Operation> lastQueuedCall()
{
    KeychainQueue& queue = keychainQueue();
    std::lock_guard lock(queue.mutex);
    // The lock covers only this lookup, so new calls can be queued while someone waits. Those
    // later calls are not part of the wait.
    return queue.previous.lock();
}

} // namespace

void RZCKeychainAccess::waitForQueuedCalls()
{
    if (const auto last = lastQueuedCall())
        last->waitUntilFinished();
}

bool RZCKeychainAccess::waitForQueuedCalls(double seconds)
{
    const auto last = lastQueuedCall();
    if (!last)
        return true;
    struct Done
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
    };
    // Shared with the observer, which may still be running when this function has given up waiting
    // and returned.
    auto done = std::make_shared<Done>();
    const quint64 observer = last->addFinishedObserver([done](qv::Operation&) {
        std::lock_guard lock(done->mutex);
        done->finished = true;
        done->changed.notify_all();
    });
    bool finished = false;
    {
        // The condition is tested before the first sleep and once more when time runs out. A call
        // already finished returns at once, and zero or negative seconds amount to a plain query.
        std::unique_lock lock(done->mutex);
        // An observer added after the end is never called: the state says so.
        finished = done->changed.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                                          [&] { return done->finished || last->isFinished(); });
    }
    // Done after the scope above has released done->mutex, which an observer running at this
    // moment needs.
    last->removeFinishedObserver(observer);
    return finished;
}

bool RZCKeychainAccess::queuedCallsFinished()
{
    const auto last = lastQueuedCall();
    return !last || last->isFinished();
}

void RZCKeychainAccess::runInBackground(std::function<void()> work, std::function<void()> completion)
{
    QV_ASSERT_PARAM(work != nullptr, "inWork");
    // Stays empty without a completion, so that inBackground() skips it. Wrapping an empty
    // function would give a callable one that throws when called.
    std::function<void(const bool&)> done;
    if (completion)
        done = [completion = std::move(completion)](const bool&) { completion(); };
    inBackground<bool>(
        [work = std::move(work)] {
            work();
            // A placeholder: inBackground() needs a result value to pass on, and the wrapper above
            // ignores it.
            return true;
        },
        std::move(done));
}
