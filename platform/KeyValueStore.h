#pragma once

#include "Error.h"
#include "Object.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <memory>
#include <mutex>

class QFileSystemWatcher;

namespace qv {

// The cloud key-value store's stand-in: string keys and property-list values
// kept in one property-list file of the data folder. Nothing leaves the
// machine; every process of the user that opens the same file shares it, and
// a change another process makes to the file is announced as an external
// change. Safe to use from any thread.
class KeyValueStore : public Object
{
public:
    // Posted on the default notification centre, on the main thread, with the
    // store as object.
    static inline const QString DidChangeExternallyNotification =
        QStringLiteral("NSUbiquitousKeyValueStoreDidChangeExternallyNotification");
    // User info: the reason (an integer, ChangeReason) and the changed keys (a string list).
    static inline const QString ChangeReasonKey = QStringLiteral("NSUbiquitousKeyValueStoreChangeReasonKey");
    static inline const QString ChangedKeysKey = QStringLiteral("NSUbiquitousKeyValueStoreChangedKeysKey");

    enum ChangeReason : int {
        ServerChange = 0,
        InitialSyncChange = 1,
        QuotaViolationChange = 2,
        AccountChange = 3,
    };

    // The store over the file (created when missing); watching for other
    // processes' changes starts on the main thread.
    static std::shared_ptr<KeyValueStore> open(const QString& filePath);
    ~KeyValueStore() override;
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // The store of the current data folder (qv::paths::dataDir()).
    static std::shared_ptr<KeyValueStore> defaultStore();
    // Forgets the default store; the next defaultStore() opens the file of the
    // current data folder anew (tests, after changing the home).
    static void resetDefaultStore();
    static QString defaultFilePath();

    QString filePath() const { return m_path; }

    // Whether values can be stored and shared; the local file always can.
    bool isAvailable() const { return true; }
    // Whether what is stored reaches other machines. The local file never
    // does, so mirroring secrets into it only copies them into a file; a
    // store that does share says so here (the mirror's tests mark one).
    bool hasRemoteSide() const { return m_remoteSide.load(); }
    void setHasRemoteSide(bool shared) { m_remoteSide.store(shared); }

    QVariant objectForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    qint64 longLongForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    QVariantMap dictionaryRepresentation() const;

    // The value must be a property-list value; an invalid QVariant removes the key.
    void setObject(const QVariant& value, const QString& key);
    void setString(const QString& value, const QString& key) { setObject(value, key); }
    void setData(const QByteArray& value, const QString& key) { setObject(value, key); }
    void setArray(const QVariantList& value, const QString& key) { setObject(value, key); }
    void setDictionary(const QVariantMap& value, const QString& key) { setObject(value, key); }
    void setLongLong(qint64 value, const QString& key) { setObject(value, key); }
    void setDouble(double value, const QString& key) { setObject(value, key); }
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void removeObjectForKey(const QString& key) { setObject(QVariant(), key); }

    // Takes in what other processes wrote (announcing it) and writes what is
    // not yet on disk. True when the file holds this store's values.
    bool synchronize();

    QString description() const override;

private:
    explicit KeyValueStore(QString filePath);
    struct Changes
    {
        QStringList keys;
    };
    void load();
    // Reads the file and takes over every key another process changed since
    // the last read or write, except the keys in keep. Caller holds the lock.
    Changes mergeFromDiskLocked(const QSet<QString>& keep);
    bool writeLocked(Error* error);
    void announce(const Changes& changes);
    static void startWatching(const std::weak_ptr<KeyValueStore>& weak);
    void fileChanged();

    const QString m_path;
    std::atomic<bool> m_remoteSide{false};
    mutable std::mutex m_mutex;
    QVariantMap m_values;
    // What the file held after our last read or write.
    QVariantMap m_onDisk;
    QSet<QString> m_unwritten;
    QFileSystemWatcher* m_watcher = nullptr; // made and used on the main thread
};

} // namespace qv
