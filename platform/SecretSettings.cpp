/*
 * Reads secret settings from the keychain on an operation queue and serves them from a
 * process-wide cache. load() marks the cache as loading and queues a LoadOperation, which fetches
 * each key through readOrMove() and hands the results to endLoad(). That fills the cache, clears
 * the mark and wakes the threads waiting in value(), reset() or another load(). setValue() writes
 * to the keychain first and to the cache last.
 */
#include "SecretSettings.h"

#include "Crypto.h"
#include "Keychain.h"
#include "NotificationCenter.h"
#include "OperationQueue.h"
#include "UserDefaults.h"

#include <QHash>
#include <condition_variable>
#include <mutex>

namespace qv::SecretSettings {

namespace {

// The mutex guards loading and values; done is signalled after loading turns false.
struct State
{
    std::mutex mutex;
    std::condition_variable done;
    bool loading = false;
    QHash<QString, QByteArray> values;
};

State& state()
{
    static State s;
    return s;
}

// The setting's bytes as the file holds them (data, or text for a PEM key).
QByteArray fileValue(UserDefaults& defaults, const QString& key)
{
    const QVariant v = defaults.persistentDomain().value(key);
    if (v.metaType().id() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.metaType().id() == QMetaType::QString)
        return v.toString().toUtf8();
    // A missing setting or one of another type counts as empty, which sends readOrMove() to the
    // keychain.
    return {};
}

// A copy in the file wins over the keychain item and overwrites it. The file's copy is removed
// only after the store succeeded, so a failed move loses nothing and the next load tries again.
QByteArray readOrMove(const QString& key, UserDefaults& defaults)
{
    const KeychainPtr chain = keychain();
    QByteArray old = fileValue(defaults, key);
    if (!old.isEmpty()) {
        if (chain->store(Service, key, Service + QStringLiteral(": ") + key, old) == Keychain::Success) {
            defaults.removeObjectForKey(key);
            defaults.synchronize();
        } else {
            qWarning("The setting %s stays in the settings file: the keychain did not take it", qPrintable(key));
        }
        return old;
    }
    QByteArray data;
    if (chain->entry(Service, key, &data) != Keychain::Success)
        return {};
    return data;
}

// Merges into the cache: loading key B keeps an earlier key A. Values and flag change under one
// lock, so a woken thread sees both. The notification goes out after the lock is released, because
// an observer calling value() would otherwise deadlock on the mutex.
void endLoad(const QHash<QString, QByteArray>& found)
{
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            s.values.insert(it.key(), it.value());
        s.loading = false;
    }
    s.done.notify_all();
    NotificationCenter::defaultCenter().postNotificationName(DidLoadNotification);
}

// Ends its load once, from main() or else from the destructor; m_ended tells them apart. If
// neither did, loading would stay true and value() would block.
class LoadOperation : public Operation
{
public:
    LoadOperation(QStringList keys, UserDefaults& defaults) : m_keys(std::move(keys)), m_defaults(defaults) {}
    // Dropped unrun (its queue cancelled it): the load ends all the same.
    ~LoadOperation() override
    {
        if (!m_ended)
            endLoad({});
    }
    void main() override
    {
        QHash<QString, QByteArray> found;
        // A key with no value is inserted as empty too, replacing what an earlier load cached for
        // it.
        for (const QString& key : m_keys)
            found.insert(key, readOrMove(key, m_defaults));
        m_ended = true;
        endLoad(found);
    }

private:
    const QStringList m_keys;
    UserDefaults& m_defaults;
    bool m_ended = false;
};

} // namespace

void load(const QStringList& keys, UserDefaults& defaults, OperationQueue& queue)
{
    State& s = state();
    {
        std::unique_lock lock(s.mutex);
        s.done.wait(lock, [&] { return !s.loading; });
        // Set under the same lock as the wait, so only one of several waiting loads proceeds, and
        // before queueing, so a value() call right after load() waits for the result.
        s.loading = true;
    }
    auto operation = std::make_shared<LoadOperation>(keys, defaults);
    operation->setName(QStringLiteral("Secret settings load"));
    queue.addOperation(operation);
}

QByteArray value(const QString& key)
{
    State& s = state();
    {
        std::unique_lock lock(s.mutex);
        s.done.wait(lock, [&] { return !s.loading; });
        return s.values.value(key);
    }
}

bool isLoading()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.loading;
}

bool setValue(const QString& key, const QByteArray& data, UserDefaults& defaults)
{
    if (keychain()->store(Service, key, Service + QStringLiteral(": ") + key, data) != Keychain::Success)
        return false;
    // A copy left in the file would be preferred by readOrMove() at the next load and replace the
    // value just stored.
    if (defaults.persistentDomain().contains(key)) {
        defaults.removeObjectForKey(key);
        defaults.synchronize();
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.values.insert(key, data);
    return true;
}

void reset()
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    // Without this wait, a running load would put its values back after the clear.
    s.done.wait(lock, [&] { return !s.loading; });
    for (auto it = s.values.begin(); it != s.values.end(); ++it)
        qv::crypto::wipe(it.value().data(), size_t(it.value().size()));
    s.values.clear();
}

} // namespace qv::SecretSettings
