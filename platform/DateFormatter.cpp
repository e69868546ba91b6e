#include "DateFormatter.h"

namespace qv {

DateFormatter::DateFormatter() : m_timeZone(QTimeZone::systemTimeZone()) {}

QString DateFormatter::stringFromDate(const QDateTime& date) const
{
    if (m_format.isEmpty() || !date.isValid())
        return {};
    return m_locale.toString(date.toTimeZone(m_timeZone), m_format);
}

QDateTime DateFormatter::dateFromString(const QString& text) const
{
    if (m_format.isEmpty())
        return {};
    const QDateTime parsed = m_locale.toDateTime(text, m_format);
    if (!parsed.isValid())
        return {};
    // Parsed as local wall time; read it in the formatter's zone instead.
    QDateTime result(parsed.date(), parsed.time(), m_timeZone);
    return result.isValid() ? result : QDateTime();
}

} // namespace qv
