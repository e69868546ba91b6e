// What the views and the detail pane show of an item: time left, dates,
// prices, location, specifics, variations, links and the account choice.
#include "ItemTestSupport.h"

#include <MVKit/MVLog.h>
#include <core/items/RZCBestOfferStorage.h>
#include <core/items/RZCProductStorage.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/Assert.h>
#include <platform/UserDefaults.h>
#include <trading-records/schema/EBayRecords.h>

#include <QUrl>
#include <thread>

using qv::test::ItemTest;
using qv::test::ScopedTranslation;
using qv::test::TestAccount;

namespace {

// One name and value entry in the shape the item stores. The motors test compares whole lists of
// these maps, so the keys must be the item's own constants.
QVariantMap spec(const QString& name, const QString& value)
{
    return {{kRZCItemSpecificKey_name, name}, {kRZCItemSpecificKey_value, value}};
}

// Returns a shared pointer, and the lookup tests compare these pointers. A lookup must therefore
// hand back the very object given to setVariations, not an equal one.
RZCVariationPtr variation(float price, const QVariantList& specifics)
{
    auto v = std::make_shared<RZCVariation>();
    v->setPrice(price);
    v->setSpecifics(specifics);
    return v;
}

// The values stay a list even when there is just one, as in {"Size", {"M"}}. The variation lookups
// treat an entry with one value differently from an entry with several.
QVariantMap dimension(const QString& name, const QStringList& values)
{
    return {{"name", name}, {"values", values}};
}

} // namespace

// --- Time left ---

TEST_F(ItemTest, TimeLeftTexts)
{
    // All in seconds, the unit that inSeconds() and timeLeft() work in.
    constexpr double kMinute = 60, kHour = 3600, kDay = 86400;
    const struct
    {
        const char* name;
        // Seconds from the test clock's now; a negative value lies in the past.
        double endIn; // NAN: no end time
        QString separator;
        bool longNames, sinceEnd;
        QString text;
    } rows[] = {
        {"no end time", NAN, "", false, false, "?"},
        {"ended, no separator", -1, "", false, false, "-"},
        {"ended, colons", -1, " : ", false, false, "--  : --"},
        {"90 seconds", 90, "", false, false, "1m 30s"},
        {"1 second before the end", 1, "", false, false, "0m 1s"},
        {"one hour", kHour, "", false, false, "1h 0m"},
        {"2 days 5 hours", 2 * kDay + 5 * kHour, "", false, false, "2d 5h"},
        {"2 days 5 hours, long", 2 * kDay + 5 * kHour, "", true, false, "2 days 5 hours"},
        {"1 day 1 hour, long", kDay + kHour, "", true, false, "1 day 1 hour"},
        {"1 minute 2 seconds, long", kMinute + 2, "", true, false, "1 minute 2 seconds"},
        {"colons", 2 * kHour + 3 * kMinute, " : ", false, false, "2h  : 3m"},
        {"3 h 20 min since the end", -(3 * kHour + 20 * kMinute), "", false, true, "3h 20m ago"},
        {"1 second since the end", -1, "", false, true, "0m 1s ago"},
    };
    // Two neighbouring units are shown, the smaller one even when it is zero: 3600 seconds give
    // "1h 0m". The separator goes in after a space that is there anyway, so 7380 seconds with " :
    // " give "2h" + " " + " : " + "3m", which has two spaces before the colon.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto item = makeItem();
        // NAN never compares equal to anything, itself included, so the row without an end time
        // has to be picked out with isnan.
        if (!std::isnan(row.endIn))
            item->setEndTime(inSeconds(row.endIn));
        // The separator "" in the rows is empty but not null. That difference matters, because a
        // null separator raises the assertion checked at the end of this test.
        EXPECT_EQ(item->timeLeftWithSeparator(row.separator, row.longNames, row.sinceEnd), row.text);
    }
    auto item = makeItem();
    item->setEndTime(inSeconds(90));
    EXPECT_DOUBLE_EQ(item->timeLeft(), 90);
    EXPECT_EQ(item->timeLeftString(), "1m 30s");
    // Reading through property() also checks that the name is declared as a Qt property, which the
    // direct getter calls do not show.
    EXPECT_EQ(item->property("longTimeLeftString").toString(), "1 minute 30 seconds");
    EXPECT_EQ(item->property("timeLeftStringSeparatedWithColons").toString(), "1m  : 30s");
    // Moves from 90 seconds before the end to 1 second after it. The item itself is not touched,
    // so its texts must be worked out from the clock on each call.
    clock.advance(91);
    EXPECT_EQ(item->timeLeftString(), "-");
    EXPECT_EQ(item->timeLeftStringShowingTimeSinceEnd(), "0m 1s ago");
    // An item without an end time has 0 seconds left, although its text is "?" and not the "-" of
    // an ended item.
    EXPECT_EQ(makeItem()->timeLeft(), 0);

    // QString() is null, unlike the "" used above. ADD_FAILURE is reached only if the call returns
    // normally, so a missing assertion cannot pass unnoticed.
    try {
        item->timeLeftWithSeparator(QString(), false);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), "Invalid parameter not satisfying: nil != inSeparator");
    }
}

