#include "MVXMLValues.h"

#include <MVKit/MVLog.h>

#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <limits>

namespace mvxml {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

QByteArrayView trimmed(QByteArrayView t)
{
    qsizetype b = 0, e = t.size();
    while (b < e && isSpace(t[b]))
        ++b;
    while (e > b && isSpace(t[e - 1]))
        --e;
    return t.sliced(b, e - b);
}

// Reads exactly n digits at p.
bool digits(QByteArrayView t, qsizetype& p, int n, int* out)
{
    int v = 0;
    for (int i = 0; i < n; ++i, ++p) {
        if (p >= t.size() || t[p] < '0' || t[p] > '9')
            return false;
        v = v * 10 + (t[p] - '0');
    }
    *out = v;
    return true;
}

bool expect(QByteArrayView t, qsizetype& p, char c)
{
    if (p < t.size() && t[p] == c) {
        ++p;
        return true;
    }
    return false;
}

// A decimal number written plainly ("-12", "99.60"): read exactly without
// the general parser, which most numbers of an answer need not go through.
// False when the text is longer or in another form.
bool plainDecimal(const char* b, const char* e, double* out, const char** end)
{
    const char* p = b;
    const bool negative = p < e && *p == '-';
    if (negative)
        ++p;
    std::uint64_t mantissa = 0;
    int digitCount = 0, fractionDigits = 0;
    for (; p < e && *p >= '0' && *p <= '9'; ++p, ++digitCount)
        mantissa = mantissa * 10 + std::uint64_t(*p - '0');
    if (p < e && *p == '.') {
        ++p;
        for (; p < e && *p >= '0' && *p <= '9'; ++p, ++digitCount, ++fractionDigits)
            mantissa = mantissa * 10 + std::uint64_t(*p - '0');
    }
    // Exponents and very long numbers go to the general parser. Below 2^53
    // with a power of ten below 10^23 both operands are exact, so the one
    // division rounds as the general parser does.
    if (digitCount == 0 || digitCount > 15 || (p < e && (*p == 'e' || *p == 'E')))
        return false;
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double v = double(mantissa) / kPowers[fractionDigits];
    *out = negative ? -v : v;
    *end = p;
    return true;
}

bool looksLikeDuration(QByteArrayView t)
{
    qsizetype p = 0;
    while (p < t.size() && isSpace(t[p]))
        ++p;
    if (p < t.size() && t[p] == '-')
        ++p;
    return p < t.size() && t[p] == 'P';
}

} // namespace

namespace {

// The date of valid fields, in UTC.
DateResult civilDate(int y, int mo, int d, int h, int mi, int s, int msec, int offsetSeconds, QDateTime* out)
{
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leapYear = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > monthDays[mo - 1] + (mo == 2 && leapYear ? 1 : 0))
        return DateResult::Unrepresentable;
    // Days from the civil date (proleptic Gregorian), without building QDate/QTime.
    const int yy = mo <= 2 ? y - 1 : y;
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const qint64 days = qint64(era) * 146097 + doe - 719468;
    const qint64 secs = days * 86400 + h * 3600 + mi * 60 + s - offsetSeconds;
    *out = QDateTime::fromMSecsSinceEpoch(secs * 1000 + msec, Qt::UTC);
    return out->isValid() ? DateResult::Ok : DateResult::Unrepresentable;
}

// The form eBay writes, "2026-12-11T18:00:00.000Z" (fraction and "Z"
// optional), read at fixed places. False for any other form.
bool answerDate(QByteArrayView t, DateResult* result, QDateTime* out)
{
    const qsizetype n = t.size();
    const char* c = t.data();
    if (n < 19 || c[4] != '-' || c[7] != '-' || (c[10] != 'T' && c[10] != ' ') || c[13] != ':' || c[16] != ':')
        return false;
    static constexpr int kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    for (int i : kDigits)
        if (c[i] < '0' || c[i] > '9')
            return false;
    auto two = [c](int i) { return (c[i] - '0') * 10 + (c[i + 1] - '0'); };
    const int y = two(0) * 100 + two(2), mo = two(5), d = two(8), h = two(11), mi = two(14), s = two(17);
    qsizetype p = 19;
    int msec = 0;
    if (p < n && c[p] == '.') {
        int scale = 100;
        for (++p; p < n && c[p] >= '0' && c[p] <= '9'; ++p) {
            msec += (c[p] - '0') * scale;
            scale /= 10;
        }
    }
    if (p < n && c[p] == 'Z')
        ++p;
    if (p != n)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        *result = DateResult::Unreadable;
    else if (y == 0)
        *result = DateResult::Unrepresentable;
    else
        *result = civilDate(y, mo, d, h, mi, s, msec, 0, out);
    return true;
}

} // namespace

