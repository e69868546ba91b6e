#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace qv::rest {

// Reads an ISO 8601 date and time leniently, from the start of the text, and
// stops at the first part that does not fit; what was read until then is the
// date (missing parts take their lowest values): year, "-" month, "-" day,
// "T" or blanks, hour, ":" minute, ":" second (a fraction is skipped), then
// "Z" or an offset such as "+05:30", "+0530", "-7" (none, or one beyond
// 18 hours either way: UTC). A text that
// does not start with a year, or names no valid date, gives an invalid date.
// The result is in UTC.
QDateTime readISO8601(const QString& text);

// "yyyy-MM-dd'T'HH:mm:ss" in the zone (UTC when none), followed by "Z" when
// the zone's offset at that moment is zero, else by "+hh:mm" or "-hh:mm".
QString writeISO8601(const QDateTime& date, const std::optional<QTimeZone>& zone);

} // namespace qv::rest
