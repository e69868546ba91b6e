#pragma once

#include <QDateTime>
#include <QString>

// Date helpers: display texts in the user's locale and time zone, and the
// bounds of a calendar day.

enum class MVDateStyle
{
    None = 0,
    Short = 1,
    Medium = 2,
    Long = 3,
    Full = 4
};

QString localizedStringForDateStyle(const QDateTime& date, MVDateStyle dateStyle, MVDateStyle timeStyle);
// Long date, medium time.
QString localizedString(const QDateTime& date);
// Short date, short time.
QString shortLocalizedString(const QDateTime& date);

// The same local calendar day at 00:00:00 (what the time zone makes of it
// when that midnight does not exist) and at 23:59:59.
QDateTime beginningOfDay(const QDateTime& date);
QDateTime endOfDay(const QDateTime& date);

// Strictly after earlier and strictly before later.
bool isBetweenDate(const QDateTime& date, const QDateTime& earlier, const QDateTime& later);
