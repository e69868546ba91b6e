#include "UserDefaults.h"

#include "AtomicFile.h"
#include "DamagedFiles.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PropertyList.h"
#include "StoreFile.h"

#include <QDir>
#include <QFileInfo>
#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>
#include <utility>

namespace qv {

namespace {

std::mutex g_standardMutex;
std::unique_ptr<UserDefaults> g_standard;

bool truthy(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return s.toLongLong() != 0;
    }
    return v.toBool();
}

} // namespace

// The settings' own thread for the writes behind: a queue worked in order,
// started with its first task.
class UserDefaults::Writer
{
public:
    ~Writer()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // A write: false when it failed.
    void post(std::function<bool()> write)
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(write));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_one();
    }

    void postAfter(std::function<void(bool written)> fn)
    {
        post([this, fn = std::move(fn)] {
            bool written = true;
            {
                const std::lock_guard lock(m_mutex);
                std::swap(written, m_allWritten);
            }
            fn(written);
            return true;
        });
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_tasks.empty())
                return; // stopped, with nothing left
            std::function<bool()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_busy = true;
            lock.unlock();
            const bool ok = task();
            lock.lock();
            m_busy = false;
            if (!ok)
                m_allWritten = false;
            if (m_tasks.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<bool()>> m_tasks;
    bool m_busy = false;
    bool m_stop = false;
    bool m_allWritten = true; // since the last postAfter
    std::thread m_thread;
};

UserDefaults::UserDefaults(QString filePath) : m_path(std::move(filePath))
{
    load();
}

UserDefaults::~UserDefaults() = default; // the writer finishes its queue first

UserDefaults::Writer& UserDefaults::writer()
{
    if (!m_writer)
        m_writer = std::make_unique<Writer>();
    return *m_writer;
}

UserDefaults& UserDefaults::standard()
{
    std::lock_guard lock(g_standardMutex);
    if (!g_standard)
        g_standard = std::make_unique<UserDefaults>(QDir(paths::configDir()).filePath(QStringLiteral("Quorvane.plist")));
    return *g_standard;
}

void UserDefaults::resetStandard()
{
    std::lock_guard lock(g_standardMutex);
    g_standard.reset();
}

void UserDefaults::load()
{
    if (!QFileInfo::exists(m_path))
        return;
    Error error = storeFileSizeError(m_path);
    const QVariant v = error ? QVariant() : PropertyList::fromFile(m_path, &error);
    if (v.metaType().id() == QMetaType::QVariantMap) {
        m_persistent = v.toMap();
        return;
    }
    // Keep the unreadable file for inspection and start empty.
    setDamagedFileAside(m_path, error.isValid() ? error.localizedDescription() : QStringLiteral("no dictionary"));
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::registerDefaultsFromFile(const QString& plistPath, Error* error)
{
    const QVariant v = PropertyList::fromFile(plistPath, error);
    if (v.metaType().id() != QMetaType::QVariantMap) {
        if (v.isValid())
            setError(error, Error::withDescription(PropertyList::ErrorDomain, 2,
                                                   QStringLiteral("%1 holds no dictionary").arg(plistPath)));
        return false;
    }
    registerDefaults(v.toMap());
    return true;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_persistent.constFind(key);
    if (it != m_persistent.constEnd())
        return it.value();
    return m_registered.value(key);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toString();
    default:
        return {};
    }
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString)
        return qint64(v.toString().trimmed().toDouble());
    if (v.metaType().id() == QMetaType::Double)
        return qint64(v.toDouble());
    bool ok = false;
    const qint64 r = v.toLongLong(&ok);
    return ok ? r : 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    bool ok = false;
    const double r = objectForKey(key).toDouble(&ok);
    return ok ? r : 0.0;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    return truthy(objectForKey(key));
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    const int t = v.metaType().id();
    return (t == QMetaType::QVariantList || t == QMetaType::QStringList) ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    QStringList r;
    for (const QVariant& v : arrayForKey(key)) {
        if (v.metaType().id() != QMetaType::QString)
            return {};
        r.append(v.toString());
    }
    return r;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QDateTime UserDefaults::dateForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        if (value.isValid())
            m_persistent.insert(key, value);
        else
            m_persistent.remove(key);
        if (m_batches > 0) {
            m_unwritten = true;
        } else {
            Error error;
            if (!writeLocked(&error))
                qWarning("Settings not saved: %s", qPrintable(error.localizedDescription()));
        }
    }
    NotificationCenter::defaultCenter().postNotificationName(DidChangeNotification);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    setObject(QVariant(), key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    QVariantMap r = m_registered;
    for (auto it = m_persistent.begin(); it != m_persistent.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

QVariantMap UserDefaults::persistentDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_persistent;
}

QVariantMap UserDefaults::registrationDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_registered;
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    return writeLocked(nullptr);
}

bool UserDefaults::writeLocked(Error* error)
{
    // After the writes behind, which hold older values. Their tasks never
    // take m_mutex, so waiting with it held cannot stall them.
    if (m_writer)
        m_writer->wait();
    m_unwritten = false;
    return PropertyList::toFile(m_persistent, m_path, PropertyList::Format::Binary, error);
}

void UserDefaults::afterWritesBehind(std::function<void(bool written)> fn)
{
    std::lock_guard lock(m_mutex);
    writer().postAfter(std::move(fn));
}

void UserDefaults::waitForWritesBehind()
{
    Writer* w = nullptr;
    {
        std::lock_guard lock(m_mutex);
        w = m_writer.get();
    }
    if (w)
        w->wait();
}

UserDefaults::WriteBatch::WriteBatch(UserDefaults& defaults, Mode mode) : m_defaults(defaults)
{
    std::lock_guard lock(m_defaults.m_mutex);
    ++m_defaults.m_batches;
    if (mode == Behind)
        m_defaults.m_behind = true;
}

UserDefaults::WriteBatch::~WriteBatch()
{
    std::lock_guard lock(m_defaults.m_mutex);
    if (--m_defaults.m_batches > 0)
        return;
    const bool behind = std::exchange(m_defaults.m_behind, false);
    if (!m_defaults.m_unwritten)
        return;
    if (behind) {
        m_defaults.m_unwritten = false;
        m_defaults.writer().post([snapshot = m_defaults.m_persistent, path = m_defaults.m_path] {
            Error error;
            if (PropertyList::toFile(snapshot, path, PropertyList::Format::Binary, &error))
                return true;
            qWarning("Settings not saved: %s", qPrintable(error.localizedDescription()));
            return false;
        });
        return;
    }
    Error error;
    if (!m_defaults.writeLocked(&error))
        qWarning("Settings not saved: %s", qPrintable(error.localizedDescription()));
}

} // namespace qv
