/*
 * Checks the date helpers, the per-thread formatter lookup and the building of kit errors, mostly
 * against small tables of inputs and expected values. The day-bound and text tests depend on
 * process-wide state, the TZ variable and for texts the default QLocale too, and set it before
 * they build any local date. The formatter test repeats one lookup on a second thread and joins it
 * before comparing addresses.
 */
#include <MVKit/MVDateExtensions.h>
#include <MVKit/MVDateFormatterExtensions.h>
#include <MVKit/MVErrorExtensions.h>
#include <platform/Assert.h>

#include <QLocale>
#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The fields are read in whatever zone the process has at that moment, so a test that needs a
// certain zone must create its InZone before calling this.
QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// Runs the test in a fixed local time zone.
class InZone
{
public:
    // The initializers read the old value before the body overwrites it. Instances change the
    // environment of the whole process, so other threads see the new zone too.
    explicit InZone(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; changing the variable alone can leave local time
        // conversions in the earlier zone.
        tzset();
    }
    ~InZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    // qgetenv returns an empty array both for an unset and for an empty TZ, so this flag decides
    // whether the destructor writes the variable back or removes it.
    bool m_had;
};

} // namespace

TEST(MVDateExtensions, DayBoundsStayOnTheSameCalendarDay)
{
    InZone zone("Europe/Berlin");
    struct Case
    {
        QDateTime date;
        QDate day;
    };
    const std::vector<Case> table = {
        {local(2024, 3, 5, 23, 59, 59, 999), QDate(2024, 3, 5)},
        {local(2024, 3, 5, 0, 0, 0), QDate(2024, 3, 5)},
        {local(2024, 3, 31, 12, 0, 0), QDate(2024, 3, 31)}, // spring forward at 02:00
        {local(2024, 12, 31, 23, 0, 0), QDate(2024, 12, 31)},
        // 22:30 UTC is already the next day in Berlin.
        {QDateTime(QDate(2024, 6, 1), QTime(22, 30), Qt::UTC), QDate(2024, 6, 2)},
    };
    for (const Case& c : table) {
        // Both bounds are compared in local time. The UTC row, 22:30 on 1 June, is 00:30 on 2 June
        // in Berlin (UTC+2), so its day begins at 00:00:00 on 2 June.
        const QDateTime begin = beginningOfDay(c.date);
        const QDateTime end = endOfDay(c.date);
        EXPECT_EQ(begin.toLocalTime().date(), c.day) << c.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(begin.toLocalTime().time(), QTime(0, 0, 0));
        EXPECT_EQ(end.toLocalTime().date(), c.day);
        // The end carries no milliseconds, so the first row's input, 23:59:59.999, lies after its
        // own end of day.
        EXPECT_EQ(end.toLocalTime().time(), QTime(23, 59, 59)) << "whole seconds only";
    }
}

TEST(MVDateExtensions, BeginningOfADayWhoseMidnightIsSkippedIsWhatTheZoneMakesOfIt)
{
    // Daylight saving began at midnight on 4 November 2018 in Sao Paulo.
    InZone zone("America/Sao_Paulo");
    const QDateTime begin = beginningOfDay(local(2018, 11, 4, 15, 0, 0));
    ASSERT_TRUE(begin.isValid());
    EXPECT_EQ(begin.toLocalTime().date(), QDate(2018, 11, 4));
    // Clocks went from 00:00 straight to 01:00, so 01:00 is the first moment of that day. The
    // bound is an upper limit because the exact result is left to the zone handling.
    EXPECT_LE(begin, local(2018, 11, 4, 1, 0, 0));
    // The input 00:30 falls into the skipped hour itself, and the end must still belong to 4
    // November.
    EXPECT_EQ(endOfDay(local(2018, 11, 4, 0, 30, 0)).toLocalTime(), local(2018, 11, 4, 23, 59, 59));
}

TEST(MVDateExtensions, IsBetweenIsStrict)
{
    const QDateTime a = local(2024, 1, 1, 10, 0, 0), b = local(2024, 1, 1, 12, 0, 0);
    // Both bounds are excluded, and the comparison works to the millisecond: one millisecond
    // before b is inside, b itself is not.
    const std::vector<std::pair<QDateTime, bool>> table = {
        {a.addSecs(1), true},  {a, false}, {b, false}, {a.addSecs(-1), false}, {b.addMSecs(1), false},
        {b.addMSecs(-1), true}};
    for (const auto& [date, expected] : table)
        EXPECT_EQ(isBetweenDate(date, a, b), expected) << date.toString(Qt::ISODateWithMs).toStdString();
    // The bounds are not swapped: 10:01 is not after 12:00, so the answer is false.
    EXPECT_FALSE(isBetweenDate(a.addSecs(60), b, a)) << "bounds in the wrong order";
}

