#pragma once

#include <QByteArray>
#include <QDateTime>

namespace qv::NonKeyedArchive {

// Non-keyed archives: the "streamtyped" layout of the system's non-keyed
// archiver (a version byte, the signature, the system version, then typed
// values; objects with their class chain). Only what the program stores so
// far is covered: a date as the root object (class "NSDate", seconds since
// 2001-01-01 00:00:00 UTC as a double). Safe on any thread.

// The archive of the date; empty for an invalid date.
QByteArray archivedDataWithDate(const QDateTime& date);

// The date such an archive holds (little- or big-endian); an invalid date for
// anything else. Never throws and never reads beyond the data.
QDateTime dateFromArchivedData(const QByteArray& data);

} // namespace qv::NonKeyedArchive
