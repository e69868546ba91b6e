#pragma once

#include <platform/DateFormatter.h>

#include <QString>

// The calling thread's formatter for key, kept for the life of the thread.
// isNew is set when the formatter was made by this call: the caller then
// configures it (format, locale, time zone), and otherwise leaves it as it
// is. Never hand the formatter to another thread.
qv::DateFormatter& dateFormatterForCurrentThreadWithKey(const QString& key, bool& isNew);
