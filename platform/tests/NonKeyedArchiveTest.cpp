/*
 * Checks that dates survive a trip through archivedDataWithDate and dateFromArchivedData and that
 * unusable input reads as an invalid date. The writer is compared with a fixed byte sequence
 * first, so the round trips that follow cannot pass merely because writer and reader share the
 * same mistake. The reader is also given bytes the writer did not produce, and then damaged copies
 * of an archive it did produce.
 */
#include <platform/NonKeyedArchive.h>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Times are built in UTC so that expected values do not shift with the time zone of the machine
// running the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

// The byte layout of a date archived by the system's non-keyed archiver:
// header, "@" group, object with class chain NSDate <- NSObject, "d" group.
TEST(NonKeyedArchive, WritesTheDateInTheStreamtypedLayout)
{
    // 2001-01-01 00:01:40 UTC is 100 s after the reference date.
    const QByteArray data = NonKeyedArchive::archivedDataWithDate(utc(2001, 1, 1, 0, 1, 40));
    const QByteArray expected = QByteArray::fromHex("040b"
                                                    "73747265616d7479706564"
                                                    "81e803"
                                                    "840140"
                                                    "84"
                                                    "8484064e5344617465"
                                                    "00"
                                                    "8484084e534f626a656374"
                                                    "00"
                                                    "85"
                                                    "840164"
                                                    "83"
                                                    "0000000000005940"
                                                    "86");
    // Comparing hex text instead of raw bytes keeps a mismatch readable in the failure output.
    EXPECT_EQ(data.toHex(), expected.toHex());
    EXPECT_EQ(NonKeyedArchive::dateFromArchivedData(data), utc(2001, 1, 1, 0, 1, 40));
}

TEST(NonKeyedArchive, DatesRoundTripWithMilliseconds)
{
    // The second date lies before the 2001 reference date, so its interval is negative: 366 days
    // and one second, or -31622401 s. The third is the reference date itself, giving an interval
    // of zero, which must not be mistaken for no date.
    for (const QDateTime& d :
         {utc(2026, 3, 1, 12, 0, 0, 250), utc(1999, 12, 31, 23, 59, 59), utc(2001, 1, 1, 0, 0, 0)}) {
        SCOPED_TRACE(d.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(NonKeyedArchive::dateFromArchivedData(NonKeyedArchive::archivedDataWithDate(d)), d);
    }
    // An invalid date yields no bytes at all, and the reader turns empty input back into an
    // invalid date.
    EXPECT_TRUE(NonKeyedArchive::archivedDataWithDate(QDateTime()).isEmpty());
}

TEST(NonKeyedArchive, ReadsBigEndianAndIntegerValuedDates)
{
    // Big-endian signature, the interval written as a 2-byte integer (300 s).
    const QByteArray data = QByteArray::fromHex("040b"
                                                "747970656473747265616d"
                                                "8103e8"
                                                "840140"
                                                "84"
                                                "8484064e5344617465"
                                                "00"
                                                "85"
                                                "840164"
                                                "81012c"
                                                "86");
    // 300 s after the reference date is 00:05:00.
    EXPECT_EQ(NonKeyedArchive::dateFromArchivedData(data), utc(2001, 1, 1, 0, 5, 0));
}

TEST(NonKeyedArchive, AnythingElseReadsAsNoDate)
{
    const QByteArray good = NonKeyedArchive::archivedDataWithDate(utc(2020, 5, 4, 3, 2, 1));
    QByteArray otherClass = good;
    // Both names have six characters, so the lengths in the archive stay right and the class name
    // is the sole reason to reject it.
    otherClass.replace("NSDate", "NSData");
    // The truncated rows stop at different depths: inside the final part, just before the last
    // byte, and after the 16 header bytes.
    const struct
    {
        const char* name;
        QByteArray data;
    } rows[] = {
        {"empty", {}},
        {"keyed archive", QByteArray("bplist00")},
        {"other class", otherClass},
        {"cut short", good.left(good.size() - 4)},
        {"no end of object", good.left(good.size() - 1)},
        {"header only", good.left(16)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(NonKeyedArchive::dateFromArchivedData(row.data).isValid());
    }
    // Every prefix of a good archive is rejected without reading past it.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(NonKeyedArchive::dateFromArchivedData(good.left(n)).isValid()) << n;
}
