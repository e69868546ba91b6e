/*
 * Turns the text of XML elements and attributes into Qt values, and values back into text for the
 * writer. Reading goes in two stages: a strict reader takes the common form of a number, date or
 * duration, and any other text falls through to a slower, more tolerant reader, so a text that
 * both accept must give the same value in both. numberValue leads through otherNumber to
 * convertText, which picks the parser by field kind; parseDate tries answerDate, then generalDate.
 * Failures come back as an empty optional, a DateResult or an invalid QVariant. The functions
 * share nothing but constant tables and one constant date, so they can be called in any order.
 */
#include "MVXMLValues.h"

#include <MVKit/MVLog.h>

#include <QTimeZone>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

namespace mvxml {

// The direct constructors give the metatypes fromValue gives.
static_assert(std::is_same_v<quint64, qulonglong> && std::is_same_v<qint64, qlonglong>);

namespace {

// These four are the characters XML itself counts as white space; other blanks, such as a form
// feed, stay part of the text.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The result points into the caller's bytes and is good only as long as they are. A text of blanks
// gives an empty view, because the first loop has already brought b up to e.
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
    // On failure p stays wherever reading stopped and out is not written, so a caller has to give
    // up rather than try another form from p. The callers ask for two digits, far from overflowing
    // v.
    int v = 0;
    for (int i = 0; i < n; ++i, ++p) {
        if (p >= t.size() || t[p] < '0' || t[p] > '9')
            return false;
        v = v * 10 + (t[p] - '0');
    }
    *out = v;
    return true;
}

// A mismatch leaves p where it was, which is what lets callers try alternatives in a chain, such
// as 'T' or else a blank.
bool expect(QByteArrayView t, qsizetype& p, char c)
{
    if (p < t.size() && t[p] == c) {
        ++p;
        return true;
    }
    return false;
}

bool isDigit(char c)
{
    // A character below '0' gives a negative difference that becomes a huge unsigned value, so one
    // comparison checks both ends of the range.
    return unsigned(c - '0') < 10;
}

// Indexed by the number of digits after the point. 10^22 is the largest power of ten a double
// holds exactly, so the table must not be continued with larger ones.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A decimal number written plainly ("-12", "99.60"): read exactly without
// the general parser, which most numbers of an answer need not go through.
// False when the text is longer or in another form.
bool plainDecimal(const char* b, const char* e, double* out, const char** end)
{
    const char* p = b;
    const bool negative = p < e && *p == '-';
    if (negative)
        ++p;
    // A very long run of digits may wrap this unsigned value; that does no harm, since the digit
    // count below then rejects the result.
    std::uint64_t mantissa = 0;
    int digitCount = 0, fractionDigits = 0;
    for (; p < e && isDigit(*p); ++p, ++digitCount)
        mantissa = mantissa * 10 + std::uint64_t(*p - '0');
    if (p < e && *p == '.') {
        ++p;
        for (; p < e && isDigit(*p); ++p, ++digitCount, ++fractionDigits)
            mantissa = mantissa * 10 + std::uint64_t(*p - '0');
    }
    // Exponents and very long numbers go to the general parser. Below 2^53
    // with a power of ten below 10^23 both operands are exact, so the one
    // division rounds as the general parser does.
    if (digitCount == 0 || digitCount > 15 || (p < e && (*p == 'e' || *p == 'E')))
        return false;
    // For "99.60" the mantissa is 9960 with two fraction digits, so this is 9960 / 100. The end
    // handed back is the first character not read: "12 items" succeeds with 12, and the caller
    // decides whether a rest is allowed.
    const double v = double(mantissa) / kPowersOfTen[fractionDigits];
    *out = negative ? -v : v;
    *end = p;
    return true;
}

bool looksLikeDuration(QByteArrayView t)
{
    // Only the start is examined, so "Pxyz" passes too; parseDuration still has to accept the
    // text.
    qsizetype p = 0;
    while (p < t.size() && isSpace(t[p]))
        ++p;
    if (p < t.size() && t[p] == '-')
        ++p;
    return p < t.size() && t[p] == 'P';
}

// "[-]P[nY][nM][nW][nD][T[nH][nM][nS]]" with whole numbers of up to 15 digits
// and nothing around it, summed as parseDuration sums it. False for every
// other text (fractions, blanks, bad order), which parseDuration then reads.
bool plainDuration(const char* p, const char* e, double* out)
{
    const bool negative = p < e && *p == '-';
    if (negative)
        ++p;
    if (p == e || *p != 'P')
        return false;
    ++p;
    // Worked example: "P1DT2H" adds 1 * 86400, then 2 * 3600, giving 93600 seconds.
    double total = 0;
    bool inTime = false;
    // The rank of the first designator still allowed: Y M W D are 0-3, the
    // time part's H M S 4-6.
    int next = 0;
    while (p < e) {
        if (*p == 'T') {
            if (inTime)
                return false;
            inTime = true;
            // Entering the time part moves next up to 4, so if it is still 4 at the end, no time
            // designator followed the "T".
            next = 4;
            ++p;
            continue;
        }
        const char* digitsBegin = p;
        std::uint64_t value = 0;
        for (; p < e && isDigit(*p); ++p)
            value = value * 10 + std::uint64_t(*p - '0');
        // With no digits the unsigned subtraction wraps to a huge number, so this one test rejects
        // both an absent number and one of more than 15 digits. The second test rejects a number
        // with no designator after it.
        if (std::size_t(p - digitsBegin) - 1 > 14 || p == e)
            return false;
        int rank;
        double factor;
        // Setting a bit above the character's range in the time part keeps the two meanings of 'M'
        // apart: months before the "T", minutes after it.
        switch (inTime ? *p | 0x100 : *p) {
        case 'Y': rank = 0, factor = 365 * 86400.0; break;
        case 'M': rank = 1, factor = 30 * 86400.0; break;
        case 'W': rank = 2, factor = 7 * 86400.0; break;
        case 'D': rank = 3, factor = 86400.0; break;
        case 'H' | 0x100: rank = 4, factor = 3600.0; break;
        case 'M' | 0x100: rank = 5, factor = 60.0; break;
        case 'S' | 0x100: rank = 6, factor = 1.0; break;
        default: return false;
        }
        ++p;
        // Refuses a repeated or misplaced designator: in "P1D1Y" the 'D' sets next to 4, and 'Y'
        // has rank 0.
        if (rank < next)
            return false;
        next = rank + 1;
        total += double(value) * factor;
    }
    // Nothing at all, or a "T" with no time after it.
    if (next == 0 || (inTime && next == 4))
        return false;
    *out = negative ? -total : total;
    return true;
}

// "[-]digits", whole and short enough not to overflow.
inline bool plainInteger(const char* p, const char* e, std::int64_t* out)
{
    // The first character is read unchecked, so the text must not be empty, and it must be short
    // enough for v; numberValue ensures both by passing 1 to 15 characters.
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // A lone "-" stops here, which also guarantees the loop below a character to read.
    if (p == e)
        return false;
    std::int64_t v = 0;
    do {
        const unsigned d = unsigned(*p - '0');
        if (d > 9)
            return false;
        v = v * 10 + d;
    } while (++p < e);
    *out = negative ? -v : v;
    return true;
}

// A whole text of at most 15 characters that plainDecimal reads to its end,
// read to the same value.
inline bool wholeDecimal(const char* b, const char* e, double* out)
{
    // Needs a text that is not empty. The sign counts as 0 or 1 and so also serves as the number
    // of characters to skip.
    const bool negative = *b == '-';
    const char* p = b + negative;
    const char* point = nullptr;
    std::uint64_t mantissa = 0;
    for (; p < e; ++p) {
        const unsigned d = unsigned(*p - '0');
        if (d < 10)
            mantissa = mantissa * 10 + d;
        else if (*p == '.' && !point)
            point = p;
        else
            return false;
    }
    // In "12.50" the point is at index 2 of 5, leaving 2 fraction digits, and 1250 / 100 gives
    // 12.5. At most 15 characters keep the mantissa below 2^53, so the division is the only
    // rounding.
    const qsizetype fractionDigits = point ? e - point - 1 : 0;
    // What remains of the length without sign and point is the number of digits; none means "-",
    // "." or "-.", which are no numbers.
    if (e - b - negative - (point ? 1 : 0) == 0)
        return false;
    const double v = double(mantissa) / kPowersOfTen[fractionDigits];
    *out = negative ? -v : v;
    return true;
}

} // namespace