TEST(MVDateExtensions, LocalizedTextsUseTheStylesTheCallersRelyOn)
{
    InZone zone("UTC");
    // The expected texts are American English, so the default locale is fixed before the first
    // text is made.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime date = local(2024, 3, 5, 14, 7, 9);
    const QString longText = localizedString(date);
    EXPECT_TRUE(longText.contains(QLatin1String("March"))) << longText.toStdString();
    EXPECT_TRUE(longText.contains(QLatin1String("2024")));
    EXPECT_TRUE(longText.contains(QLatin1String("2:07:09")))
        << "medium time has seconds: " << longText.toStdString();
    const QString shortText = shortLocalizedString(date);
    // The check stops after the second slash, so it holds for a two-digit and a four-digit year.
    EXPECT_TRUE(shortText.contains(QLatin1String("3/5/"))) << shortText.toStdString();
    EXPECT_TRUE(shortText.contains(QLatin1String("2:07"))) << shortText.toStdString();
    EXPECT_FALSE(shortText.contains(QLatin1String(":09")));
    EXPECT_EQ(localizedStringForDateStyle(date, MVDateStyle::None, MVDateStyle::None), QString());
    EXPECT_FALSE(localizedStringForDateStyle(date, MVDateStyle::Full, MVDateStyle::None)
                     .contains(QLatin1String("2:07")));
    EXPECT_TRUE(localizedStringForDateStyle(date, MVDateStyle::Full, MVDateStyle::None)
                    .contains(QLatin1String("Tuesday")));
    EXPECT_EQ(localizedString(QDateTime()), QString());
    // The default locale is shared by the process; without this, later tests would format in
    // American English.
    QLocale::setDefault(QLocale::c());
}

TEST(MVDateFormatterExtensions, OneFormatterPerThreadAndKey)
{
    // Starts as false so that the first check proves the lookup wrote the flag, which it must also
    // reset to false on a hit.
    bool isNew = false;
    qv::DateFormatter* first = &dateFormatterForCurrentThreadWithKey(QStringLiteral("server"), isNew);
    EXPECT_TRUE(isNew);
    first->setDateFormat(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    first->setLocale(QLocale::c());
    // With the zone fixed to UTC, the text and the parsed date below do not depend on the
    // machine's local zone.
    first->setTimeZone(QTimeZone::utc());
    EXPECT_EQ(&dateFormatterForCurrentThreadWithKey(QStringLiteral("server"), isNew), first);
    EXPECT_FALSE(isNew);
    EXPECT_NE(&dateFormatterForCurrentThreadWithKey(QStringLiteral("other"), isNew), first);
    EXPECT_TRUE(isNew);

    qv::DateFormatter* elsewhere = nullptr;
    bool elsewhereNew = false;
    // The thread writes both captured variables, and they are read only after join, so no lock is
    // needed.
    std::thread t(
        [&] { elsewhere = &dateFormatterForCurrentThreadWithKey(QStringLiteral("server"), elsewhereNew); });
    t.join();
    EXPECT_TRUE(elsewhereNew);
    // Only the address is compared. The formatter belongs to a thread that has ended, so it must
    // not be used here.
    EXPECT_NE(elsewhere, first);

    const QDateTime stamp(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(first->stringFromDate(stamp), QStringLiteral("2020-01-02T03:04:05"));
    EXPECT_EQ(first->dateFromString(QStringLiteral("2020-01-02T03:04:05")), stamp);
    EXPECT_FALSE(first->dateFromString(QStringLiteral("2020-13-45T99:00:00")).isValid());
    EXPECT_FALSE(first->dateFromString(QString()).isValid());
    EXPECT_EQ(qv::DateFormatter().stringFromDate(stamp), QString()) << "a new formatter has no format";
}

TEST(MVErrorExtensions, KitErrorsCarryTheirTexts)
{
    const qv::Error plain = mv_errorWithLocalizedDescription(QStringLiteral("Token refresh failed"));
    EXPECT_TRUE(plain.isValid());
    EXPECT_EQ(plain.domain(), QStringLiteral("com.tessarine.error.mvkit"));
    EXPECT_EQ(plain.code(), 0);
    EXPECT_EQ(plain.localizedDescription(), QStringLiteral("Token refresh failed"));
    // Without a suggestion the key is absent, not present with an empty value.
    EXPECT_FALSE(plain.userInfo().contains(qv::Error::LocalizedRecoverySuggestionKey));

    const qv::Error both =
        mv_errorWithLocalizedDescription(QStringLiteral("Feed broken"), QStringLiteral("Try later"));
    EXPECT_EQ(both.code(), 0);
    EXPECT_EQ(both.localizedDescription(), QStringLiteral("Feed broken"));
    EXPECT_EQ(both.localizedRecoverySuggestion(), QStringLiteral("Try later"));
    EXPECT_EQ(mv_errorWithLocalizedDescription(QLatin1String(""))
                  .userInfo()
                  .value(qv::Error::LocalizedDescriptionKey),
              QString(""));

    // A null string is a caller's mistake in either parameter, and the assertion names the
    // offending one. The second row shows that a valid suggestion does not excuse a null
    // description.
    const std::vector<std::pair<std::function<void()>, std::string>> misuse = {
        {[] { mv_errorWithLocalizedDescription(QString()); }, "inLocalizedDescription"},
        {[] { mv_errorWithLocalizedDescription(QString(), QStringLiteral("x")); }, "inLocalizedDescription"},
        {[] { mv_errorWithLocalizedDescription(QStringLiteral("x"), QString()); }, "inRecoverySuggestion"},
    };
    for (const auto& [call, name] : misuse) {
        try {
            call();
            // Records the failure and goes on with the next row, where FAIL would leave the test.
            ADD_FAILURE() << "no assertion for " << name;
        } catch (const qv::AssertionFailure& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid parameter not satisfying: " + name);
        }
    }
}
