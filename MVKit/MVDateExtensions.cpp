/*
 * Formats date-times for display and finds the first and last second of a local day. Date and time
 * are formatted apart, each in its own style, and joined at the end. Input is converted to local
 * time first, so the calendar day is the user's and not that of the zone the value came in.
 */
#include "MVDateExtensions.h"

#include <QLocale>
#include <QTime>

namespace {

QString dateText(const QLocale& locale, const QDate& d, MVDateStyle style)
{
    switch (style) {
    case MVDateStyle::None:
        return {};
    case MVDateStyle::Short:
        return locale.toString(d, QLocale::ShortFormat);
    case MVDateStyle::Medium: {
        // The long form with an abbreviated month and no weekday.
        QString format = locale.dateFormat(QLocale::LongFormat);
        // In US English "dddd, MMMM d, yyyy" becomes "MMM d, yyyy", which shows as "Mar 5, 2024".
        format.remove(QStringLiteral("dddd, ")).remove(QStringLiteral("dddd "));
        format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        return locale.toString(d, format);
    }
    case MVDateStyle::Long: {
        QString format = locale.dateFormat(QLocale::LongFormat);
        format.remove(QStringLiteral("dddd, ")).remove(QStringLiteral("dddd "));
        return locale.toString(d, format);
    }
    case MVDateStyle::Full:
        return locale.toString(d, QLocale::LongFormat);
    }
    return {};
}

QString timeText(const QLocale& locale, const QDateTime& dt, MVDateStyle style)
{
    switch (style) {
    case MVDateStyle::None:
        return {};
    case MVDateStyle::Short:
        return locale.toString(dt.time(), QLocale::ShortFormat);
    case MVDateStyle::Medium: {
        // The short form with seconds.
        QString format = locale.timeFormat(QLocale::ShortFormat);
        // Seconds are added only where the locale's short form lacks them: "h:mm AP" becomes
        // "h:mm:ss AP".
        if (!format.contains(QLatin1String("ss")))
            format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
        return locale.toString(dt.time(), format);
    }
    case MVDateStyle::Long:
    case MVDateStyle::Full:
        // Takes the whole date-time, not just its time: the long format names the time zone, which
        // can differ between summer and winter dates.
        return locale.toString(dt, locale.timeFormat(QLocale::LongFormat));
    }
    return {};
}

} // namespace

QString localizedStringForDateStyle(const QDateTime& date, MVDateStyle dateStyle, MVDateStyle timeStyle)
{
    if (!date.isValid())
        return {};
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    const QString d = dateText(locale, local.date(), dateStyle);
    const QString t = timeText(locale, local, timeStyle);
    // A style of None gives an empty part, so the separator appears only between two real ones.
    if (d.isEmpty())
        return t;
    if (t.isEmpty())
        return d;
    return d + QStringLiteral(", ") + t;
}

QString localizedString(const QDateTime& date)
{
    return localizedStringForDateStyle(date, MVDateStyle::Long, MVDateStyle::Medium);
}

QString shortLocalizedString(const QDateTime& date)
{
    return localizedStringForDateStyle(date, MVDateStyle::Short, MVDateStyle::Short);
}

QDateTime beginningOfDay(const QDateTime& date)
{
    // Where a time-zone change skips midnight, the day starts at its first
    // existing moment (a plain 00:00:00 would be an invalid date there).
    return date.toLocalTime().date().startOfDay(Qt::LocalTime);
}

QDateTime endOfDay(const QDateTime& date)
{
    const QDate day = date.toLocalTime().date();
    const QDateTime end(day, QTime(23, 59, 59), Qt::LocalTime);
    if (end.isValid())
        return end;
    QDateTime last = day.endOfDay(Qt::LocalTime);
    // Reached when the zone skips 23:59:59. If clocks jump from 23:30 past midnight, the day ends
    // at 23:29:59.999, and dropping the milliseconds leaves a whole second as above.
    return last.addMSecs(-last.time().msec());
}

bool isBetweenDate(const QDateTime& date, const QDateTime& earlier, const QDateTime& later)
{
    // Compares moments, whatever zones the values are in. Both bounds are excluded, so midnight
    // itself is not between beginningOfDay and endOfDay, nor is 23:59:59.
    return date > earlier && date < later;
}
