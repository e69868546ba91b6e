/*
 * Keeps a dictionary of property-list values in memory and mirrors it in one file that other
 * processes may change as well. A change made here goes into memory, is merged with the file and
 * written at once; a change seen by the file watcher passes through the same merge and is
 * announced on the main thread. Under m_mutex, m_values holds the current values, m_onDisk the
 * file's content as last read or written, and m_unwritten the keys set here but not yet saved. The
 * merge has to come before the write, or other processes' changes would be overwritten.
 */
#include "KeyValueStore.h"

#include "Assert.h"
#include "AtomicFile.h"
#include "DamagedFiles.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PropertyList.h"
#include "StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace qv {

namespace {

// Held while the default store is opened, so two threads asking at the same moment get the same
// store.
std::mutex g_defaultMutex;
std::shared_ptr<KeyValueStore> g_default;

// Finds keys added, removed or changed between the two maps. With a = {x:1, y:2} and b = {y:3,
// z:4}, the first loop yields x and y, the second adds z. Sorting gives a stable order, which the
// set alone would not.
QStringList differingKeys(const QVariantMap& a, const QVariantMap& b)
{
    QSet<QString> keys;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.contains(it.key()) || b.value(it.key()) != it.value())
            keys.insert(it.key());
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            keys.insert(it.key());
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    return sorted;
}

} // namespace

KeyValueStore::KeyValueStore(QString filePath) : m_path(std::move(filePath))
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    load();
}

// The watcher gets only a weak pointer, so a store released before the main thread gets to it is
// simply not watched.
std::shared_ptr<KeyValueStore> KeyValueStore::open(const QString& filePath)
{
    std::shared_ptr<KeyValueStore> store(new KeyValueStore(filePath));
    std::weak_ptr<KeyValueStore> weak = store;
    if (isMainThread())
        startWatching(weak);
    else
        runOnMainThread([weak] { startWatching(weak); }, false);
    return store;
}

KeyValueStore::~KeyValueStore()
{
    std::lock_guard lock(m_mutex);
    if (!m_watcher)
        return;
    // The watcher was created on the main thread and belongs to it, so another thread may only ask
    // for its deletion.
    if (isMainThread())
        delete m_watcher;
    else
        m_watcher->deleteLater();
}

QString KeyValueStore::defaultFilePath()
{
    return QDir(paths::dataDir()).filePath(QStringLiteral("UbiquitousKeyValueStore.plist"));
}

std::shared_ptr<KeyValueStore> KeyValueStore::defaultStore()
{
    std::lock_guard lock(g_defaultMutex);
    if (!g_default)
        g_default = open(defaultFilePath());
    return g_default;
}

// Drops just this reference: whoever still holds the old store keeps using it, while the next
// defaultStore() reads the file afresh.
void KeyValueStore::resetDefaultStore()
{
    std::lock_guard lock(g_defaultMutex);
    g_default.reset();
}

void KeyValueStore::load()
{
    if (!QFileInfo::exists(m_path))
        return;
    // A file refused for its size is never parsed; it is treated like an unreadable one.
    Error error = storeFileSizeError(m_path);
    const QVariant v = error ? QVariant() : PropertyList::fromFile(m_path, &error);
    if (v.metaType().id() == QMetaType::QVariantMap) {
        m_values = v.toMap();
        m_onDisk = m_values;
        return;
    }
    // Keep the unreadable file for inspection and start empty.
    setDamagedFileAside(m_path, error.isValid() ? error.localizedDescription() : QStringLiteral("no dictionary"));
}

void KeyValueStore::startWatching(const std::weak_ptr<KeyValueStore>& weak)
{
    const std::shared_ptr<KeyValueStore> self = weak.lock();
    if (!self)
        return;
    auto* watcher = new QFileSystemWatcher;
    // The folder is watched because an atomic write replaces the file: a
    // watch on the old file would end with the rename.
    const QString dir = QFileInfo(self->m_path).absolutePath();
    watcher->addPath(dir);
    if (QFileInfo::exists(self->m_path))
        watcher->addPath(self->m_path);
    auto onChange = [weak, watcher](const QString&) {
        const std::shared_ptr<KeyValueStore> store = weak.lock();
        if (!store)
            return;
        // The watcher drops a file that was removed or replaced, so the path is added again once a
        // file exists there.
        if (QFileInfo::exists(store->m_path) && !watcher->files().contains(store->m_path))
            watcher->addPath(store->m_path);
        store->fileChanged();
    };
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, onChange);
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, onChange);
    // Declared after self, so the mutex is unlocked before self lets go of what may be the last
    // reference, whose destructor locks it again.
    std::lock_guard lock(self->m_mutex);
    self->m_watcher = watcher;
}

// Three-way merge; the caller holds m_mutex. Only keys whose file value moved away from m_onDisk
// are taken over. With m_onDisk {a:1, b:1}, a file of {a:2, b:3} and b in keep, a becomes 2 and is
// reported, while b keeps its value in memory.
KeyValueStore::Changes KeyValueStore::mergeFromDiskLocked(const QSet<QString>& keep)
{
    Changes changes;
    QVariantMap disk;
    if (QFileInfo::exists(m_path)) {
        Error error;
        const QVariant v = PropertyList::fromFile(m_path, &error);
        // A file another process is still writing, or one it damaged, is
        // left alone: our values stay and the next write replaces it.
        if (v.metaType().id() != QMetaType::QVariantMap)
            return changes;
        disk = v.toMap();
    } else {
        // A missing file is no reason to drop values; the next write brings it back.
        return changes;
    }
    for (const QString& key : differingKeys(m_onDisk, disk)) {
        if (keep.contains(key))
            continue;
        const auto it = disk.constFind(key);
        if (it == disk.constEnd())
            m_values.remove(key);
        else
            m_values.insert(key, it.value());
        changes.keys.append(key);
    }
    // Kept keys are recorded too, so the next merge measures from this state of the file.
    m_onDisk = disk;
    return changes;
}