// The words come from the translation table and not from the locale alone. Singular and plural are
// separate keys, so 1 day and 2 hours need "day" and "hours".
TEST_F(ItemTest, TimeLeftInGerman)
{
    useLocale("de_DE");
    ScopedTranslation german({{"day", "Tag"},
                              {"days", "Tage"},
                              {"hour", "Stunde"},
                              {"hours", "Stunden"},
                              {"d", "T"},
                              {"h", "Std"},
                              {"%@ ago", "vor %@"}});
    auto item = makeItem();
    item->setEndTime(inSeconds(86400 + 2 * 3600));
    EXPECT_EQ(item->longTimeLeftString(), "1 Tag 2 Stunden");
    EXPECT_EQ(item->timeLeftString(), "1T 2Std");
    // 2 days and 1 hour ago. The German text puts its word before the time, so "%@ ago" must be
    // translated as a whole pattern; adding a translated "ago" at the end would give the wrong
    // order.
    item->setEndTime(inSeconds(-2 * 86400 - 3600));
    EXPECT_EQ(item->timeLeftStringShowingTimeSinceEnd(), "vor 2T 1Std");
}

// --- Dates ---

TEST_F(ItemTest, EndAndStartTimesInEnglishAndGerman)
{
    // 2026-03-03 17:45:10 in Berlin, two days after the clock's now.
    auto item = makeItem();
    // Given in UTC, while the expected texts are in Berlin time, which is one hour ahead in early
    // March: 16:45:10 becomes 17:45:10.
    item->setEndTime(QDateTime(QDate(2026, 3, 3), QTime(16, 45, 10), Qt::UTC));
    item->setStartTime(QDateTime(QDate(2026, 2, 24), QTime(8, 0), Qt::UTC));
    // The English time format puts a narrow no-break space before AM and PM. It looks like a plain
    // space, but a plain space would make the comparisons fail.
    const QString nnbsp = QString::fromUtf8("\u202f");
    EXPECT_EQ(item->humanReadableEndTimeString(), "Mar 3, 2026, 5:45:10" + nnbsp + "PM");
    // Together with a time, this form has the long date without a weekday. The date-only form
    // below does name the weekday.
    EXPECT_EQ(item->humanReadableEndTimeStringWithDay(), "March 3, 2026 at 5:45:10" + nnbsp + "PM");
    EXPECT_EQ(item->humanReadableEndTimeStringWithAbbreviatedDay(),
              "Tue, Mar 3, 2026 at 5:45:10" + nnbsp + "PM");
    EXPECT_EQ(item->humanReadableEndTimeStringDateComponentWithDay(), "Tuesday, March 3, 2026");
    EXPECT_EQ(item->humanReadableEndTimeStringDateComponentWithAbbreviatedDay(), "Tue, Mar 3, 2026");
    EXPECT_EQ(item->humanReadableEndTimeStringDateComponent(), "Mar 3, 2026");
    EXPECT_EQ(item->humanReadableEndTimeStringTimeComponent(), "5:45:10" + nnbsp + "PM");
    EXPECT_EQ(item->property("humanReadableStartTimeString").toString(),
              "Feb 24, 2026, 9:00:00" + nnbsp + "AM");

    // The item keeps its dates and only the locale changes, so the same getters must pick up the
    // new locale at once.
    useLocale("de_DE");
    EXPECT_EQ(item->humanReadableEndTimeString(), "03.03.2026, 17:45:10");
    EXPECT_EQ(item->humanReadableEndTimeStringWithDay(), QString::fromUtf8("3. März 2026 um 17:45:10"));
    EXPECT_EQ(item->humanReadableEndTimeStringDateComponentWithAbbreviatedDay(), "Di., 3. März 2026");
    // No end time gives no text. A null QString also compares equal to "", so this does not tell
    // null from empty.
    EXPECT_EQ(makeItem()->humanReadableEndTimeString(), "");
}

