#include "RZCKeychainAccess.h"

#include "RZCOperationManager.h"

#include <MVKit/MVLog.h>
#include <MVKit/MVNSBlockOperation.h>
#include <platform/Assert.h>
#include <platform/Keychain.h>
#include <platform/MainThread.h>

#include <mutex>

namespace {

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
        if (completion)
            qv::runOnMainThread([completion, result] { completion(result); }, false);
    });
    {
        KeychainQueue& queue = keychainQueue();
        std::lock_guard lock(queue.mutex);
        if (const auto before = queue.previous.lock(); before && !before->isFinished())
            operation->addDependency(before);
        queue.previous = operation;
    }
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
    if (status != qv::Keychain::Success) {
        MVLog("error removing from keychain: %li", status);
        return false;
    }
    return true;
}

void RZCKeychainAccess::addEntryInBackground(const QByteArray& data, const QString& accountName, const QString& service,
                                             std::function<void(bool)> completion)
{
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

void RZCKeychainAccess::waitForQueuedCalls()
{
    std::shared_ptr<qv::Operation> last;
    {
        KeychainQueue& queue = keychainQueue();
        std::lock_guard lock(queue.mutex);
        last = queue.previous.lock();
    }
    // Each call waits for the one before it: the last one done, all are.
    if (last)
        last->waitUntilFinished();
}

void RZCKeychainAccess::runInBackground(std::function<void()> work, std::function<void()> completion)
{
    QV_ASSERT_PARAM(work != nullptr, "inWork");
    std::function<void(const bool&)> done;
    if (completion)
        done = [completion = std::move(completion)](const bool&) { completion(); };
    inBackground<bool>(
        [work = std::move(work)] {
            work();
            return true;
        },
        std::move(done));
}