DateResult parseDate(QByteArrayView text, QDateTime* out)
{
    DateResult quick;
    if (answerDate(text, &quick, out))
        return quick;
    const QByteArrayView t = trimmed(text);
    qsizetype p = 0;
    int y, mo, d, h, mi, s;
    bool negativeYear = expect(t, p, '-');
    // Years of four or more digits, as strptime's %Y takes them.
    qsizetype start = p;
    y = 0;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9' && p - start < 9)
        y = y * 10 + (t[p++] - '0');
    if (p - start < 1 || !expect(t, p, '-') || !digits(t, p, 2, &mo) || !expect(t, p, '-') || !digits(t, p, 2, &d))
        return DateResult::Unreadable;
    if (!(expect(t, p, 'T') || expect(t, p, ' ')))
        return DateResult::Unreadable;
    if (!digits(t, p, 2, &h) || !expect(t, p, ':') || !digits(t, p, 2, &mi) || !expect(t, p, ':') || !digits(t, p, 2, &s))
        return DateResult::Unreadable;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return DateResult::Unreadable;
    int msec = 0;
    if (expect(t, p, '.') || expect(t, p, ',')) {
        int scale = 100;
        while (p < t.size() && t[p] >= '0' && t[p] <= '9') {
            msec += (t[p++] - '0') * scale;
            scale /= 10;
        }
    }
    int offsetSeconds = 0;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
        const int sign = t[p++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!digits(t, p, 2, &oh))
            return DateResult::Unreadable;
        if (expect(t, p, ':')) {
            if (!digits(t, p, 2, &om))
                return DateResult::Unreadable;
        } else if (p < t.size() && t[p] >= '0' && t[p] <= '9') {
            if (!digits(t, p, 2, &om))
                return DateResult::Unreadable;
        }
        if (oh > 23 || om > 59)
            return DateResult::Unreadable;
        offsetSeconds = sign * (oh * 3600 + om * 60);
    }
    // Anything else after the time (a "Z" included) is passed over.
    if (negativeYear || y == 0)
        return DateResult::Unrepresentable;
    return civilDate(y, mo, d, h, mi, s, msec, offsetSeconds, out);
}

std::optional<double> parseDuration(QByteArrayView text)
{
    const QByteArrayView t = trimmed(text);
    qsizetype p = 0;
    const bool negative = expect(t, p, '-');
    if (!expect(t, p, 'P'))
        return std::nullopt;
    double total = 0;
    bool inTime = false, any = false, timeAny = false;
    // Designators in their required order, date part then time part.
    const char* order = "YMWD";
    const char* timeOrder = "HMS";
    qsizetype orderPos = 0, timeOrderPos = 0;
    while (p < t.size()) {
        if (t[p] == 'T') {
            if (inTime)
                return std::nullopt;
            inTime = true;
            ++p;
            continue;
        }
        const char* begin = t.data() + p;
        const char* end = t.data() + t.size();
        double value = 0;
        const char* stop = begin;
        if (begin < end && *begin == '-')
            return std::nullopt;
        if (!plainDecimal(begin, end, &value, &stop)) {
            auto res = std::from_chars(begin, end, value, std::chars_format::fixed);
            if (res.ec != std::errc() || value < 0)
                return std::nullopt;
            stop = res.ptr;
        }
        if (stop == end)
            return std::nullopt;
        p += stop - begin;
        const char unit = t[p++];
        double factor = 0;
        if (!inTime) {
            while (order[orderPos] && order[orderPos] != unit)
                ++orderPos;
            if (!order[orderPos])
                return std::nullopt;
            ++orderPos;
            factor = unit == 'Y' ? 365 * 86400.0 : unit == 'M' ? 30 * 86400.0 : unit == 'W' ? 7 * 86400.0 : 86400.0;
        } else {
            while (timeOrder[timeOrderPos] && timeOrder[timeOrderPos] != unit)
                ++timeOrderPos;
            if (!timeOrder[timeOrderPos])
                return std::nullopt;
            ++timeOrderPos;
            factor = unit == 'H' ? 3600.0 : unit == 'M' ? 60.0 : 1.0;
            timeAny = true;
        }
        total += value * factor;
        any = true;
    }
    if (!any || (inTime && !timeAny))
        return std::nullopt;
    return negative ? -total : total;
}