namespace {

// A UTC date at msecs, as QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC) makes
// it, from a copy of one made once: setting the time of a UTC date is cheaper
// than making one.
DateResult utcDate(qint64 msecs, QDateTime* out)
{
    // Initialised once, even when several threads arrive together, and only copied from
    // afterwards. The copy brings the UTC setting with it, so just the instant has to be changed.
    static const QDateTime utc = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    *out = utc;
    out->setMSecsSinceEpoch(msecs);
    return out->isValid() ? DateResult::Ok : DateResult::Unrepresentable;
}

// The date of valid fields, in UTC.
DateResult civilDate(int y, int mo, int d, int h, int mi, int s, int msec, int offsetSeconds, QDateTime* out)
{
    // mo is used as an index right away, so callers must have checked that it is 1 to 12. The year
    // must be at least 1, because the divisions below count on yy not being negative.
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leapYear = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // A day such as 30 February was read correctly but does not exist, hence Unrepresentable and
    // not Unreadable.
    if (d > monthDays[mo - 1] + (mo == 2 && leapYear ? 1 : 0))
        return DateResult::Unrepresentable;
    // Days from the civil date (proleptic Gregorian), without building QDate/QTime.
    const int yy = mo <= 2 ? y - 1 : y;
    // Years are counted from March, which puts the leap day at the very end of a year; January and
    // February therefore belong to the year before. Each block of 400 years has 146097 days.
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    // The day within a year that begins on 1 March. For 1 January the month term is 10, and (153 *
    // 10 + 2) / 5 gives 306, the days from March through December.
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves day 0 to 1970-01-01. For that date era is 4 and doe is 135080, so 4 * 146097 +
    // 135080 - 719468 is 0.
    const qint64 days = qint64(era) * 146097 + doe - 719468;
    // Beyond what milliseconds since 1970 can count (years past about
    // 290 million): no date rather than a wrapped one.
    constexpr qint64 kMaxDays = std::numeric_limits<qint64>::max() / 86'400'000 - 1;
    if (days > kMaxDays)
        return DateResult::Unrepresentable;
    // The offset is subtracted because a zone ahead of UTC shows a later clock: 12:00 at +02:00 is
    // 10:00 UTC. A second of 60 simply runs on into the next minute.
    const qint64 secs = days * 86400 + h * 3600 + mi * 60 + s - offsetSeconds;
    return utcDate(secs * 1000 + msec, out);
}

// True when every byte of v is an ASCII digit.
bool eightDigits(std::uint64_t v)
{
    // The first half demands a high nibble of 3 in every byte. The second adds 6, which carries
    // into the high nibble when the low one is above 9: '9' (0x39) becomes 0x3F and still passes,
    // ':' (0x3A) becomes 0x40 and fails.
    return ((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) == 0x3333333333333333;
}

// The digits and separators of "yyyy-MM-ddTHH:mm:ss" at the start of c (19 bytes).
bool answerDateShape(const char* c)
{
    // The caller must have made sure of 19 readable bytes. In little-endian order the first
    // character is the lowest byte of the word, so character 4 sits in bits 32 to 39, and the
    // masks below are laid out that way.
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t lo, hi;
        std::memcpy(&lo, c, 8);
        std::memcpy(&hi, c + 8, 8);
        // '-' at 4 and 7; ':' at 13; the rest of the first 16 bytes digits.
        constexpr std::uint64_t kLoMarks = 0xFF0000FF00000000, kHiMarks = 0x0000FF0000FF0000;
        // Separators already checked are overwritten with '0', so that eightDigits can judge the
        // whole word at once.
        constexpr std::uint64_t kZeros = 0x3030303030303030;
        return (lo & kLoMarks) == 0x2D00002D00000000 && (hi & 0x0000FF0000000000) == 0x00003A0000000000 &&
               (c[10] == 'T' || c[10] == ' ') && c[16] == ':' && isDigit(c[17]) && isDigit(c[18]) &&
               eightDigits((lo & ~kLoMarks) | (kZeros & kLoMarks)) && eightDigits((hi & ~kHiMarks) | (kZeros & kHiMarks));
    } else {
        // The same test byte by byte, for machines where the masks above would select the wrong
        // characters.
        if (c[4] != '-' || c[7] != '-' || (c[10] != 'T' && c[10] != ' ') || c[13] != ':' || c[16] != ':')
            return false;
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
            if (!isDigit(c[i]))
                return false;
        return true;
    }
}

// The form eBay writes, "2026-12-11T18:00:00.000Z" (fraction and "Z"
// optional), read at fixed places. False for any other form.
bool answerDate(QByteArrayView t, DateResult* result, QDateTime* out)
{
    // True means that the form was recognised, not that the date is good: the verdict is in
    // result, and parseDate then looks no further. On false, result is not set and generalDate has
    // to read the text.
    const qsizetype n = t.size();
    const char* c = t.data();
    if (n < 19 || !answerDateShape(c))
        return false;
    // Checks nothing itself; it may be used only at places already known to hold two digits.
    auto two = [c](int i) { return unsigned(c[i] - '0') * 10 + unsigned(c[i + 1] - '0'); };
    const unsigned y = two(0) * 100 + two(2), mo = two(5), d = two(8), h = two(11), mi = two(14), s = two(17);
    qsizetype p = 19;
    unsigned msec = 0;
    if (p < n && c[p] == '.') {
        // Exactly three fraction digits are read in one go. Testing n - p == 4 first keeps the
        // look at the following character inside the text.
        if (n - p >= 4 && isDigit(c[p + 1]) && isDigit(c[p + 2]) && isDigit(c[p + 3]) && (n - p == 4 || !isDigit(c[p + 4]))) {
            msec = unsigned(c[p + 1] - '0') * 100 + two(int(p) + 2);
            p += 4;
        } else {
            // Other lengths are scaled digit by digit: ".5" gives 500. After three digits scale is
            // 0, so ".1239" gives 123, cut off and not rounded.
            unsigned scale = 100;
            for (++p; p < n && isDigit(c[p]); ++p) {
                msec += unsigned(c[p] - '0') * scale;
                scale /= 10;
            }
        }
    }
    if (p < n && c[p] == 'Z')
        ++p;
    // Something is left over, for instance "+02:00" or a blank, which only generalDate
    // understands.
    if (p != n)
        return false;
    // The values are unsigned, so a month or day of 0 wraps to a huge number and fails the same
    // comparison as one that is too large. A second of 60 is let through as a leap second.
    if (mo - 1 > 11 || d - 1 > 30 || h > 23 || mi > 59 || s > 60) {
        *result = DateResult::Unreadable;
        return true;
    }
    if (y == 0) {
        *result = DateResult::Unrepresentable;
        return true;
    }
    // Days before each month and the days since 0001-01-01 of the year: for
    // years 1 to 9999 the same count as civilDate's.
    static constexpr std::uint16_t kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    static constexpr std::uint8_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leapYear = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const bool pastFebruary = mo > 2;
    if (d > kMonthDays[mo - 1] + unsigned(mo == 2 && leapYear)) {
        *result = DateResult::Unrepresentable;
        return true;
    }
    // Whole years before this one. For 1970-01-01 the sum is 1969 * 365 + 492 - 19 + 4, which is
    // 719162, the very number subtracted below, so the day count is 0.
    const unsigned y1 = y - 1;
    const unsigned dayOfEra =
        y1 * 365 + y1 / 4 - y1 / 100 + y1 / 400 + kDaysBefore[mo - 1] + unsigned(pastFebruary && leapYear) + d - 1;
    // The day count is made signed before the subtraction; unsigned, every date before 1970 would
    // wrap.
    const qint64 secs = (qint64(dayOfEra) - 719162) * 86400 + h * 3600 + mi * 60 + s;
    *result = utcDate(secs * 1000 + msec, out);
    return true;
}

} // namespace