TEST_F(ItemTest, RelativeDatesFollowTheClock)
{
    // Today, tomorrow and yesterday by the platform clock, not the system's.
    const QString nnbsp = QString::fromUtf8("\u202f");
    // The clock stands at March 1, 2026. February 28, March 1 and March 2 get a word in place of
    // the date, while March 4 is too far off and falls back to the written date.
    const struct
    {
        QDateTime end;
        QString withDay, dateWithDay;
    } rows[] = {
        {QDateTime(QDate(2026, 3, 1), QTime(20, 0), Qt::UTC), "Today at 9:00:00" + nnbsp + "PM", "Today"},
        {QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC), "Tomorrow at 9:00:00" + nnbsp + "AM",
         "Tomorrow"},
        {QDateTime(QDate(2026, 2, 28), QTime(8, 0), Qt::UTC), "Yesterday at 9:00:00" + nnbsp + "AM",
         "Yesterday"},
        {QDateTime(QDate(2026, 3, 4), QTime(8, 0), Qt::UTC), "March 4, 2026 at 9:00:00" + nnbsp + "AM",
         "Wednesday, March 4, 2026"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.withDay.toStdString());
        auto item = makeItem();
        item->setEndTime(row.end);
        // The relative word replaces the date alone; the time is still added after it.
        EXPECT_EQ(item->humanReadableEndTimeStringWithDay(), row.withDay);
        EXPECT_EQ(item->humanReadableEndTimeStringDateComponentWithDay(), row.dateWithDay);
    }
    // Berlin's midnight, not UTC's, ends today.
    auto late = makeItem();
    // 23:30 UTC on March 1 is 00:30 on March 2 in Berlin. Counting days in UTC would wrongly give
    // "Today".
    late->setEndTime(QDateTime(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC));
    EXPECT_EQ(late->humanReadableEndTimeStringDateComponentWithDay(), "Tomorrow");

    useLocale("de_DE");
    auto item = makeItem();
    item->setEndTime(QDateTime(QDate(2026, 3, 1), QTime(20, 0), Qt::UTC));
    // 20:00 UTC is 21:00 in Berlin. This test sets up no translation, so the word "Heute" has to
    // come with the locale.
    EXPECT_EQ(item->humanReadableEndTimeStringWithDay(), "Heute um 21:00:00");
}

// The last two arguments ask for relative dates and for abbreviated day and month names, in that
// order.
TEST_F(ItemTest, DateFormatterFactory)
{
    RZCDateFormatter& a =
        RZCItem::dateTimeFormatterWithDateStyle(MVDateStyle::Full, MVDateStyle::None, false, true);
    // Compares addresses: the same styles and flags must give the same shared formatter, so
    // changing a returned formatter would affect its other users too.
    EXPECT_EQ(&a,
              &RZCItem::dateTimeFormatterWithDateStyle(MVDateStyle::Full, MVDateStyle::None, false, true));
    // One differing flag must give another object. Otherwise a caller asking for full names could
    // be handed the abbreviated format.
    EXPECT_NE(&a,
              &RZCItem::dateTimeFormatterWithDateStyle(MVDateStyle::Full, MVDateStyle::None, false, false));
    EXPECT_EQ(a.dateFormat(), "EEE, MMM d, y");
    // dateFormatter() is a shorthand for this one combination and shares its object.
    EXPECT_EQ(&RZCItem::dateFormatter(),
              &RZCItem::dateTimeFormatterWithDateStyle(MVDateStyle::Medium, MVDateStyle::None, false, false));

    // Relative and abbreviated: a warning, and the format is still abbreviated.
    MVSetLogLevel(1);
    // Capturing starts before the formatter is requested, since the warning is written during that
    // call.
    testing::internal::CaptureStderr();
    RZCDateFormatter& both =
        RZCItem::dateTimeFormatterWithDateStyle(MVDateStyle::Full, MVDateStyle::None, true, true);
    // This also ends the capture, so it has to run before the checks; otherwise their own messages
    // to stderr would be swallowed.
    const std::string log = testing::internal::GetCapturedStderr();
    MVSetLogLevel(-1);
    EXPECT_NE(log.find("NSDateFormatter day/month abbreviation does not work with relative date formatting"),
              std::string::npos);
    EXPECT_EQ(both.dateFormat(), "EEE, MMM d, y");
    EXPECT_TRUE(both.doesRelativeDateFormatting());

    // A locale change gives new formatters.
    useLocale("de_DE");
    // Asks the factory again and does not read through the reference a, which was obtained under
    // the former locale.
    EXPECT_EQ(RZCItem::dateTimeFormatterWithDateStyle(MVDateStyle::Full, MVDateStyle::None, false, true)
                  .dateFormat(),
              "EEE, d. MMM y");

    // Only on the main thread.
    std::string offMain;
    // The exception is caught inside the thread, because one that leaves a thread's function ends
    // the whole program. The join comes before offMain is read, so there is no race; if nothing is
    // thrown, offMain stays empty and the check below fails.
    std::thread([&] {
        try {
            RZCItem::dateFormatter();
        } catch (const qv::AssertionFailure& e) {
            offMain = e.what();
        }
    }).join();
    EXPECT_EQ(offMain, "Must be on main thread");
}

// --- Prices ---