std::optional<bool> parseBool(QByteArrayView text)
{
    const QByteArrayView t = trimmed(text);
    auto is = [&t](QByteArrayView word) { return t.compare(word, Qt::CaseInsensitive) == 0; };
    switch (t.size()) {
    case 1:
        if (t[0] == '0')
            return false;
        if (t[0] == '1')
            return true;
        break;
    case 2:
        if (is("no"))
            return false;
        break;
    case 3:
        if (is("yes"))
            return true;
        break;
    case 4:
        if (is("true"))
            return true;
        break;
    case 5:
        if (is("false"))
            return false;
        break;
    default:
        break;
    }
    return std::nullopt;
}

QVariant leadingNumber(QByteArrayView text, MVScalar view)
{
    QByteArrayView t = trimmed(text);
    const char* b = t.data();
    const char* e = b + t.size();
    switch (view) {
    case MVScalar::Float:
    case MVScalar::Double: {
        double d = 0;
        const char* s = b;
        if (s < e && *s == '+')
            ++s;
        const char* stop = nullptr;
        if (plainDecimal(s, e, &d, &stop))
            return view == MVScalar::Float ? QVariant(float(d)) : QVariant(d);
        auto r = std::from_chars(s, e, d, std::chars_format::general);
        if (r.ec != std::errc() || !std::isfinite(d))
            d = r.ec == std::errc::result_out_of_range ? 0 : (std::isfinite(d) ? d : 0);
        if (view == MVScalar::Float)
            return QVariant(float(d));
        return QVariant(d);
    }
    case MVScalar::UInt64: {
        quint64 u = 0;
        const char* s = b;
        if (s < e && *s == '+')
            ++s;
        auto r = std::from_chars(s, e, u);
        if (r.ec == std::errc::result_out_of_range)
            u = std::numeric_limits<quint64>::max();
        else if (r.ec != std::errc())
            u = 0;
        return QVariant::fromValue(u);
    }
    case MVScalar::Bool: {
        if (auto v = parseBool(t))
            return QVariant(*v);
        qint64 i = 0;
        std::from_chars(b, e, i);
        return QVariant(i != 0);
    }
    case MVScalar::Int64:
    case MVScalar::None:
    default: {
        qint64 i = 0;
        const char* s = b;
        if (s < e && *s == '+')
            ++s;
        // Up to 18 digits cannot overflow.
        {
            const char* p = s;
            const bool negative = p < e && *p == '-';
            if (negative)
                ++p;
            const char* digitsBegin = p;
            std::int64_t v = 0;
            while (p < e && *p >= '0' && *p <= '9' && p - digitsBegin < 18)
                v = v * 10 + (*p++ - '0');
            if (p > digitsBegin && (p == e || *p < '0' || *p > '9'))
                return QVariant(qlonglong(negative ? -v : v));
        }
        auto r = std::from_chars(s, e, i);
        if (r.ec == std::errc::result_out_of_range)
            i = (s < e && *s == '-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        else if (r.ec != std::errc())
            i = 0;
        return QVariant::fromValue(i);
    }
    }
}

QVariant numberForView(const QVariant& v, MVScalar view)
{
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::QString)
        return leadingNumber(v.toString().toUtf8(), view);
    if (v.typeId() == QMetaType::QByteArray)
        return leadingNumber(v.toByteArray(), view);
    switch (view) {
    case MVScalar::Bool:
        return QVariant(MVGeneratedObject::boolValue(v));
    case MVScalar::Float:
        return QVariant(MVGeneratedObject::floatValue(v));
    case MVScalar::Double:
        return QVariant(MVGeneratedObject::doubleValue(v));
    case MVScalar::UInt64:
        return QVariant::fromValue(MVGeneratedObject::uint64Value(v));
    default:
        return QVariant::fromValue(MVGeneratedObject::int64Value(v));
    }
}

QVariant convertText(QByteArrayView text, const MVFieldRow& row, bool forListItem)
{
    const MVDeclaredField& f = *row.field;
    MVFieldKind kind = f.kind;
    if (forListItem) {
        // List items are text unless they are numbers; a duration-shaped number becomes seconds.
        if (f.itemKind == MVFieldKind::Number) {
            if (auto d = parseDuration(text))
                return QVariant(*d);
        }
        return QString::fromUtf8(text);
    }
    switch (kind) {
    case MVFieldKind::Date: {
        QDateTime dt;
        switch (parseDate(text, &dt)) {
        case DateResult::Ok:
            return dt;
        case DateResult::Unreadable:
            MVLog("Error parsing date %@", QString::fromUtf8(text));
            return {};
        case DateResult::Unrepresentable:
            MVLog("Error creating date from %@", QString::fromUtf8(text));
            return {};
        }
        return {};
    }
    case MVFieldKind::Number:
        if (row.isBool) {
            if (auto b = parseBool(text))
                return QVariant(*b);
            MVLog("Could not parse XML bool value %@", QString::fromUtf8(text));
            return {};
        }
        if (looksLikeDuration(text)) {
            if (auto d = parseDuration(text))
                return QVariant(*d);
        }
        return leadingNumber(text, f.scalar);
    default:
        return QString::fromUtf8(text);
    }
}