namespace {

// Every form of date but eBay's own.
[[gnu::noinline]] DateResult generalDate(QByteArrayView text, QDateTime* out)
{
    const QByteArrayView t = trimmed(text);
    qsizetype p = 0;
    int y, mo, d, h, mi, s;
    // Only noted for now, so that a malformed text is still reported as Unreadable and just a
    // well-formed negative year as Unrepresentable.
    bool negativeYear = expect(t, p, '-');
    // Years of four or more digits, as strptime's %Y takes them.
    qsizetype start = p;
    y = 0;
    // Nine digits at most keep y within an int; a tenth is then met where '-' is required, which
    // makes the text Unreadable. A single digit is enough.
    while (p < t.size() && t[p] >= '0' && t[p] <= '9' && p - start < 9)
        y = y * 10 + (t[p++] - '0');
    if (p - start < 1 || !expect(t, p, '-') || !digits(t, p, 2, &mo) || !expect(t, p, '-') || !digits(t, p, 2, &d))
        return DateResult::Unreadable;
    if (!(expect(t, p, 'T') || expect(t, p, ' ')))
        return DateResult::Unreadable;
    if (!digits(t, p, 2, &h) || !expect(t, p, ':') || !digits(t, p, 2, &mi) || !expect(t, p, ':') || !digits(t, p, 2, &s))
        return DateResult::Unreadable;
    // Has to come before civilDate, which indexes its month table without checking.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return DateResult::Unreadable;
    int msec = 0;
    if (expect(t, p, '.') || expect(t, p, ',')) {
        int scale = 100;
        // Digits beyond the third are read past but add nothing, as scale has reached 0.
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
        // Minutes may follow with a colon, without one, or not at all: "+05:30" and "+0530" both
        // give 19800 seconds, "+05" gives 18000. A colon with no two digits after it is an error.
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

} // namespace

DateResult parseDate(QByteArrayView text, QDateTime* out)
{
    // answerDate does not trim, so even its own form with blanks around it goes to generalDate.
    // Use out only when the result is Ok.
    DateResult quick;
    if (answerDate(text, &quick, out))
        return quick;
    return generalDate(text, out);
}

std::optional<double> parseDuration(QByteArrayView text)
{
    // What the second reader adds is blanks around the text, fractions on any unit ("PT1.5M" is 90
    // seconds) and numbers of more than 15 digits.
    double quick;
    if (plainDuration(text.data(), text.data() + text.size(), &quick))
        return quick;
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
        // Both number readers below would take a minus sign, but only the one in front of the 'P'
        // is allowed.
        if (begin < end && *begin == '-')
            return std::nullopt;
        if (!plainDecimal(begin, end, &value, &stop)) {
            auto res = std::from_chars(begin, end, value, std::chars_format::fixed);
            if (res.ec != std::errc() || value < 0)
                return std::nullopt;
            stop = res.ptr;
        }
        // A number must have a designator after it; this check also keeps the read of t[p] below
        // inside the text.
        if (stop == end)
            return std::nullopt;
        p += stop - begin;
        const char unit = t[p++];
        double factor = 0;
        if (!inTime) {
            // The position only moves forward, so a designator that is repeated or out of order
            // runs to the end of the string and fails. The time part below works the same way with
            // its own position.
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
    // Rejects "P" alone and a "T" with nothing after it, such as "P1DT".
    if (!any || (inTime && !timeAny))
        return std::nullopt;
    return negative ? -total : total;
}

std::optional<bool> parseBool(QByteArrayView text)
{
    const QByteArrayView t = trimmed(text);
    auto is = [&t](QByteArrayView word) { return t.compare(word, Qt::CaseInsensitive) == 0; };
    // Sorting by length first leaves at most one word to compare. Any other text, an empty one
    // included, gives no value, which callers must keep apart from false.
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
    // The result has the view's type even when there is nothing to read: "12 items" gives 12 and
    // "abc" gives 0.
    QByteArrayView t = trimmed(text);
    const char* b = t.data();
    const char* e = b + t.size();
    switch (view) {
    case MVScalar::Float:
    case MVScalar::Double: {
        double d = 0;
        const char* s = b;
        // from_chars does not accept a leading plus, so it is skipped here and in the integer
        // cases.
        if (s < e && *s == '+')
            ++s;
        const char* stop = nullptr;
        if (plainDecimal(s, e, &d, &stop))
            return view == MVScalar::Float ? QVariant(float(d)) : QVariant(d);
        auto r = std::from_chars(s, e, d, std::chars_format::general);
        // Numbers outside the range of a double, such as "1e999", and texts like "inf" or "nan"
        // become 0.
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
        // Too large a number is held at the maximum. A negative one is no valid unsigned text for
        // from_chars, so it becomes 0.
        if (r.ec == std::errc::result_out_of_range)
            u = std::numeric_limits<quint64>::max();
        else if (r.ec != std::errc())
            u = 0;
        return QVariant(qulonglong(u));
    }
    case MVScalar::Bool: {
        // Any whole number other than 0 also counts as true, so "2" is true, while a text without
        // a number is false.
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
            // Accepted only if the number really ended; when a nineteenth digit follows,
            // from_chars reads it all again with overflow checks. A point ends the number too, so
            // "12.7" gives 12.
            if (p > digitsBegin && (p == e || *p < '0' || *p > '9'))
                return QVariant(qlonglong(negative ? -v : v));
        }
        auto r = std::from_chars(s, e, i);
        // Overflow is held at the limit on the side of the sign.
        if (r.ec == std::errc::result_out_of_range)
            i = (s < e && *s == '-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        else if (r.ec != std::errc())
            i = 0;
        return QVariant(qlonglong(i));
    }
    }
}

QVariant numberForView(const QVariant& v, MVScalar view)
{
    // No value stays no value: an invalid QVariant comes back, not a 0.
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
            // Only a duration changes type here: "PT5M" becomes 300.0, whereas "12" has no 'P' and
            // stays a string.
            if (auto d = parseDuration(text))
                return QVariant(*d);
        }
        return QString::fromUtf8(text);
    }
    switch (kind) {
    case MVFieldKind::Date: {
        QDateTime dt;
        // Either failure gives an invalid QVariant; the two differ only in what is logged.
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
        // Must come before the number readers: they would turn an unknown word into a value, while
        // here it is logged and gives none.
        if (row.isBool) {
            if (auto b = parseBool(text))
                return QVariant(*b);
            MVLog("Could not parse XML bool value %@", QString::fromUtf8(text));
            return {};
        }
        // A duration is stored as a double of seconds whatever the field's scalar. If the text
        // only looked like one, it is read as an ordinary number after all.
        if (looksLikeDuration(text)) {
            if (auto d = parseDuration(text))
                return QVariant(*d);
        }
        return leadingNumber(text, f.scalar);
    default:
        return QString::fromUtf8(text);
    }
}

namespace {

// Durations and every other text of a number field.
[[gnu::noinline]] QVariant otherNumber(QByteArrayView text, const MVFieldRow& row)
{
    double seconds;
    const char* b = text.data();
    // The empty test guards the look at the first character. A leading '-' may belong to a plain
    // number as well; plainDuration then refuses it and convertText takes over.
    if (!row.isBool && !text.isEmpty() && (*b == 'P' || *b == '-') && plainDuration(b, b + text.size(), &seconds))
        return QVariant(seconds);
    return convertText(text, row, false);
}

} // namespace

QVariant numberValue(QByteArrayView text, const MVFieldRow& row)
{
    // The forms most numbers of an answer take, read here without calls; each
    // gives what convertText gives for it, which reads every other text.
    const char* b = text.data();
    const qsizetype n = text.size();
    // plainInteger and wholeDecimal rely on both limits: they read the first character unchecked
    // and do not test for overflow.
    if (n > 0 && n <= 15) {
        const char* e = b + n;
        // Only the exact lower-case words and single digits are taken here; "TRUE", "yes" or
        // blanks around a word are left to parseBool.
        if (row.isBool) {
            if (n == 4 && std::memcmp(b, "true", 4) == 0)
                return QVariant(true);
            if (n == 5 && std::memcmp(b, "false", 5) == 0)
                return QVariant(false);
            if (n == 1 && (*b == '0' || *b == '1'))
                return QVariant(*b == '1');
        } else {
            switch (row.field->scalar) {
            case MVScalar::Int64:
            case MVScalar::None: {
                std::int64_t v;
                // A text such as "12.5" is refused here and goes on to leadingNumber, which gives
                // 12.
                if (plainInteger(b, e, &v))
                    return QVariant(qlonglong(v));
                break;
            }
            case MVScalar::UInt64: {
                std::int64_t v;
                // Negative texts are kept out because leadingNumber gives 0 for them, not a
                // wrapped value.
                if (*b != '-' && plainInteger(b, e, &v))
                    return QVariant(qulonglong(v));
                break;
            }
            case MVScalar::Double:
            case MVScalar::Float: {
                double d;
                if (wholeDecimal(b, e, &d))
                    return row.field->scalar == MVScalar::Float ? QVariant(float(d)) : QVariant(d);
                break;
            }
            default:
                break;
            }
        }
    }
    return otherNumber(text, row);
}

std::optional<QByteArray> parseBase64(QByteArrayView text)
{
    QByteArray compact;
    compact.reserve(text.size());
    // Blanks are taken out first, since the strict decoding below would stop at them.
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            compact.append(c);
    // An empty array that is not null, so that an empty element differs from one that failed to
    // decode.
    if (compact.isEmpty())
        return QByteArray(""); // present but empty
    // With this option a single wrong character fails the whole text instead of being skipped,
    // which would give damaged data.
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
        // A float is written from its own type so that the shortest text that reads back the same
        // is chosen for it: 0.1f gives "0.1", but widened to double it would give
        // "0.10000000149011612".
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
    // Converted to UTC because the text names no zone, and parseDate takes a text without one as
    // UTC. Milliseconds are dropped.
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
    // Start of the characters not yet copied. Plain stretches are appended in one piece when a
    // character needs replacing, so "a<b" is added as "a", "&lt;" and "b".
    const QChar* run = b;
    for (const QChar* p = b; p < e; ++p) {
        const char16_t c = p->unicode();
        const char* rep = nullptr;
        switch (c) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        // An XML parser turns a bare carriage return into a line feed, and in attributes a line
        // feed or tab into a blank; written as character references they survive.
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
    // Adds what follows the last replacement, or the whole text if nothing was replaced.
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
    // All sections are found before anything is appended, so the early returns below can still
    // escape the whole text without leaving half of it in out.
    std::vector<std::pair<qsizetype, qsizetype>> sections; // [start, end) including markers
    while (p < text.size()) {
        const qsizetype s = text.indexOf(open, p);
        if (s < 0)
            break;
        // The search starts behind the opening marker and takes the first closing one, as CDATA
        // sections cannot be nested.
        const qsizetype c = text.indexOf(close, s + open.size());
        if (c < 0) {
            appendEscaped(out, text, false);
            return;
        }
        sections.emplace_back(s, c + close.size());
        p = c + close.size();
    }
    // The text may end in the closing marker without that marker belonging to a section; then the
    // whole of it is escaped.
    if (sections.empty() || sections.back().second != text.size()) {
        appendEscaped(out, text, false);
        return;
    }
    qsizetype last = 0;
    // Text between sections is escaped, the sections are copied as they are: between two of them "
    // & " becomes " &amp; ", while an '&' inside one is kept.
    for (auto [s, e] : sections) {
        appendEscaped(out, text.mid(last, s - last), false);
        out.append(QStringView(text).sliced(s, e - s));
        last = e;
    }
}

} // namespace mvxml
