// The item's shared formatters and tables, its time texts and its prices.

#include "RZCItem.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <core/operations/RZCoreBundle.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>
#include <platform/PropertyList.h>

#include <QHash>
#include <QTimeZone>

#include <map>
#include <mutex>

namespace {

// One thread's formatters, made anew when the locale or the time zone
// changed since they were made.
struct ThreadFormatters
{
    // The locale and zone the objects below were made for. Both start empty, so the first call of
    // current() fills them in.
    QString localeName;
    QByteArray zone;
    // Held by pointer, so a reference handed out stays valid while other keys are added; it ends
    // when the maps are cleared.
    std::map<QString, std::unique_ptr<RZCDateFormatter>> dates;
    std::map<QString, std::unique_ptr<RZCNumberFormatter>> numbers;
    std::unique_ptr<RZCCalendar> calendar;

    ThreadFormatters& current()
    {
        const QString name = RZCCurrentLocaleName();
        const QByteArray systemZone = QTimeZone::systemTimeZoneId();
        // Checked on each access, because the formatters fix locale and zone when they are made.
        // Clearing destroys them, so a caller should fetch a formatter for each use and not keep
        // the reference across a later call.
        if (name != localeName || systemZone != zone) {
            dates.clear();
            numbers.clear();
            calendar.reset();
            localeName = name;
            zone = systemZone;
        }
        return *this;
    }
};

// Each thread has its own set, so the maps need no lock.
thread_local ThreadFormatters t_formatters;

// The map key that takes the place of an empty currency code.
const QString kNumberOnlyKey = QStringLiteral("_NUMBER_ONLY_");

} // namespace

// --- Formatters ---

RZCDateFormatter& RZCItem::dateTimeFormatterWithDateStyle(MVDateStyle dateStyle, MVDateStyle timeStyle,
                                                          bool relativeDateFormatting,
                                                          bool abbreviateDayAndMonth)
{
    QV_ASSERT_MAIN_THREAD();
    // The four arguments together decide how the formatter is built, so all of them are in the
    // key; leaving one out would hand a caller the wrong format.
    const QString key = mvFormat("%lu:%lu:%@:%@", quint64(dateStyle), quint64(timeStyle),
                                 relativeDateFormatting ? "Y" : "N", abbreviateDayAndMonth ? "Y" : "N");
    auto& dates = t_formatters.current().dates;
    if (const auto found = dates.find(key); found != dates.end())
        return *found->second;
    auto formatter = std::make_unique<RZCDateFormatter>(dateStyle, timeStyle, relativeDateFormatting);
    if (abbreviateDayAndMonth) {
        // The request is logged but still carried out: the edited pattern applies to dates that
        // get no day word.
        if (relativeDateFormatting)
            MVLog("NSDateFormatter day/month abbreviation does not work with relative date formatting");
        // The pattern itself is edited to keep the layout of the style and shorten just the names:
        // "EEEE, MMMM d, y" becomes "EEE, MMM d, y". This happens before the formatter is stored,
        // so a later hit in the map gets it ready made.
        QString format = formatter->dateFormat();
        format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        format.replace(QStringLiteral("EEEE"), QStringLiteral("EEE"));
        formatter->setDateFormat(format);
    }
    return *dates.emplace(key, std::move(formatter)).first->second;
}

// Hands out the cached object itself, as the next two methods do; setDateFormat() on it would
// change later texts made with the same key.
RZCDateFormatter& RZCItem::dateTimeFormatter()
{
    return dateTimeFormatterWithDateStyle(MVDateStyle::Medium, MVDateStyle::Medium, false, false);
}

RZCDateFormatter& RZCItem::dateFormatter()
{
    return dateTimeFormatterWithDateStyle(MVDateStyle::Medium, MVDateStyle::None, false, false);
}

RZCDateFormatter& RZCItem::timeFormatter()
{
    return dateTimeFormatterWithDateStyle(MVDateStyle::None, MVDateStyle::Medium, false, false);
}