TEST_F(ItemTest, PricesInEnglishAndGerman)
{
    auto item = makeItem();
    item->setCurrency("EUR");
    item->setCurrentPrice(1234.5f);
    item->setMinimumToBid(1235.0f);
    item->setBuyItNowPrice(1500);
    item->setRetailPrice(2000);
    item->setSavingsRate(24.6f);
    item->setStartPrice(1);
    // The start price has a currency of its own, which is why it shows as "$1.00" while the other
    // prices of this item are in euros.
    item->setStartPriceCurrency("USD");
    item->setSellerPositiveFeedbackPercent(99.5f);
    item->setDefaultShippingCost(4.99f);
    item->setDefaultShippingCurrency("EUR");

    // Without a currency the number has two decimals and no thousands separator. With one, the
    // same price is grouped: "€1,234.50".
    EXPECT_EQ(item->humanReadableCurrentPriceString(), "1234.50");
    EXPECT_EQ(item->humanReadableMinimumBidString(), "1235.00");
    EXPECT_EQ(item->humanReadableBuyItNowPriceString(), "1500.00");
    EXPECT_EQ(item->humanReadableCurrentPriceWithCurrencyString(), QString::fromUtf8("€1,234.50"));
    EXPECT_EQ(item->property("humanReadableMinimumBidWithCurrencyString").toString(),
              QString::fromUtf8("€1,235.00"));
    EXPECT_EQ(item->property("humanReadableRetailPriceWithCurrencyString").toString(),
              QString::fromUtf8("€2,000.00"));
    EXPECT_EQ(item->property("humanReadableRetailPrice").toString(), "2000.00");
    EXPECT_EQ(item->property("humanReadableStartPrice").toString(), "$1.00");
    EXPECT_EQ(item->property("humanReadableSellerPositiveFeedbackString").toString(), "99.50");
    // The savings rate is rounded to a whole number, so 24.6 becomes 25 and is not cut to 24.
    EXPECT_EQ(item->property("humanReadableSavingsRate").toString(), "25");
    EXPECT_EQ(item->property("humanReadableDefaultShippingCost").toString(), QString::fromUtf8("€4.99"));
    // 1234.5 + 4.99. The sum is a float, so it is compared with a small tolerance and not exactly.
    EXPECT_FLOAT_EQ(item->property("pricePlusShipping").toFloat(), 1239.49f);
    // The price is multiplied by the quantity before formatting: 2 x 1500.
    EXPECT_EQ(item->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(2),
              QString::fromUtf8("€3,000.00"));
    EXPECT_EQ(item->humanReadableCurrencyStringFromNumber(-5), QString::fromUtf8("-€5.00"));
    EXPECT_EQ(item->currencySymbolString(), QString::fromUtf8("€"));

    useLocale("de_DE");
    EXPECT_EQ(item->humanReadableCurrentPriceString(), "1234,50");
    // German puts the symbol after the number, joined by a no-break space.
    EXPECT_EQ(item->humanReadableCurrentPriceWithCurrencyString(), QString::fromUtf8("1.234,50\u00a0€"));

    // Without a shipping currency the text is null, even though a cost of 4.99 is still set. An
    // unknown currency, checked next, does show its amount.
    item->setDefaultShippingCurrency(QString());
    EXPECT_TRUE(item->humanReadableDefaultShippingCost().isNull());
    // A currency code no one knows still shows the amount.
    item->setCurrency("euro");
    EXPECT_EQ(item->humanReadableCurrentPriceWithCurrencyString(), "1234,50");
    EXPECT_EQ(item->currencySymbolString(), "");
    // A code of the usual three letters is no guarantee of a symbol; an unknown one gives an empty
    // text as well.
    item->setCurrency("XYZ");
    EXPECT_EQ(item->currencySymbolString(), "");

    try {
        item->humanReadableStringForNumberKey(QString());
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), "Invalid parameter not satisfying: 0 < [inKey length]");
    }
}

// The exact number is shown up to 10, and above that only "More than 10", unless the
// showExactQuantity preference is on.
TEST_F(ItemTest, ItemsAvailable)
{
    auto item = makeItem();
    item->setQuantity(11);
    EXPECT_EQ(item->itemsAvailableString(), "More than 10 available");
    qv::UserDefaults::standard().setBool(true, "showExactQuantity");
    EXPECT_EQ(item->itemsAvailableString(), "11 available");
    // Turns the preference off again before the limit is checked. The item reads it on each call,
    // so the change takes effect at once.
    qv::UserDefaults::standard().setBool(false, "showExactQuantity");
    // 10 is the limit itself and still counts as exact.
    item->setQuantity(10);
    EXPECT_EQ(item->itemsAvailableString(), "10 available");
    ScopedTranslation german({{"More than %ld available", "Mehr als %ld verfügbar"}});
    // The placeholder is filled with the limit and not with the quantity: 40 in stock still gives
    // "Mehr als 10".
    item->setQuantity(40);
    EXPECT_EQ(item->itemsAvailableString(), QString::fromUtf8("Mehr als 10 verfügbar"));
}

// --- Seller, shipping, location ---