// The caller holds m_mutex. On failure the values and m_unwritten stay as they were, so a later
// setObject() or synchronize() tries those keys again.
bool KeyValueStore::writeLocked(Error* error)
{
    const QByteArray data = PropertyList::toData(m_values, PropertyList::Format::Xml, error);
    if (data.isEmpty() || !writeFileAtomically(m_path, data, error))
        return false;
    // Values as a reader of the file sees them (qint64 for int, lists for
    // string lists), so that our own write never looks like a change.
    m_values = PropertyList::fromData(data).toMap();
    m_onDisk = m_values;
    m_unwritten.clear();
    return true;
}

void KeyValueStore::announce(const Changes& changes)
{
    if (changes.keys.isEmpty())
        return;
    // The strong reference keeps the store alive until the notification is posted.
    // shared_from_this() needs a store already owned by a shared_ptr, as open() provides.
    const std::shared_ptr<KeyValueStore> self =
        std::static_pointer_cast<KeyValueStore>(shared_from_this());
    const QVariantMap userInfo{{ChangeReasonKey, int(ServerChange)}, {ChangedKeysKey, changes.keys}};
    runOnMainThread([self, userInfo] {
        NotificationCenter::defaultCenter().postNotificationName(DidChangeExternallyNotification, self, userInfo);
    }, false);
}

QVariant KeyValueStore::objectForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

QString KeyValueStore::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

QVariantList KeyValueStore::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    const int t = v.metaType().id();
    // A string list stays one in memory until a successful write turns it into a plain list, so
    // both types count.
    return (t == QMetaType::QVariantList || t == QMetaType::QStringList) ? v.toList() : QVariantList();
}

QVariantMap KeyValueStore::dictionaryForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray KeyValueStore::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

qint64 KeyValueStore::longLongForKey(const QString& key) const
{
    bool ok = false;
    const QVariant v = objectForKey(key);
    // QVariant would parse a string such as "42" into a number; here a string counts as no number.
    if (v.metaType().id() == QMetaType::QString)
        return 0;
    const qint64 r = v.toLongLong(&ok);
    return ok ? r : 0;
}

double KeyValueStore::doubleForKey(const QString& key) const
{
    bool ok = false;
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString)
        return 0;
    const double r = v.toDouble(&ok);
    return ok ? r : 0.0;
}

bool KeyValueStore::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // QVariant would read most non-empty strings as true, so strings are ruled out first.
    return v.metaType().id() == QMetaType::QString ? false : v.toBool();
}

QVariantMap KeyValueStore::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

// An invalid value removes the key. The write happens before returning; if it fails, that is
// logged and the new value stays in memory.
void KeyValueStore::setObject(const QVariant& value, const QString& key)
{
    QV_ASSERT_PARAM(!key.isEmpty(), "aKey");
    if (value.isValid())
        QV_ASSERT_TEXT(!PropertyList::toData(QVariantMap{{key, value}}, PropertyList::Format::Binary).isEmpty(),
                       QStringLiteral("Value for key %1 is not a property-list value").arg(key));
    Changes changes;
    {
        std::lock_guard lock(m_mutex);
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
        // Marked before the merge, so a value another process wrote for this key can neither
        // replace the new one nor undo a removal.
        m_unwritten.insert(key);
        // Another process's changes of other keys are taken in, not overwritten.
        changes = mergeFromDiskLocked(m_unwritten);
        Error error;
        if (!writeLocked(&error))
            qWarning("Key-value store not saved: %s", qPrintable(error.localizedDescription()));
    }
    // The lock is released first, because an observer reading the store needs m_mutex too.
    announce(changes);
}

// Takes in the file's changes, then writes only if something is pending, the file is missing or
// memory differs from it. Returns false only when a needed write failed.
bool KeyValueStore::synchronize()
{
    Changes changes;
    bool ok = true;
    {
        std::lock_guard lock(m_mutex);
        changes = mergeFromDiskLocked(m_unwritten);
        // An empty store has nothing to bring back into a missing file.
        if (!m_unwritten.isEmpty() || (!QFileInfo::exists(m_path) && !m_values.isEmpty()) || m_onDisk != m_values) {
            Error error;
            ok = writeLocked(&error);
            if (!ok)
                qWarning("Key-value store not saved: %s", qPrintable(error.localizedDescription()));
        }
    }
    announce(changes);
    return ok;
}

// Reached from the watcher, also after our own writes; those match m_onDisk, so no key differs and
// nothing is announced.
void KeyValueStore::fileChanged()
{
    Changes changes;
    {
        std::lock_guard lock(m_mutex);
        changes = mergeFromDiskLocked(m_unwritten);
    }
    announce(changes);
}

QString KeyValueStore::description() const
{
    return QStringLiteral("<KeyValueStore %1>").arg(m_path);
}

} // namespace qv
