/*
 * Keeps a map of item ID to end date in memory and moves it to and from one archive file. The
 * directory has to be set before loading or saving, since both build their path through
 * endTimesFilepath(), which asserts it along with the main thread. Loading takes only entries that
 * pass the two checks setEndTime() also makes, a non-empty ID and a valid date. Saving writes the
 * whole map; lookups read memory alone.
 */
#include "RZCItemEndTimeCache.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/AtomicFile.h>
#include <platform/DamagedFiles.h>
#include <platform/KeyedArchiver.h>
#include <platform/MainThread.h>

#include <QDir>
#include <QVariantMap>

QString RZCItemEndTimeCache::endTimesFilepath() const
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_TEXT(!m_documentsDirectory.isEmpty(),
                   QStringLiteral("documentsDirectory needed for loading or saving"));
    return QDir(m_documentsDirectory).filePath(kRZCItemEndTimeCacheFilename);
}

void RZCItemEndTimeCache::loadEndTimes()
{
    const QString path = endTimesFilepath();
    const qv::StoreFile::Loaded loaded = m_file.load(path);
    // Cleared before the outcome is looked at, so a missing or damaged file leaves an empty map
    // and not the entries of an earlier load.
    m_endTimes.clear();
    if (!loaded.damage.isEmpty())
        MVLog("The end-time cache %@ could not be read (%@); it was moved to %@ and the cache starts empty", path,
              loaded.damage, loaded.aside);
    if (!loaded.root)
        return;
    const QVariant& root = *loaded.root;
    const QVariantMap entries = root.toMap();
    qsizetype skipped = 0;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // toDateTime() would also convert a string, so the stored type is checked first; another
        // type becomes an invalid date and is skipped below.
        const QDateTime end =
            it.value().typeId() == QMetaType::QDateTime ? it.value().toDateTime() : QDateTime();
        if (it.key().isEmpty() || !end.isValid()) {
            ++skipped;
            continue;
        }
        m_endTimes.insert(it.key(), end);
    }
    if (skipped > 0)
        MVLog("The end-time cache %@ held %ld entries without an item ID or a date; they were skipped", path,
              qint64(skipped));
}

bool RZCItemEndTimeCache::saveEndTimes() const
{
    const QString path = endTimesFilepath();
    QVariantMap root;
    for (auto it = m_endTimes.constBegin(); it != m_endTimes.constEnd(); ++it)
        root.insert(it.key(), it.value());
    qv::Error error;
    if (!m_file.write(root, path, &error)) {
        MVLog("The end-time cache could not be written to %@: %@", path, error.description());
        return false;
    }
    return true;
}

void RZCItemEndTimeCache::setEndTime(const QDateTime& endTime, const QString& itemID)
{
    QV_ASSERT_MAIN_THREAD();
    if (!endTime.isValid() || itemID.isEmpty())
        return;
    m_endTimes.insert(itemID, endTime);
}

QDateTime RZCItemEndTimeCache::endTimeForItemWithID(const QString& itemID) const
{
    QV_ASSERT_MAIN_THREAD();
    return m_endTimes.value(itemID);
}
