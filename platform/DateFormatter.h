#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace qv {

// Writes and reads dates with a fixed format, locale and time zone. The
// format uses QDateTime's pattern letters (yyyy, MM, dd, HH, mm, ss, quoted
// literals). A new formatter has no format, the current locale and the
// system time zone. Not thread-safe: one thread uses one formatter.
class DateFormatter
{
public:
    DateFormatter();

    QString dateFormat() const { return m_format; }
    void setDateFormat(const QString& format) { m_format = format; }
    QLocale locale() const { return m_locale; }
    void setLocale(const QLocale& locale) { m_locale = locale; }
    QTimeZone timeZone() const { return m_timeZone; }
    void setTimeZone(const QTimeZone& zone) { m_timeZone = zone; }

    // Empty without a format or for an invalid date.
    QString stringFromDate(const QDateTime& date) const;
    // Invalid when the text does not match the format.
    QDateTime dateFromString(const QString& text) const;

private:
    QString m_format;
    QLocale m_locale;
    QTimeZone m_timeZone;
};

} // namespace qv
