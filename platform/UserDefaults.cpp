/*
 * Keeps settings in two maps and answers a lookup from the persistent one before the registered
 * one. The property list is read once, on construction; the typed getters then go through
 * objectForKey(), which copies a value out under m_mutex, and convert that copy with the lock
 * released. Changes go through setObject(), which writes the whole persistent map at once, or
 * leaves that to the last WriteBatch to end. The maps and batch counters share one non-recursive
 * mutex, so writeLocked() expects it to be held already.
 */
#include "UserDefaults.h"

#include "AtomicFile.h"
#include "DamagedFiles.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PropertyList.h"
#include "StoreFile.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace qv {

namespace {

std::mutex g_standardMutex;
std::unique_ptr<UserDefaults> g_standard;

// Text counts as true for YES or true in either case, or for a non-zero whole number: " yes " and
// "2" are true, "no" and "0.5" are false because neither parses as a whole number. Other types
// follow QVariant's own rule, under which a missing value is false.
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

UserDefaults::UserDefaults(QString filePath) : m_path(std::move(filePath))
{
    load();
}

UserDefaults& UserDefaults::standard()
{
    std::lock_guard lock(g_standardMutex);
    if (!g_standard)
        g_standard = std::make_unique<UserDefaults>(QDir(paths::configDir()).filePath(QStringLiteral("Quorvane.plist")));
    return *g_standard;
}

// Destroys the instance, so a reference got earlier from standard() must not be used after this
// call.
void UserDefaults::resetStandard()
{
    std::lock_guard lock(g_standardMutex);
    g_standard.reset();
}

void UserDefaults::load()
{
    // A missing file is the normal first start: both maps stay empty and nothing is set aside.
    if (!QFileInfo::exists(m_path))
        return;
    Error error = storeFileSizeError(m_path);
    // A file that fails the size check is not parsed at all; the invalid QVariant then leads to
    // the set-aside step below.
    const QVariant v = error ? QVariant() : PropertyList::fromFile(m_path, &error);
    if (v.metaType().id() == QMetaType::QVariantMap) {
        m_persistent = v.toMap();
        return;
    }
    // Keep the unreadable file for inspection and start empty.
    setDamagedFileAside(m_path, error.isValid() ? error.localizedDescription() : QStringLiteral("no dictionary"));
}

// Merges into what is registered already; for a repeated key the later value wins.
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
        // An invalid result means fromFile() failed and was given the error to fill; only a
        // readable file of the wrong kind needs an error made here.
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

// Numbers and Booleans are turned into text, while lists, dictionaries, dates and data give an
// empty string.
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
    // Going through double lets text with a fraction count: "3.7" gives 3, where a direct
    // whole-number parse would fail.
    if (v.metaType().id() == QMetaType::QString)
        return qint64(v.toString().trimmed().toDouble());
    // The cast cuts the fraction off, so 2.7 gives 2; QVariant's own conversion would round it to
    // 3.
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
        // One element that is not a string empties the whole answer: a list of "a" and 1 gives no
        // strings, not just "a".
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
        // Inside a batch the change is visible to readers at once, but the file waits for the
        // batch's end.
        if (m_batches > 0) {
            m_unwritten = true;
        } else {
            Error error;
            if (!writeLocked(&error))
                qWarning("Settings not saved: %s", qPrintable(error.localizedDescription()));
        }
    }
    // Posted after the lock is released, because an observer that reads a setting on this thread
    // would otherwise deadlock.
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

bool UserDefaults::synchronize(Error* error)
{
    std::lock_guard lock(m_mutex);
    return writeLocked(error);
}

bool UserDefaults::writeLocked(Error* error)
{
    // Cleared with each write, so a batch that ends after synchronize() writes again only if
    // something changed in between.
    m_unwritten = false;
    return PropertyList::toFile(m_persistent, m_path, PropertyList::Format::Binary, error);
}

UserDefaults::WriteBatch::WriteBatch(UserDefaults& defaults) : m_defaults(defaults)
{
    std::lock_guard lock(m_defaults.m_mutex);
    ++m_defaults.m_batches;
}

UserDefaults::WriteBatch::~WriteBatch()
{
    std::lock_guard lock(m_defaults.m_mutex);
    // With two nested batches the inner end takes the count from 2 to 1 and returns; the outer one
    // reaches 0 and writes, if anything changed.
    if (--m_defaults.m_batches > 0 || !m_defaults.m_unwritten)
        return;
    Error error;
    if (!m_defaults.writeLocked(&error))
        qWarning("Settings not saved: %s", qPrintable(error.localizedDescription()));
}

} // namespace qv