const RZCNumberFormatter& RZCItem::numberFormatterForCurrency(const QString& currencyCode)
{
    // The code is used as given, so "eur" and "EUR" get separate entries, although both format as
    // the same currency.
    const QString key = currencyCode.isEmpty() ? kNumberOnlyKey : currencyCode;
    auto& numbers = t_formatters.current().numbers;
    if (const auto found = numbers.find(key); found != numbers.end())
        return *found->second;
    auto formatter = std::make_unique<RZCNumberFormatter>(currencyCode.isEmpty() ? QString() : currencyCode);
    return *numbers.emplace(key, std::move(formatter)).first->second;
}

// Made on first use. Sharing it within the thread works because components() sets the start time
// again at each call.
RZCCalendar& RZCItem::cachedCalendarForCalculations()
{
    auto& formatters = t_formatters.current();
    if (!formatters.calendar)
        formatters.calendar = std::make_unique<RZCCalendar>();
    return *formatters.calendar;
}

QString RZCItem::ebayURLForKey(const QString& key)
{
    // Read once per resource file (the program has one; a test may point
    // the resources elsewhere).
    static std::mutex mutex;
    // An empty table is stored too when the file is missing or unreadable, so the error is logged
    // once for a path and the read is not tried again.
    static QHash<QString, QVariantMap> tables;
    const auto bundle = RZCoreBundle();
    const QString path =
        bundle ? bundle->pathForResource(QStringLiteral("eBayURLs"), QStringLiteral("plist")) : QString();
    QVariantMap table;
    {
        // Held during the read as well, so that two threads do not load the same file; the lookup
        // below works on a copy after the lock is gone.
        std::lock_guard lock(mutex);
        const auto found = tables.constFind(path);
        if (found != tables.constEnd()) {
            table = *found;
        } else {
            if (path.isEmpty()) {
                MVLogError("the core resource eBayURLs.plist is missing");
            } else {
                qv::Error error;
                const QVariant urls = qv::PropertyList::fromFile(path, &error);
                if (urls.typeId() != QMetaType::QVariantMap)
                    MVLogError("could not read %@: %@", path, error);
                // A root that is no dictionary gives an empty map here, and each key then answers
                // a null string.
                table = urls.toMap();
            }
            tables.insert(path, table);
        }
    }
    const QVariant value = table.value(key);
    // The type is checked because toString() would also turn a number into text.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// --- Time left and times ---

double RZCItem::timeLeft() const
{
    const QDateTime end = endTime();
    // In seconds with fractions, so 1500 ms are 1.5, and negative after the end. Zero also stands
    // for a missing end date; callers that must tell the two apart have to check endTime().
    return end.isValid() ? qv::now().msecsTo(end) / 1000.0 : 0;
}

namespace {

// Only a count of exactly 1 takes the singular, so zero reads "0 seconds". The English word serves
// as the localization key.
QString unitName(qint64 count, const char* singular, const char* plural)
{
    return MVLocalizedString(QString::fromLatin1(count == 1 ? singular : plural));
}

} // namespace

QString RZCItem::timeLeftWithSeparator(const QString& separator, bool longNames, bool showTimeSinceEnd) const
{
    // A null separator is refused but an empty one is allowed, which is why the callers below pass
    // an empty literal and not QString().
    QV_ASSERT_PARAM(!separator.isNull(), "nil != inSeparator");
    const QDateTime end = endTime();
    if (!end.isValid())
        return QStringLiteral("?");
    // timeLeft() reads the clock once more. If the end falls between the two readings and the time
    // since the end is wanted, components() gets its moments reversed and answers zeros.
    const QDateTime now = qv::now();
    const double left = timeLeft();
    // The dashes stand where the two numbers would be: the separator " : " gives "--  : --".
    if (left < 0 && !showTimeSinceEnd)
        return separator.isEmpty() ? QStringLiteral("-") : mvFormat("-- %@--", separator);

    // components() needs the earlier moment first, so the arguments change places once the item
    // has ended.
    const RZCDateComponents c = left >= 0 ? cachedCalendarForCalculations().components(now, end)
                                          : cachedCalendarForCalculations().components(end, now);
    struct Unit
    {
        qint64 count;
        QString longName;
        QString shortName;
    };
    const Unit days{c.days, unitName(c.days, "day", "days"), MVLocalizedString(QStringLiteral("d"))};
    const Unit hours{c.hours, unitName(c.hours, "hour", "hours"), MVLocalizedString(QStringLiteral("h"))};
    const Unit minutes{c.minutes, unitName(c.minutes, "minute", "minutes"),
                       MVLocalizedString(QStringLiteral("m"))};
    const Unit seconds{c.seconds, unitName(c.seconds, "second", "seconds"),
                       MVLocalizedString(QStringLiteral("s"))};
    // The default pair also serves for less than a minute: 45 seconds read "0m 45s" with English
    // names.
    const Unit* first = &minutes;
    const Unit* second = &seconds;
    // The two largest neighbouring units are shown and the rest is cut off, not rounded: 1 day, 23
    // hours and 59 minutes read "1d 23h".
    if (c.days >= 1) {
        first = &days;
        second = &hours;
    } else if (c.hours >= 1) {
        first = &hours;
        second = &minutes;
    }
    // Both formats put a space before the separator, so an empty one still keeps the units apart:
    // "2 hours 5 minutes" or "2h 5m".
    const QString text = mvFormat(longNames ? "%d %@ %@%d %@" : "%d%@ %@%d%@", first->count,
                                  longNames ? first->longName : first->shortName, separator, second->count,
                                  longNames ? second->longName : second->shortName);
    // The whole text goes into the localized phrase, so a translation can put its words before or
    // after it.
    return left < 0 ? mvFormat(MVLocalizedString(QStringLiteral("%@ ago")), text) : text;
}

QString RZCItem::timeLeftString() const
{
    return timeLeftWithSeparator(QStringLiteral(""), false);
}

QString RZCItem::longTimeLeftString() const
{
    return timeLeftWithSeparator(QStringLiteral(""), true);
}

QString RZCItem::timeLeftStringSeparatedWithColons() const
{
    return timeLeftWithSeparator(QStringLiteral(" : "), false);
}

QString RZCItem::timeLeftStringShowingTimeSinceEnd() const
{
    return timeLeftWithSeparator(QStringLiteral(""), false, true);
}

QString RZCItem::humanReadableEndTimeStringWithDay() const
{
    // Relative, so an end yesterday, today or tomorrow shows the day word and then the time.
    return dateTimeFormatterWithDateStyle(MVDateStyle::Long, MVDateStyle::Medium, true, false)
        .stringFromDate(endTime());
}

QString RZCItem::humanReadableEndTimeStringWithAbbreviatedDay() const
{
    // The full style brings the weekday, which the last argument shortens along with the month.
    // Relative formatting is off, since a day word would replace both.
    return dateTimeFormatterWithDateStyle(MVDateStyle::Full, MVDateStyle::Medium, false, true)
        .stringFromDate(endTime());
}

QString RZCItem::humanReadableEndTimeString() const
{
    // Without a valid end date this is empty, unlike the time-left texts, which then show "?".
    return dateTimeFormatter().stringFromDate(endTime());
}

QString RZCItem::humanReadableEndTimeStringDateComponentWithDay() const
{
    return dateTimeFormatterWithDateStyle(MVDateStyle::Full, MVDateStyle::None, true, false)
        .stringFromDate(endTime());
}

QString RZCItem::humanReadableEndTimeStringDateComponentWithAbbreviatedDay() const
{
    return dateTimeFormatterWithDateStyle(MVDateStyle::Full, MVDateStyle::None, false, true)
        .stringFromDate(endTime());
}

QString RZCItem::humanReadableEndTimeStringDateComponent() const
{
    return dateFormatter().stringFromDate(endTime());
}

QString RZCItem::humanReadableEndTimeStringTimeComponent() const
{
    return timeFormatter().stringFromDate(endTime());
}

QString RZCItem::humanReadableStartTimeString() const
{
    return dateTimeFormatter().stringFromDate(startTime());
}

// --- Prices ---

QString RZCItem::humanReadableStringForNumberKey(const QString& key, const QString& currencyCode) const
{
    QV_ASSERT_PARAM(!key.isEmpty(), "0 < [inKey length]");
    // The value is found by property name at run time. An unknown name gives an invalid QVariant,
    // which reads as 0, so a misspelled key shows a formatted zero and no error.
    const QVariant value = property(key.toUtf8().constData());
    return numberFormatterForCurrency(currencyCode).stringFromNumber(value.toDouble());
}

QString RZCItem::humanReadableStringForNumberKey(const QString& key) const
{
    return humanReadableStringForNumberKey(key, QString());
}

QString RZCItem::humanReadableStringWithCurrencyForNumberKey(const QString& key) const
{
    // An item with an empty currency gets the plain number here as well.
    return humanReadableStringForNumberKey(key, currency());
}

QString RZCItem::humanReadableMinimumBidString() const
{
    return humanReadableStringForNumberKey(QStringLiteral("minimumToBid"));
}

QString RZCItem::humanReadableBuyItNowPriceString() const
{
    return humanReadableStringForNumberKey(QStringLiteral("fixedOrBuyItNowPrice"));
}

QString RZCItem::humanReadableCurrentPriceString() const
{
    return humanReadableStringForNumberKey(QStringLiteral("currentPrice"));
}

QString RZCItem::humanReadableSellerPositiveFeedbackString() const
{
    // A percentage goes through the same two-decimal format and gets no percent sign: 99.5 reads
    // "99.50" in English.
    return humanReadableStringForNumberKey(QStringLiteral("sellerPositiveFeedbackPercent"));
}

QString RZCItem::humanReadableRetailPrice() const
{
    return humanReadableStringForNumberKey(QStringLiteral("retailPrice"));
}

QString RZCItem::humanReadableMinimumBidWithCurrencyString() const
{
    return humanReadableStringWithCurrencyForNumberKey(QStringLiteral("minimumToBid"));
}

QString RZCItem::humanReadableCurrentPriceWithCurrencyString() const
{
    return humanReadableStringWithCurrencyForNumberKey(QStringLiteral("currentPrice"));
}

QString RZCItem::humanReadableRetailPriceWithCurrencyString() const
{
    return humanReadableStringWithCurrencyForNumberKey(QStringLiteral("retailPrice"));
}

QString RZCItem::humanReadableStartPrice() const
{
    // The start price has a currency of its own, so it does not go through currency() like the
    // other prices.
    return humanReadableStringForNumberKey(QStringLiteral("startPrice"), startPriceCurrency());
}

QString RZCItem::humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(qint64 quantity) const
{
    const float total = fixedOrBuyItNowPrice() * float(quantity);
    return numberFormatterForCurrency(currency()).stringFromNumber(total);
}

QString RZCItem::humanReadableCurrencyStringFromNumber(double number) const
{
    return numberFormatterForCurrency(currency()).stringFromNumber(number);
}

QString RZCItem::humanReadableSavingsRate() const
{
    // Rounded to a whole number without a percent sign, so 12.7 becomes "13".
    return QString::asprintf("%.0f", double(savingsRate()));
}

QString RZCItem::humanReadableDefaultShippingCost() const
{
    const QString code = defaultShippingCurrency();
    // Without this check the empty code would select the plain formatter and show an amount with
    // no currency.
    if (code.isEmpty())
        return QString();
    return numberFormatterForCurrency(code).stringFromNumber(defaultShippingCost());
}

float RZCItem::pricePlusShipping() const
{
    // The amounts are added without a look at their currencies, so the sum has a meaning only when
    // currency() and defaultShippingCurrency() are the same.
    return currentPrice() + defaultShippingCost();
}
