#pragma once

#include <platform/StoreFile.h>

#include <QDateTime>
#include <QMap>
#include <QString>
#include <memory>

// The file of the end-time cache, in its documents directory.
inline const QString kRZCItemEndTimeCacheFilename = QStringLiteral("ItemEndTimeCache.data");

class RZCItemEndTimeCache;
using RZCItemEndTimeCachePtr = std::shared_ptr<RZCItemEndTimeCache>;

// The end date the program assumed for each item that eBay reported as no
// longer served and returned without an end time, so that the first assumed
// end stays the item's end in later runs. Entries are never removed.
//
// Kept in "ItemEndTimeCache.data": a keyed archive whose root is the
// dictionary of item ID (string) to end date, written atomically. Made and
// loaded by the application at launch, saved on resigning active and on
// termination.
//
// Main thread only ("Must be on main thread"); loading and saving need the
// documents directory ("documentsDirectory needed for loading or saving").
class RZCItemEndTimeCache
{
public:
    RZCItemEndTimeCache() = default;

    QString documentsDirectory() const { return m_documentsDirectory; }
    void setDocumentsDirectory(const QString& directory) { m_documentsDirectory = directory; }
    QMap<QString, QDateTime> endTimes() const { return m_endTimes; }
    void setEndTimes(const QMap<QString, QDateTime>& endTimes) { m_endTimes = endTimes; }

    // The documents directory followed by "ItemEndTimeCache.data".
    QString endTimesFilepath() const;
    // Replaces the entries by the file's. A missing file, or one whose root
    // is an empty dictionary, gives an empty cache. A file that cannot be
    // read as such a dictionary is moved aside (kept, never deleted) with a
    // log line, and the cache starts empty; the next save writes a new file.
    // Entries that are not an ID with a date are skipped.
    void loadEndTimes();
    // Writes the entries through a temporary file and a rename. A failed
    // write is logged and answers false; the old file and the entries in
    // memory stay as they were.
    bool saveEndTimes() const;

    // Records the date for the item, replacing an earlier one; nothing when
    // either is missing.
    void setEndTime(const QDateTime& endTime, const QString& itemID);
    // Invalid when none is known.
    QDateTime endTimeForItemWithID(const QString& itemID) const;

private:
    QString m_documentsDirectory;
    QMap<QString, QDateTime> m_endTimes;
    // Its file, written only when what it holds changed.
    mutable qv::StoreFile m_file;
};