QVariant numberValue(QByteArrayView text, const MVFieldRow& row)
{
    const MVDeclaredField& f = *row.field;
    // Plain digits, as most numbers of an answer are, and the two Boolean words.
    const char* b = text.data();
    const char* e = b + text.size();
    if (!row.isBool && b < e && *b >= '0' && *b <= '9' && e - b <= 15) {
        if (f.scalar == MVScalar::Int64) {
            qint64 v = 0;
            const char* p = b;
            while (p < e && *p >= '0' && *p <= '9')
                v = v * 10 + (*p++ - '0');
            if (p == e)
                return QVariant(qlonglong(v));
        } else if (f.scalar == MVScalar::Double || f.scalar == MVScalar::Float) {
            double d = 0;
            const char* stop = nullptr;
            if (plainDecimal(b, e, &d, &stop) && stop == e)
                return f.scalar == MVScalar::Float ? QVariant(float(d)) : QVariant(d);
        }
    } else if (row.isBool && (text == "true" || text == "false")) {
        return QVariant(text.size() == 4);
    }
    return convertText(text, row, false);
}

std::optional<QByteArray> parseBase64(QByteArrayView text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            compact.append(c);
    if (compact.isEmpty())
        return QByteArray(""); // present but empty
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

QString numberText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float: {
        char buf[64];
        std::to_chars_result r;
        if (v.typeId() == QMetaType::Float)
            r = std::to_chars(buf, buf + sizeof buf, v.toFloat());
        else
            r = std::to_chars(buf, buf + sizeof buf, v.toDouble());
        return QString::fromLatin1(buf, r.ptr - buf);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
        return QString::number(v.toULongLong());
    case QMetaType::QString:
        return v.toString();
    default:
        return QString::number(v.toLongLong());
    }
}

QString dateText(const QDateTime& date)
{
    const QDateTime u = date.toUTC();
    const QDate d = u.date();
    const QTime t = u.time();
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                                t.minute(), t.second());
    return QString::fromLatin1(buf, n);
}

void appendEscaped(QString& out, const QString& text, bool attribute)
{
    const QChar* b = text.constData();
    const QChar* e = b + text.size();
    const QChar* run = b;
    for (const QChar* p = b; p < e; ++p) {
        const char16_t c = p->unicode();
        const char* rep = nullptr;
        switch (c) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '\r': rep = "&#13;"; break;
        case '"': rep = attribute ? "&quot;" : nullptr; break;
        case '\'': rep = attribute ? "&apos;" : nullptr; break;
        case '\n': rep = attribute ? "&#10;" : nullptr; break;
        case '\t': rep = attribute ? "&#9;" : nullptr; break;
        default: break;
        }
        if (rep) {
            out.append(run, p - run);
            out.append(QLatin1String(rep));
            run = p + 1;
        }
    }
    out.append(run, e - run);
}

void appendElementText(QString& out, const QString& text)
{
    static const QString open = QStringLiteral("<![CDATA[");
    static const QString close = QStringLiteral("]]>");
    if (!text.startsWith(open) || !text.endsWith(close)) {
        appendEscaped(out, text, false);
        return;
    }
    // Check first that every section is closed, so a half-made value is escaped whole.
    qsizetype p = 0;
    std::vector<std::pair<qsizetype, qsizetype>> sections; // [start, end) including markers
    while (p < text.size()) {
        const qsizetype s = text.indexOf(open, p);
        if (s < 0)
            break;
        const qsizetype c = text.indexOf(close, s + open.size());
        if (c < 0) {
            appendEscaped(out, text, false);
            return;
        }
        sections.emplace_back(s, c + close.size());
        p = c + close.size();
    }
    if (sections.empty() || sections.back().second != text.size()) {
        appendEscaped(out, text, false);
        return;
    }
    qsizetype last = 0;
    for (auto [s, e] : sections) {
        appendEscaped(out, text.mid(last, s - last), false);
        out.append(QStringView(text).sliced(s, e - s));
        last = e;
    }
}

} // namespace mvxml
