#pragma once

#include <MVKit/MVDateExtensions.h>

#include <QDateTime>
#include <QString>
#include <memory>

// The date, number and calendar services of the item texts, on ICU. They
// speak the current locale (QLocale(): the system's, or what
// QLocale::setDefault() chose) and show dates in the system time zone. Each
// object belongs to one thread: the caches that hand them out
// (RZCItem::dateTimeFormatterWithDateStyle(), numberFormatterForCurrency(),
// cachedCalendarForCalculations()) keep one set per thread and make them
// anew when the locale changed.

// A date formatter for a date style and a time style (MVDateStyle::None
// leaves that part out). With relative formatting, a date on the day before,
// of or after today (by qv::now(), in the formatter's time zone) shows the
// locale's word for that day ("Today") in place of the date.
class RZCDateFormatter
{
public:
    RZCDateFormatter(MVDateStyle dateStyle, MVDateStyle timeStyle, bool relativeDateFormatting);
    ~RZCDateFormatter();
    RZCDateFormatter(const RZCDateFormatter&) = delete;
    RZCDateFormatter& operator=(const RZCDateFormatter&) = delete;

    MVDateStyle dateStyle() const { return m_dateStyle; }
    MVDateStyle timeStyle() const { return m_timeStyle; }
    bool doesRelativeDateFormatting() const { return m_relative; }
    // The ICU pattern of the date and time ("MMM d, y, h:mm:ss a").
    QString dateFormat() const;
    void setDateFormat(const QString& pattern);

    // Empty for an invalid date.
    QString stringFromDate(const QDateTime& date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    MVDateStyle m_dateStyle;
    MVDateStyle m_timeStyle;
    bool m_relative;
};

// A number formatter: for a currency code, the locale's currency style for
// that currency; without one, two decimals without grouping and the
// locale's symbols ("1234,50" in German). A code ICU refuses (not three
// letters) formats as a plain number.
class RZCNumberFormatter
{
public:
    explicit RZCNumberFormatter(const QString& currencyCode);
    ~RZCNumberFormatter();
    RZCNumberFormatter(const RZCNumberFormatter&) = delete;
    RZCNumberFormatter& operator=(const RZCNumberFormatter&) = delete;

    QString currencyCode() const { return m_currency; }
    QString stringFromNumber(double value) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_currency;
};

// Whole days, hours, minutes and seconds between two moments.
struct RZCDateComponents
{
    qint64 days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
};

// The calendar of the current locale in the system time zone.
class RZCCalendar
{
public:
    RZCCalendar();
    ~RZCCalendar();
    RZCCalendar(const RZCCalendar&) = delete;
    RZCCalendar& operator=(const RZCCalendar&) = delete;

    // from <= to: the interval split by the calendar (a day is a calendar
    // day, so one across a change of summer time still counts as one).
    RZCDateComponents components(const QDateTime& from, const QDateTime& to) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The current locale's name for a country or region code ("DE" ->
// "Germany"); null when the locale knows none.
QString RZCCountryDisplayName(const QString& code);
// The current locale's symbol for a currency code ("EUR" -> "€"); empty when
// it knows none.
QString RZCCurrencySymbol(const QString& code);
// The ICU name of the current locale ("de_DE"; "en_US_POSIX" for C).
QString RZCCurrentLocaleName();
