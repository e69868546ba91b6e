/*
 * Converts between ISO 8601 text and QDateTime. For reading, a Scanner moves through the text and
 * each part that fits replaces a default; whatever remains is passed to zoneOffset, whose result
 * is subtracted to reach UTC. Writing goes the other way: the moment is moved into the wanted zone
 * and that zone's offset is appended.
 */
#include "ISO8601.h"

namespace qv::rest {

namespace {

// A cursor over text it only refers to, so the string must outlive it. A failed take or integer
// leaves the position where it was.
class Scanner
{
public:
    explicit Scanner(const QString& text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    bool peek(QChar c) const { return !atEnd() && m_text[m_pos] == c; }
    bool take(QChar c)
    {
        if (!peek(c))
            return false;
        ++m_pos;
        return true;
    }
    // A run of ASCII digits (at most nine, so it always fits).
    std::optional<int> integer()
    {
        qsizetype end = m_pos;
        while (end < m_text.size() && m_text[end].unicode() >= '0' && m_text[end].unicode() <= '9')
            ++end;
        // A longer run is refused whole, not cut after nine digits.
        if (end == m_pos || end - m_pos > 9)
            return std::nullopt;
        const int value = QStringView(m_text).mid(m_pos, end - m_pos).toInt();
        m_pos = end;
        return value;
    }
    qsizetype position() const { return m_pos; }
    void setPosition(qsizetype p) { m_pos = p; }
    QStringView rest() const { return QStringView(m_text).mid(m_pos); }

private:
    const QString& m_text;
    qsizetype m_pos = 0;
};

constexpr qint64 kLargestOffset = 18 * 3600;

// The offset east of UTC, in seconds, named by the text after the time.
int zoneOffset(QStringView rest)
{
    if (rest.contains(QLatin1Char('Z')))
        return 0;
    // Skips whatever the reader left before the sign, such as a fraction too long for integer(),
    // so the offset after it is still found.
    qsizetype i = 0;
    while (i < rest.size() && rest[i] != QLatin1Char('+') && rest[i] != QLatin1Char('-'))
        ++i;
    if (i == rest.size())
        return 0;
    const qsizetype signStart = i;
    while (i < rest.size() && (rest[i] == QLatin1Char('+') || rest[i] == QLatin1Char('-')))
        ++i;
    const QStringView sign = rest.mid(signStart, i - signStart);
    // Only a single "-" means west; any other run of signs counts as east.
    const bool west = sign == QLatin1String("-");
    const QString tail = rest.mid(i).toString();
    Scanner s(tail);
    const std::optional<int> n = s.integer();
    if (!n)
        return 0;
    int hours = 0;
    int minutes = 0;
    // Tells hours alone from hours and minutes run together. "+05:30" has a colon and "-7" is
    // below 15, so both start with hours; "+0530" reads as 530 and splits into 5 and 30.
    if (s.peek(QLatin1Char(':')) || *n < 15) {
        hours = *n;
        if (s.take(QLatin1Char(':')))
            minutes = s.integer().value_or(0);
    } else {
        hours = *n / 100;
        minutes = *n % 100;
    }
    // Nine digits of hours do not fit an int once in seconds; an offset past
    // any zone's is a part that does not fit, so none is applied.
    const qint64 seconds = qint64(hours) * 3600 + qint64(minutes) * 60;
    if (seconds > kLargestOffset)
        return 0;
    return int(west ? -seconds : seconds);
}

} // namespace

QDateTime readISO8601(const QString& text)
{
    Scanner s(text);
    const std::optional<int> year = s.integer();
    if (!year)
        return {};
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    // A lambda called on the spot, so that a return ends the reading at the first misfit and keeps
    // the values read so far.
    [&] {
        if (!s.take(QLatin1Char('-')))
            return;
        const std::optional<int> m = s.integer();
        if (!m)
            return;
        month = *m;
        if (!s.take(QLatin1Char('-')))
            return;
        const std::optional<int> d = s.integer();
        if (!d)
            return;
        day = *d;
        const qsizetype beforeSeparator = s.position();
        bool separated = false;
        while (s.take(QLatin1Char('T')) || s.take(QLatin1Char(' ')))
            separated = true;
        if (!separated)
            return;
        const std::optional<int> h = s.integer();
        if (!h) {
            // No hour followed, so the separators are given back and the rest begins right after
            // the day.
            s.setPosition(beforeSeparator);
            return;
        }
        hour = *h;
        if (!s.take(QLatin1Char(':')))
            return;
        const std::optional<int> mi = s.integer();
        if (!mi)
            return;
        minute = *mi;
        if (!s.take(QLatin1Char(':')))
            return;
        const std::optional<int> sec = s.integer();
        if (!sec)
            return;
        second = *sec;
        if (s.take(QLatin1Char('.')) || s.take(QLatin1Char(',')))
            s.integer();
    }();
    const QDate date(*year, month, day);
    const QTime time(hour, minute, second);
    // Ranges are checked only here: month 13 or second 60 makes the whole result invalid instead
    // of being carried over.
    if (!date.isValid() || !time.isValid())
        return {};
    const int offset = zoneOffset(s.rest());
    QDateTime utc(date, time, Qt::UTC);
    // East is ahead of UTC, hence the minus: 10:20:30 at "+02:00" becomes 08:20:30 UTC.
    return utc.addSecs(-offset);
}

QString writeISO8601(const QDateTime& date, const std::optional<QTimeZone>& zone)
{
    if (!date.isValid())
        return QString();
    const QDateTime local = zone && zone->isValid() ? date.toTimeZone(*zone) : date.toUTC();
    // Taken from the converted date, not from the zone, so daylight saving at that moment counts.
    const int offset = local.offsetFromUtc();
    QString out = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (offset == 0)
        return out + QLatin1Char('Z');
    // The sign is written separately, so the division works on the absolute value: -9000 seconds
    // are 150 minutes and give "-02:30".
    const int minutes = std::abs(offset) / 60;
    out += offset > 0 ? QLatin1Char('+') : QLatin1Char('-');
    out += QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return out;
}

} // namespace qv::rest