TEST_F(ItemTest, LocationStrings)
{
    // The postal code brings its own leading space and brackets, even with no location before it.
    // The comma before the country appears only when some text precedes it, so a country alone is
    // just "DE".
    const struct
    {
        QString location, postalCode, country, text;
    } rows[] = {
        {"Berlin", "10115", "DE", "Berlin (10115), DE"},
        {"Berlin", "", "Germany", "Berlin, Germany"},
        {"", "10115", "DE", " (10115), DE"},
        {"Berlin", "", "", "Berlin"},
        {"", "", "DE", "DE"},
        {"", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        auto item = makeItem();
        item->setLocation(row.location);
        item->setPostalCode(row.postalCode);
        item->setCountry(row.country);
        EXPECT_EQ(item->locationString(), row.text);
        EXPECT_EQ(item->property("locationString").toString(), row.text);
    }
}

TEST_F(ItemTest, SellerShippingAndPaymentTexts)
{
    auto item = makeItem();
    EXPECT_TRUE(item->humanReadableSellerRegistrationDate().isNull());
    // Noon keeps the date the same in UTC and in Berlin, so the time zone has no part in this
    // check.
    item->setSellerRegistrationDate(QDateTime(QDate(2010, 5, 6), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(item->humanReadableSellerRegistrationDate(), "May 6, 2010");

    item->setHandlingTime(1);
    EXPECT_EQ(item->humanReadableHandlingTime(), "1 day");
    item->setHandlingTime(3);
    EXPECT_EQ(item->humanReadableHandlingTime(), "3 days");

    EXPECT_TRUE(item->localizedPaymentMethods().isNull());
    item->setPaymentMethods("PayPal, MoneyXferAccepted");
    {
        // Each method in the comma-separated list is translated by itself, and one without a
        // translation, here PayPal, stays as it is. The block keeps the translation away from the
        // checks that follow.
        ScopedTranslation manual({{"MoneyXferAccepted", "Bank transfer"}});
        EXPECT_EQ(item->localizedPaymentMethods(), "PayPal, Bank transfer");
    }

    EXPECT_EQ(item->shippingString(), "--");
    // Without a shipping-cost answer, the cost the listing itself names.
    item->setDefaultShippingCost(7.5f);
    item->setDefaultShippingCurrency("EUR");
    EXPECT_EQ(item->shippingString(), QString::fromUtf8("€7.50"));
    // Zero with a currency is a known cost and reads "Free". The "--" above stands for a cost that
    // is not known.
    item->setDefaultShippingCost(0);
    EXPECT_EQ(item->shippingString(), "Free");
    // The freight type takes precedence over the cost: the item still has a cost of 0 in EUR, yet
    // no longer reads "Free".
    item->shippingSummary()->setType(RZCShippingSummary::ShippingTypeFreight);
    EXPECT_EQ(item->shippingString(), "Freight - See description");
    item->setDefaultShippingCurrency(QString());
    // These are raw type values, each of which must count as calculated shipping; the flat type
    // below must not.
    for (qint32 type : {2, 5, 6}) {
        item->shippingSummary()->setType(type);
        EXPECT_TRUE(item->usesCalculatedShipping());
    }
    item->shippingSummary()->setType(RZCShippingSummary::ShippingTypeFlat);
    EXPECT_FALSE(item->usesCalculatedShipping());
}

// The date is a starting day plus handling time plus shipping time, with now at March 1. The
// auction ends on March 2, so 1 + 2 days give March 5. With a buy-it-now price the count starts
// now and gives March 4. If that listing has already ended, on February 26, the end counts again,
// and 0 + 1 days give February 27.
TEST_F(ItemTest, EstimatedDeliveryDate)
{
    const struct
    {
        const char* name;
        // A minimum of -1 gives no text, even when a maximum is set. Equal values give a single
        // date, and different ones give a range.
        qint64 min, max, handling;
        float buyItNow;
        double endIn;
        QString text;
    } rows[] = {
        {"no shipping time", -1, 5, 1, 0, 86400, QString()},
        {"auction: from the end", 2, 2, 1, 0, 86400, "Mar 5, 2026"},
        {"buy it now: from now", 2, 2, 1, 5, 10 * 86400, "Mar 4, 2026"},
        {"a range", 2, 4, 1, 5, 86400, "Estimated between Mar 4, 2026 and Mar 6, 2026"},
        {"buy it now after the end: from the end", 1, 1, 0, 5, -3 * 86400, "Feb 27, 2026"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto item = makeItem();
        item->setQuantity(1);
        item->shippingSummary()->setShippingTimeMin(row.min);
        item->shippingSummary()->setShippingTimeMax(row.max);
        item->setHandlingTime(row.handling);
        item->setBuyItNowPrice(row.buyItNow);
        item->setEndTime(inSeconds(row.endIn));
        EXPECT_EQ(item->humanReadableEstimatedDeliveryDate(), row.text);
    }
}

// The star name becomes part of a file name, so only names from a known set may give a URL. Case
// matters: "Yellow" has a picture, "yellow" has none. An empty name has its own picture, while
// "None" gives no URL.
TEST_F(ItemTest, SellerStarsAreOurPicturesOnly)
{
    const struct
    {
        QString star;
        QString file; // empty: no URL
    } rows[] = {
        {"Yellow", "StarYellow.png"},
        {"SilverShooting", "StarSilverShooting.png"},
        {"", "StarNil.png"},
        {"None", ""},
        {"../../../../etc/passwd", ""},
        {"yellow", ""},
        {"Gold", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.star.toStdString());
        auto item = makeItem();
        item->setSellerFeedbackRatingStar(row.star);
        const QString url = item->sellerFeedbackRatingStarURL();
        if (row.file.isEmpty()) {
            EXPECT_TRUE(url.isNull());
            // Without a URL there is no file to look for, so the remaining checks do not apply to
            // this row.
            continue;
        }
        ASSERT_FALSE(url.isEmpty());
        const QString path = QUrl(url).toLocalFile();
        EXPECT_TRUE(path.endsWith("/RZCoreResources.bundle/" + row.file)) << path.toStdString();
        // A well-formed path is not enough; the picture must really be in the bundle.
        EXPECT_TRUE(QFile::exists(path));
    }
}

// --- Specifics and variations ---

TEST_F(ItemTest, MotorsSpecificsAndDeposit)
{
    auto item = makeItem();
    const QVariantList specifics{spec("Year", "2015-2017"), spec("Mileage", "12000"),
                                 spec("Deposit type", "Cash"), spec("Deposit amount", "1,5"),
                                 spec("Make", "Saab")};
    item->setSpecifics(specifics);
    item->setCurrency("USD");
    EXPECT_EQ(item->displaySpecifics(), specifics); // not a motors listing
    EXPECT_TRUE(item->hasSpecifics());

    item->setIsMotorsCarsAndTrucksListing(true);
    // For a motors listing the year range is cut to its first year, the bare mileage gets its
    // unit, and both deposit entries are left out. The other entries keep their order.
    EXPECT_EQ(item->displaySpecifics(),
              (QVariantList{spec("Year", "2015"), spec("Mileage", "12000 miles"), spec("Make", "Saab")}));
    // A mileage that already names its unit must not get it twice, and a single year stays
    // unchanged.
    item->setSpecifics({spec("Mileage", "9000 miles"), spec("Year", "1999")});
    EXPECT_EQ(item->property("displaySpecifics").toList(),
              (QVariantList{spec("Mileage", "9000 miles"), spec("Year", "1999")}));

    // The amount may use a decimal comma, so "1,5" is 1.50, shown in the item's currency. A
    // missing or "0" type, or an amount that is zero, empty or not a number, means no deposit
    // text.
    const struct
    {
        QString type, amount, text;
    } deposits[] = {
        {"Cash", "1,5", "$1.50"}, {"Cash", "250", "$250.00"}, {"0", "250", QString()}, {"", "250", QString()},
        {"Cash", "0", QString()}, {"Cash", "abc", QString()}, {"Cash", "", QString()},
    };
    for (const auto& row : deposits) {
        SCOPED_TRACE((row.type + "/" + row.amount).toStdString());
        QVariantList list;
        // An empty type in the table stands for a listing without that entry, not for an entry
        // with an empty value.
        if (!row.type.isEmpty())
            list.append(spec("Deposit type", row.type));
        list.append(spec("Deposit amount", row.amount));
        item->setSpecifics(list);
        EXPECT_EQ(item->humanReadableDepositAmount(), row.text);
    }
    item->setSpecifics({});
    EXPECT_FALSE(item->hasSpecifics());
    EXPECT_TRUE(item->depositType().isNull());
}

TEST_F(ItemTest, VariationLookups)
{
    auto item = makeItem();
    // With no variations at all the answer is false, so a caller cannot take true from an item
    // that has no variation price.
    EXPECT_FALSE(item->allVariationsHaveSamePrice());
    EXPECT_FALSE(item->hasVariations());
    const auto redM = variation(10, {dimension("Colour", {"Red"}), dimension("Size", {"M"})});
    const auto redL = variation(10, {dimension("Colour", {"Red"}), dimension("Size", {"L"})});
    const auto blue = variation(12, {dimension("Colour", {"Blue"}), dimension("Fit", {"Slim", "Wide"})});
    item->setVariations({redM, redL, blue});
    EXPECT_FALSE(item->hasVariations()); // no dimensions yet
    // These are the dimensions offered for choice, kept apart from the specifics of each
    // variation. hasVariations() needs both lists.
    item->setVariationSpecifics({dimension("Colour", {"Red", "Blue"}), dimension("Size", {"M", "L"})});
    EXPECT_TRUE(item->hasVariations());
    EXPECT_FALSE(item->allVariationsHaveSamePrice());

    // Matches come back in the order in which the variations were set.
    EXPECT_EQ(item->allVariationsMatchingName("Colour", "Red"), (RZCVariationList{redM, redL}));
    EXPECT_EQ(item->allVariationsMatchingName("Size", "L"), (RZCVariationList{redL}));
    EXPECT_TRUE(item->allVariationsMatchingName("Fit", "Slim").isEmpty()); // two values
    EXPECT_TRUE(item->allVariationsMatchingName(QString(), "Red").isEmpty());

    EXPECT_EQ(item->variationForSelectedSpecifics({{"Colour", "Red"}, {"Size", "L"}}), redL);
    // A selection that lacks one of a variation's names skips it.
    EXPECT_EQ(item->variationForSelectedSpecifics({{"Colour", "Red"}}), nullptr);
    // Specifics with several values are passed over.
    EXPECT_EQ(item->variationForSelectedSpecifics({{"Colour", "Blue"}}), blue);
    // With nothing selected, each variation has a Colour that the selection lacks, so all three
    // are skipped.
    EXPECT_EQ(item->variationForSelectedSpecifics({}), nullptr);
    RZCVariationPtr byName;
    const QVariantMap selection{{"Colour", "Red"}, {"Size", "M"}};
    // Calls the lookup by its name through Qt's meta-object system, which finds it only if the
    // method is invokable and the argument types match. The direct connection runs it right here,
    // so byName is filled when the call returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(item.get(), "variationForSelectedSpecifics", Qt::DirectConnection,
                                          Q_RETURN_ARG(RZCVariationPtr, byName),
                                          Q_ARG(QVariantMap, selection)));
    EXPECT_EQ(byName, redM);

    item->setVariations({redM, redL});
    EXPECT_TRUE(item->allVariationsHaveSamePrice());
}

// --- Links, offers, bidders, accounts ---

TEST_F(ItemTest, LinksOffersAndBidders)
{
    auto item = makeItem();
    item->setItemID("123");
    // The ampersand must come out as %26 in the link. Left as it is, it would end the seller's
    // name and start a new query parameter.
    item->setSellerID("sel&ler");
    EXPECT_EQ(
        item->askQuestionsURL(),
        "https://contact.ebay.com/ws/eBayISAPI.dll?ShowCoreAskSellerQuestion&requested=sel%26ler&iid=123");
    EXPECT_TRUE(RZCItem::ebayURLForKey("noSuchKey").isNull());

    // The product description of the item's site.
    EXPECT_TRUE(item->productDescription().isNull());
    item->setProductID("P-1");
    // The item holds its site as text while the storage takes a number, so "77" has to be
    // converted for the lookup to succeed.
    item->setSite("77");
    RZCProductStorage::sharedRZCProductStorage()->setDescription(
        "<html><body><table><tr><td>Engine: V8</td></tr></table></body></html>", "P-1", 77);
    // Only the table cell is returned, without the page and table around it.
    EXPECT_EQ(item->property("productDescription").toString(), "<td>Engine: V8</td>");
    // Same product, other site: descriptions are kept per site, and nothing was stored for 3.
    item->setSite("3");
    EXPECT_TRUE(item->productDescription().isNull());

    item->setBestOfferStatus("Pending");
    EXPECT_TRUE(item->buySideBestOfferPending());
    EXPECT_FALSE(item->buySideCounterOfferPending());
    item->setBestOfferStatus("Countered");
    EXPECT_TRUE(item->property("buySideCounterOfferPending").toBool());

    item->setHighBidderID("alice");
    item->setSellerID("bob");
    // Alice is the high bidder, but no account is signed in yet. isBeingWon() turns true below
    // once her account is added, with no change to the item.
    EXPECT_FALSE(item->isBeingWon());
    EXPECT_TRUE(item->isBeingWonByUsername("alice"));
    EXPECT_FALSE(item->isBeingWonByUsername(QString()));
    provider->addAccount(TestAccount::oauth("acc-A", "alice", "t"));
    EXPECT_TRUE(item->isBeingWon());
    // The seller is bob, who has no account here, so only the check by name finds him.
    EXPECT_FALSE(item->isBeingSold());
    EXPECT_TRUE(item->isBeingSoldByUsername("bob"));
    EXPECT_FALSE(RZCItem::signedInUsernameIsEqualToUsername(QString()));
}

TEST_F(ItemTest, SellSideOffersComeFromTheBestOfferStore)
{
    // Builds a response as XML and parses it, so the offers pass through the real record classes.
    // Offer IDs are numbered within the item: three statuses for item 2 give 2-1, 2-2 and 2-3.
    auto record = [](const QByteArray& itemID, const QList<QByteArray>& statuses) {
        QByteArray offers;
        int n = 0;
        for (const QByteArray& status : statuses)
            offers += "<BestOffer><BestOfferID>" + itemID + "-" + QByteArray::number(++n) +
                      "</BestOfferID><Status>" + status + "</Status></BestOffer>";
        const auto response = EBayGetBestOffersResponseType::requestWithXMLData(
            "<GetBestOffersResponse><Ack>Success</Ack><ItemBestOffersArray><ItemBestOffers><Role>Seller</"
            "Role>"
            "<BestOfferArray>" +
            offers + "</BestOfferArray><Item><ItemID>" + itemID +
            "</ItemID></Item></ItemBestOffers></ItemBestOffersArray></GetBestOffersResponse>");
        return response->itemBestOffersArray()->itemBestOfferss()->objectAt<EBayItemBestOffersType>(0);
    };
    // The store is shared by the whole process. It is dropped here and again at the end, so that
    // offers from this test and from others do not mix.
    RZCBestOfferStorage::forgetSharedInstance();
    auto store = RZCBestOfferStorage::sharedRZCBestOfferStorage();
    auto item = makeItem();
    item->setItemID("2");
    EXPECT_TRUE(item->sellSidePendingBestOffers().isEmpty());
    EXPECT_FALSE(item->property("hasSellSidePendingBestOffers").toBool());

    store->addBestOffers({record("1", {"Pending"}), record("2", {"Accepted", "Pending", "Pending"})});
    const auto pending = item->sellSidePendingBestOffers();
    // Stops the test on a wrong size, since the next lines index into the list. Of the three
    // offers for item 2 the accepted 2-1 is left out, and the one for item 1 must not appear.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0]->bestOfferID(), QStringLiteral("2-2"));
    EXPECT_EQ(pending[1]->bestOfferID(), QStringLiteral("2-3"));
    EXPECT_TRUE(item->hasSellSidePendingBestOffers());
    EXPECT_TRUE(item->property("hasSellSidePendingBestOffers").toBool());

    // Only offers that are still pending count: an item whose offers were all answered has none.
    item->setItemID("3");
    store->addBestOffers({record("3", {"Declined", "Expired"})});
    EXPECT_FALSE(item->hasSellSidePendingBestOffers());
    store->removeAllBestOffers();
    item->setItemID("2");
    // Item 2 had two pending offers earlier, so false here shows that the item asks the store
    // again and does not keep its former answer.
    EXPECT_FALSE(item->hasSellSidePendingBestOffers());
    RZCBestOfferStorage::forgetSharedInstance();
}

TEST_F(ItemTest, PreferredAccount)
{
    auto item = makeItem();
    EXPECT_TRUE(item->preferredAccountID().isNull()); // signed out
    EXPECT_TRUE(item->preferredAccountIDs().isEmpty());

    // The first account added serves as the default, so D is preferred as long as nobody has bid.
    provider->addAccount(TestAccount::oauth("D", "dora", "t"));
    provider->addAccount(TestAccount::oauth("A", "alice", "t"));
    provider->addAccount(TestAccount::oauth("B", "bob", "t"));
    EXPECT_EQ(item->preferredAccountID(), "D");
    EXPECT_EQ(item->preferredAccountIDs(), QStringList{"D"});
    EXPECT_EQ(item->maximumBidForPreferredAccount(), 0);

    // Bids from B and A, neither the default: A.
    item->setMaximumBid(7, "B");
    item->setMaximumBid(5, "A");
    EXPECT_EQ(item->preferredAccountID(), "A");
    // This is the bid of the preferred account A, not the highest bid on the item, which is B's 7.
    EXPECT_FLOAT_EQ(item->property("maximumBidForPreferredAccount").toFloat(), 5);
    EXPECT_FLOAT_EQ(item->highestMaximumBid(), 7);
    QStringList ids = item->preferredAccountIDs();
    // Sorted first, so that the check does not depend on the order in which the accounts are
    // returned.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"A", "B"}));

    // The default account wins as soon as it has a bid of its own, even the lowest: 1 against 5
    // and 7.
    item->setMaximumBid(1, "D");
    EXPECT_EQ(item->preferredAccountID(), "D");

    // Takes a user name and gives back the ID of the matching account.
    EXPECT_EQ(item->accountIDForHighBidderID("bob"), "B");
    EXPECT_TRUE(item->accountIDForHighBidderID("dora").size() == 1);
    EXPECT_TRUE(item->accountIDForHighBidderID("zed").isNull());
    EXPECT_TRUE(item->accountIDForHighBidderID(QString()).isNull());
    // Only accounts that bid on the item count.
    auto other = makeItem();
    // Only A bids on this second item, so bob is not found for it although his account is signed
    // in and he bid on the first.
    other->setMaximumBid(3, "A");
    EXPECT_TRUE(other->accountIDForHighBidderID("bob").isNull());
}
