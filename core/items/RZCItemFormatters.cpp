/*
 * Turns dates, numbers, intervals and region or currency codes into texts or parts through ICU, in
 * the current Qt locale and the system time zone. The constructors read the locale and build the
 * ICU objects once, so an existing formatter or calendar does not follow a later change of locale.
 * Where ICU fails, the error is logged and a simpler result stands in: empty text for a date, a
 * plain number for a refused currency code, days of fixed length without a calendar.
 */
#include "RZCItemFormatters.h"

#include <MVKit/MVLog.h>
#include <platform/Clock.h>

#include <QLocale>
#include <QTimeZone>

#include <optional>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ucurr.h>

namespace {

// Both libraries hold UTF-16, so the units are taken over without conversion; this constructor
// copies them, and the result does not depend on the QString.
icu::UnicodeString toICU(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromICU(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale currentLocale()
{
    return icu::Locale(RZCCurrentLocaleName().toLatin1().constData());
}

// The zone Qt shows local times in, so that ICU and QDateTime agree.
QByteArray systemZoneID()
{
    // Without an ID from Qt, both the ICU objects and the day count in stringFromDate() use UTC
    // and still agree.
    const QByteArray id = QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QByteArrayLiteral("UTC") : id;
}

// The caller gets ownership; both uses hand the zone straight to an ICU object that adopts it.
icu::TimeZone* createSystemZone()
{
    const QByteArray id = systemZoneID();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData()));
}

icu::DateFormat::EStyle icuStyle(MVDateStyle style)
{
    switch (style) {
    case MVDateStyle::None:
        return icu::DateFormat::kNone;
    case MVDateStyle::Short:
        return icu::DateFormat::kShort;
    case MVDateStyle::Medium:
        return icu::DateFormat::kMedium;
    case MVDateStyle::Long:
        return icu::DateFormat::kLong;
    case MVDateStyle::Full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// There is no glue without a style, so None falls to medium; the constructor returns before this
// call when the date style is None.
UDateFormatStyle icuGlueStyle(MVDateStyle style)
{
    switch (style) {
    case MVDateStyle::Full:
        return UDAT_FULL;
    case MVDateStyle::Long:
        return UDAT_LONG;
    case MVDateStyle::Short:
        return UDAT_SHORT;
    default:
        return UDAT_MEDIUM;
    }
}

std::unique_ptr<icu::SimpleDateFormat> createFormat(MVDateStyle dateStyle, MVDateStyle timeStyle,
                                                    const icu::Locale& locale)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
    // The factory promises only a DateFormat, but reading and setting a pattern needs a
    // SimpleDateFormat.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (!simple) {
        MVLogError("could not make a date format for the locale %@", RZCCurrentLocaleName());
        return nullptr;
    }
    // Released only after the cast succeeded: on the failing path the first pointer still deletes
    // the object, and from here the second is its sole owner.
    format.release();
    std::unique_ptr<icu::SimpleDateFormat> result(simple);
    result->adoptTimeZone(createSystemZone());
    return result;
}

// A date-time glue pattern ("{1} 'at' {0}") filled with a date and a time
// text: the quoted literals unquoted, "''" an apostrophe.
QString fillGlue(const QString& glue, const QString& date, const QString& time)
{
    // "{1} 'at' {0}" with "Today" and "3:00 PM" gives "Today at 3:00 PM": the braces take the
    // texts, and the two quotes only switch the quoted state.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < glue.size(); ++i) {
        const QChar c = glue.at(i);
        if (c == u'\'') {
            // The doubled quote is tested first, because it stands for an apostrophe inside and
            // outside quoted text and must not switch the state.
            if (i + 1 < glue.size() && glue.at(i + 1) == u'\'') {
                out += u'\'';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && c == u'{' && i + 2 < glue.size() && glue.at(i + 2) == u'}') {
            const QChar n = glue.at(i + 1);
            // A placeholder other than 0 or 1 is copied with its braces.
            out += n == u'0' ? time : n == u'1' ? date : QString(glue.mid(i, 3));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString RZCCurrentLocaleName()
{
    const QString name = QLocale().name();
    return name == u"C" ? QStringLiteral("en_US_POSIX") : name;
}

// --- RZCDateFormatter ---

struct RZCDateFormatter::Impl
{
    icu::Locale locale;
    std::unique_ptr<icu::SimpleDateFormat> format;
    // Relative formatting only: the time alone, the day words and the glue.
    std::unique_ptr<icu::SimpleDateFormat> timeFormat;
    QString dayWords[3]; // yesterday, today, tomorrow
    QString glue;
};

RZCDateFormatter::RZCDateFormatter(MVDateStyle dateStyle, MVDateStyle timeStyle, bool relativeDateFormatting)
    : d(std::make_unique<Impl>()), m_dateStyle(dateStyle), m_timeStyle(timeStyle),
      m_relative(relativeDateFormatting)
{
    d->locale = currentLocale();
    d->format = createFormat(dateStyle, timeStyle, d->locale);
    // Without a date part there is nothing a day word could replace, and stringFromDate() does not
    // look at the fields filled below.
    if (!m_relative || dateStyle == MVDateStyle::None)
        return;
    if (timeStyle != MVDateStyle::None)
        d->timeFormat = createFormat(MVDateStyle::None, timeStyle, d->locale);
    // One status runs through the ICU calls below. They do nothing once it holds a failure, so a
    // single check at the end covers them; the generator is used only after success because it may
    // be null.
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter words(d->locale, nullptr, UDAT_STYLE_LONG,
                                         UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
    const UDateDirection directions[3] = {UDAT_DIRECTION_LAST, UDAT_DIRECTION_THIS, UDAT_DIRECTION_NEXT};
    for (int i = 0; i < 3 && U_SUCCESS(status); ++i) {
        icu::UnicodeString word;
        words.format(directions[i], UDAT_ABSOLUTE_DAY, word, status);
        d->dayWords[i] = fromICU(word);
    }
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(d->locale, status));
    if (U_SUCCESS(status))
        d->glue = fromICU(generator->getDateTimeFormat(icuGlueStyle(dateStyle), status));
    if (U_FAILURE(status)) {
        MVLogError("no relative day names for the locale %@: %@", RZCCurrentLocaleName(),
                   QString::fromLatin1(u_errorName(status)));
        // All three words go together, so that a failure part way does not mix day words with
        // plain dates; stringFromDate() takes an empty word as a sign to show the full date.
        for (QString& w : d->dayWords)
            w.clear();
    }
    if (d->glue.isEmpty())
        d->glue = QStringLiteral("{1}, {0}");
}

RZCDateFormatter::~RZCDateFormatter() = default;

QString RZCDateFormatter::dateFormat() const
{
    if (!d->format)
        return QString();
    icu::UnicodeString pattern;
    d->format->toPattern(pattern);
    return fromICU(pattern);
}

// Changes the main pattern only. In a relative formatter the day words, the time beside them and
// the glue stay as the constructor made them.
void RZCDateFormatter::setDateFormat(const QString& pattern)
{
    if (d->format)
        d->format->applyPattern(toICU(pattern));
}

QString RZCDateFormatter::stringFromDate(const QDateTime& date) const
{
    if (!date.isValid() || !d->format)
        return QString();
    // UDate counts milliseconds from the same epoch, so the zone the QDateTime carries has no
    // effect on the ICU output.
    const UDate when = UDate(date.toMSecsSinceEpoch());
    if (m_relative && m_dateStyle != MVDateStyle::None) {
        const QTimeZone zone(systemZoneID());
        // Both moments are moved to one zone and cut to dates before counting, so this counts
        // calendar days: at 00:01, a date two minutes earlier is already -1, yesterday.
        const qint64 days = qv::now().toTimeZone(zone).date().daysTo(date.toTimeZone(zone).date());
        // The offset plus one is the index of the word: -1 gives 0, yesterday, and 1 gives 2,
        // tomorrow.
        if (days >= -1 && days <= 1 && !d->dayWords[days + 1].isEmpty()) {
            const QString word = d->dayWords[days + 1];
            if (!d->timeFormat)
                return word;
            icu::UnicodeString time;
            d->timeFormat->format(when, time);
            return fillGlue(d->glue, word, fromICU(time));
        }
    }
    icu::UnicodeString out;
    d->format->format(when, out);
    return fromICU(out);
}

// --- RZCNumberFormatter ---

struct RZCNumberFormatter::Impl
{
    // Both paths of the constructor set it, so stringFromNumber() can dereference it unchecked.
    std::optional<icu::number::LocalizedNumberFormatter> format;
};

namespace {

// Small letters are refused, so callers convert the code to capitals first.
bool isCurrencyCode(const QString& code)
{
    if (code.size() != 3)
        return false;
    for (QChar c : code)
        if (c < u'A' || c > u'Z')
            return false;
    return true;
}

} // namespace

RZCNumberFormatter::RZCNumberFormatter(const QString& currencyCode)
    : d(std::make_unique<Impl>()), m_currency(currencyCode)
{
    const icu::Locale locale = currentLocale();
    const QString code = currencyCode.toUpper();
    if (isCurrencyCode(code)) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString isoCode = toICU(code);
        icu::CurrencyUnit unit(isoCode.getTerminatedBuffer(), status);
        if (U_SUCCESS(status)) {
            d->format = icu::number::NumberFormatter::withLocale(locale).unit(unit);
            return;
        }
    }
    // An empty code is the normal request for a plain number; only a code that was given and could
    // not be used is logged.
    if (!currencyCode.isEmpty())
        MVLogError("no currency format for the code %@; the amount is shown as a number", currencyCode);
    d->format = icu::number::NumberFormatter::withLocale(locale)
                    .precision(icu::number::Precision::fixedFraction(2))
                    .grouping(UNUM_GROUPING_OFF);
}

RZCNumberFormatter::~RZCNumberFormatter() = default;

QString RZCNumberFormatter::stringFromNumber(double value) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out = d->format->formatDouble(value, status).toString(status);
    return U_SUCCESS(status) ? fromICU(out) : QString();
}

// --- RZCCalendar ---

struct RZCCalendar::Impl
{
    std::unique_ptr<icu::Calendar> calendar;
};

RZCCalendar::RZCCalendar() : d(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    d->calendar.reset(icu::Calendar::createInstance(createSystemZone(), currentLocale(), status));
    if (U_FAILURE(status)) {
        MVLogError("no calendar for the locale %@", RZCCurrentLocaleName());
        // components() tests for this null pointer and then splits the interval by fixed lengths.
        d->calendar.reset();
    }
}

RZCCalendar::~RZCCalendar() = default;

RZCDateComponents RZCCalendar::components(const QDateTime& from, const QDateTime& to) const
{
    RZCDateComponents c;
    // Equal or reversed moments give zeros and not negative counts; for a past interval the caller
    // has to swap the arguments.
    if (!from.isValid() || !to.isValid() || to <= from)
        return c;
    const UDate end = UDate(to.toMSecsSinceEpoch());
    if (!d->calendar) {
        // 90061 seconds become 1 day with 3661 left, then 1 hour, 1 minute and 1 second.
        qint64 s = from.secsTo(to);
        c.days = s / 86400;
        s %= 86400;
        c.hours = s / 3600;
        c.minutes = s % 3600 / 60;
        c.seconds = s % 60;
        return c;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Each fieldDifference() moves the calendar forward by what it counted, so the next call sees
    // only the rest and the fields must run from large to small. Monday 10:00 to Wednesday 12:30
    // gives 2 days, then 2 hours, then 30 minutes. The moves also change the shared calendar, so
    // its time is set anew for each interval.
    d->calendar->setTime(UDate(from.toMSecsSinceEpoch()), status);
    c.days = d->calendar->fieldDifference(end, UCAL_DATE, status);
    c.hours = d->calendar->fieldDifference(end, UCAL_HOUR_OF_DAY, status);
    c.minutes = d->calendar->fieldDifference(end, UCAL_MINUTE, status);
    c.seconds = d->calendar->fieldDifference(end, UCAL_SECOND, status);
    return c;
}

// --- Names ---

QString RZCCountryDisplayName(const QString& code)
{
    // Only region codes: two letters or three digits. Anything else
    // ("Worldwide", "Americas") is no code of ICU's.
    const bool letters = code.size() == 2 && code.at(0).isLetter() && code.at(1).isLetter();
    const bool digits =
        code.size() == 3 && code.at(0).isDigit() && code.at(1).isDigit() && code.at(2).isDigit();
    if (!letters && !digits)
        return QString();
    const QString region = code.toUpper();
    icu::UnicodeString name;
    // A locale with a region and no language is enough here; the second locale decides the
    // language of the name.
    icu::Locale(nullptr, region.toLatin1().constData()).getDisplayCountry(currentLocale(), name);
    const QString text = fromICU(name);
    // ICU hands back the code for a region it has no name for; that counts as unknown.
    return text.isEmpty() || text == region ? QString() : text;
}

QString RZCCurrencySymbol(const QString& code)
{
    const QString iso = code.toUpper();
    if (!isCurrencyCode(iso))
        return QString();
    icu::UnicodeString isoCode = toICU(iso);
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar* name =
        ucurr_getName(isoCode.getTerminatedBuffer(), RZCCurrentLocaleName().toLatin1().constData(),
                      UCURR_SYMBOL_NAME, &isChoiceFormat, &length, &status);
    if (U_FAILURE(status) || !name)
        return QString();
    // The buffer belongs to ICU, so the text is copied and nothing is freed.
    const QString symbol = QString(reinterpret_cast<const QChar*>(name), length);
    // ICU answers the code itself for a currency it does not know.
    if (status == U_USING_DEFAULT_WARNING && symbol == iso)
        return QString();
    return symbol;
}
