// The folder backend on its own: its files, what it leaves alone, access,
// and another program's changes under changes not yet committed.

#include <platform/CalendarFolderStore.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

// gtest finds PrintTo through the namespace of the argument's type, so the overload has to sit
// where QString is declared; the macros open that namespace if Qt was built inside one. A failed
// comparison then shows readable text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Fixed in UTC, so expected file contents do not depend on the machine's zone. The odd 5 seconds
// would expose a time cut to whole minutes.
const QDateTime kEnd(QDate(2026, 3, 14), QTime(18, 30, 5), Qt::UTC);

// A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rewrites the file in place, as a foreign program might. The assertion leaves only this helper
// when it fails, not the calling test; the data is flushed when f goes out of scope.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

class CalendarFolderStoreTest : public HomeTest
{
protected:
    // Spelled out here rather than asked of the store, so that the default folder can be compared
    // with it.
    QString folder() const { return home.dataHome() + QStringLiteral("/Quorvane/Calendars"); }

    // Saves a calendar at once and returns the identifier, which saveCalendar writes into c; it is
    // therefore read after the call. value(0) gives a default source instead of failing on an
    // empty list.
    QString makeCalendar(CalendarFolderStore& store, const QString& title)
    {
        Calendar c;
        c.title = title;
        c.color = QStringLiteral("#33d17a");
        c.source = store.sources().value(0);
        Error error;
        EXPECT_TRUE(store.saveCalendar(c, true, &error)) << error.localizedDescription().toStdString();
        return c.identifier;
    }

    // A 15-minute event: a start of 18:30:05 ends at 18:45:05. The identifier stays empty, so the
    // store assigns one when the event is saved.
    static CalendarEvent event(const QString& calendar, const QString& url, const QDateTime& start)
    {
        CalendarEvent e;
        e.calendarIdentifier = calendar;
        e.title = QStringLiteral("An item");
        e.startDate = start;
        e.endDate = start.addSecs(900);
        e.url = url;
        return e;
    }
};

TEST_F(CalendarFolderStoreTest, DefaultFolderIsInTheDataFolder)
{
    EXPECT_EQ(CalendarFolderStore::defaultFolder(), folder());
    CalendarFolderStore store;
    // Constructing the store is enough to create the folder; no calendar has been saved yet.
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_EQ(store.backendName(), QStringLiteral("folder"));
}

TEST_F(CalendarFolderStoreTest, CalendarIsOneICalendarFileNamedAfterItsTitle)
{
    CalendarFolderStore store(folder());
    const QString id = makeCalendar(store, QStringLiteral("Quorvane"));
    // The identifier is the file's name without its .ics ending, which ties it to the title the
    // calendar was created with.
    EXPECT_EQ(id, QStringLiteral("Quorvane"));
    const QString path = folder() + QStringLiteral("/Quorvane.ics");
    EXPECT_EQ(store.filePath(id), path);
    CalendarEvent e = event(id, QStringLiteral("https://www.ebay.com/itm/1"), kEnd);
    Error error;
    ASSERT_TRUE(store.saveEvent(e, true, &error));

    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCALENDAR\r\n")) << bytes.toStdString();
    // Each entry includes its CRLF, so a longer value on the same line would not match. kEnd
    // becomes T183005Z, and the end 900 seconds later T184505Z.
    for (const char* line : {"VERSION:2.0\r\n", "PRODID:-//Quorvane//Quorvane Calendar//EN\r\n",
                             "X-WR-CALNAME:Quorvane\r\n", "X-APPLE-CALENDAR-COLOR:#33d17a\r\n",
                             "DTSTART:20260314T183005Z\r\n", "DTEND:20260314T184505Z\r\n",
                             "URL:https://www.ebay.com/itm/1\r\n"})
        EXPECT_TRUE(bytes.contains(line)) << line;
    // Written through a temporary file that is gone again.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("Quorvane.ics")});

    // A second calendar of the same title gets a file of its own.
    EXPECT_EQ(makeCalendar(store, QStringLiteral("Quorvane")), QStringLiteral("Quorvane 2"));
}

TEST_F(CalendarFolderStoreTest, FileNamesFromTitlesStayInTheFolder)
{
    struct Row
    {
        QString title, name;
    };
    // Slashes, backslashes and line breaks become underscores, and so does a leading dot; a blank
    // title falls back to a fixed name. For "../../etc/passwd" the slashes give
    // ".._.._etc_passwd", then the first dot gives "_._.._etc_passwd". Spaces inside the name, the
    // ampersand and the umlaut stay.
    const QList<Row> rows = {
        {QStringLiteral("Quorvane"), QStringLiteral("Quorvane")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("_._.._etc_passwd")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden")},
        {QStringLiteral("a\\b\nc"), QStringLiteral("a_b_c")},
        {QStringLiteral("   "), QStringLiteral("Calendar")},
        {QString(), QStringLiteral("Calendar")},
        {QStringLiteral("Zürich & Co"), QStringLiteral("Zürich & Co")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        EXPECT_EQ(CalendarFolderStore::fileNameForTitle(row.title), row.name);
    }
}

TEST_F(CalendarFolderStoreTest, FileThatIsNoCalendarIsLeftAloneAndNotListed)
{
    // The foreign files have to be there before the store is constructed, so the folder is made by
    // hand.
    QDir().mkpath(folder());
    const QByteArray junk = "this is not a calendar\r\n";
    writeFile(folder() + QStringLiteral("/Notes.ics"), junk);
    writeFile(folder() + QStringLiteral("/readme.txt"), "hello");
    CalendarFolderStore store(folder());
    EXPECT_TRUE(store.calendars().isEmpty());
    const QString id = makeCalendar(store, QStringLiteral("Quorvane"));
    CalendarEvent e = event(id, QStringLiteral("https://www.ebay.com/itm/1"), kEnd);
    Error error;
    ASSERT_TRUE(store.saveEvent(e, true, &error));
    // Counted again after a save: writing the store's own calendar must neither bring the junk
    // file into the list nor touch its bytes.
    ASSERT_EQ(store.calendars().size(), 1);
    EXPECT_EQ(readFile(folder() + QStringLiteral("/Notes.ics")), junk);
}

TEST_F(CalendarFolderStoreTest, WithoutAFolderAccessIsDeniedAndNothingIsWritten)
{
    // A file where the folder should be.
    QDir().mkpath(home.dataHome() + QStringLiteral("/Quorvane"));
    // Only the parent was created, so the folder's path is now a plain file and no directory can
    // be made there. The constructor still completes; the failure shows in the status and in
    // accessError().
    writeFile(folder(), "in the way");
    CalendarFolderStore store(folder());
    EXPECT_EQ(store.authorizationStatus(), CalendarAuthorizationStatus::Denied);
    EXPECT_EQ(store.accessError().code(), CalendarAccessDenied);
    EXPECT_TRUE(store.sources().isEmpty());
    EXPECT_TRUE(store.calendars().isEmpty());

    // granted starts as true, so only an answer that really says false can satisfy the check
    // below.
    bool answered = false, granted = true;
    store.requestAccess([&](bool g, const Error& e) {
        answered = true;
        granted = g;
        EXPECT_EQ(e.code(), CalendarAccessDenied);
    });
    // The answer comes from a later pass of the event loop, even when it is known already, so a
    // caller can finish its own set-up after requestAccess returns.
    EXPECT_FALSE(answered) << "answered inside the call";
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(granted);

    Calendar c;
    c.title = QStringLiteral("Quorvane");
    // Written by hand because sources() is empty here and makeCalendar would have none to pass on.
    c.source = {QStringLiteral("folder"), QString(), CalendarSourceType::Local};
    Error error;
    EXPECT_FALSE(store.saveCalendar(c, true, &error));
    EXPECT_EQ(error.code(), CalendarAccessDenied);
    // The file in the way keeps its content: the refused save wrote nothing over it.
    EXPECT_EQ(readFile(folder()), QByteArray("in the way"));
}

TEST_F(CalendarFolderStoreTest, AccessIsGrantedOnALaterPass)
{
    CalendarFolderStore store(folder());
    bool answered = false, granted = false;
    store.requestAccess([&](bool g, const Error& e) {
        answered = true;
        granted = g;
        EXPECT_FALSE(e);
    });
    // Success is delivered late just like a refusal, so callers see one order of events in both
    // cases.
    EXPECT_FALSE(answered);
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_TRUE(granted);
}

TEST_F(CalendarFolderStoreTest, AnotherProgramsWriteIsKeptUnderChangesNotYetCommitted)
{
    CalendarFolderStore store(folder());
    const QString id = makeCalendar(store, QStringLiteral("Quorvane"));
    QSignalSpy spy(&store, &CalendarStore::changed);
    CalendarEvent ours = event(id, QStringLiteral("https://www.ebay.com/itm/1"), kEnd);
    Error error;
    // With false the event stays pending in the store and the file does not have it yet, but its
    // identifier is already assigned.
    ASSERT_TRUE(store.saveEvent(ours, false, &error));

    // Another program adds an event to the file, in place.
    const QString path = store.filePath(id);
    // These bytes hold the calendar without our event. The foreign event goes in before the
    // closing line, so the result is still one complete calendar.
    QByteArray bytes = readFile(path);
    bytes.replace("END:VCALENDAR", "BEGIN:VEVENT\r\nUID:theirs-1\r\nSUMMARY:Dentist\r\n"
                                   "DTSTART:20260314T090000Z\r\nDTEND:20260314T100000Z\r\nEND:VEVENT\r\n"
                                   "END:VCALENDAR");
    writeFile(path, bytes);
    // The store notices the write by itself; ten seconds is the upper limit, not a fixed delay.
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }, 10000));
    EXPECT_TRUE(store.event(id, QStringLiteral("theirs-1")));
    EXPECT_TRUE(store.event(id, ours.identifier)) << "our uncommitted event was lost";

    // The commit has to build on the file as it is now. Writing the state from before the foreign
    // change would drop theirs-1.
    ASSERT_TRUE(store.commit(&error)) << error.localizedDescription().toStdString();
    const QByteArray written = readFile(path);
    EXPECT_TRUE(written.contains("UID:theirs-1"));
    EXPECT_TRUE(written.contains(("UID:" + ours.identifier).toUtf8()));

    // The file removed by another program: the calendar is gone.
    spy.clear();
    // The signals counted so far were cleared first, as they would end the next wait before the
    // removal was noticed.
    QFile::remove(path);
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }, 10000));
    EXPECT_TRUE(store.calendars().isEmpty());
}

TEST_F(CalendarFolderStoreTest, OtherProgramsTimesAreReadInTheirZones)
{
    QDir().mkpath(folder());
    // In mid-March Berlin is one hour ahead of UTC, so 19:30:05 there is 18:30:05 UTC, which is
    // kEnd. Its length comes from DURATION instead of DTEND, 30 minutes being 1800 seconds.
    writeFile(folder() + QStringLiteral("/Theirs.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n"
              "BEGIN:VEVENT\r\nUID:zoned\r\nDTSTART;TZID=Europe/Berlin:20260314T193005\r\n"
              "DURATION:PT30M\r\nURL:https://www.ebay.com/itm/7\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:day\r\nDTSTART;VALUE=DATE:20260315\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:series\r\nRECURRENCE-ID:20260316T100000Z\r\n"
              "DTSTART:20260316T110000Z\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nSUMMARY:no uid\r\nDTSTART:20260314T100000Z\r\nEND:VEVENT\r\n"
              "END:VCALENDAR\r\n");
    CalendarFolderStore store(folder());
    const auto c = store.calendarWithIdentifier(QStringLiteral("Theirs"));
    ASSERT_TRUE(c);
    // The file carries no calendar name, so the title is taken from the file name.
    EXPECT_EQ(c->title, QStringLiteral("Theirs"));

    const auto zoned = store.event(QStringLiteral("Theirs"), QStringLiteral("zoned"));
    ASSERT_TRUE(zoned);
    EXPECT_EQ(zoned->startDate, kEnd);
    EXPECT_EQ(zoned->endDate, kEnd.addSecs(1800));
    const auto day = store.event(QStringLiteral("Theirs"), QStringLiteral("day"));
    ASSERT_TRUE(day);
    // A date without a time starts at local midnight, and with neither end nor duration the event
    // lasts one day.
    EXPECT_EQ(day->startDate, QDateTime(QDate(2026, 3, 15), QTime(0, 0), Qt::LocalTime).toUTC());
    EXPECT_EQ(day->endDate, day->startDate.addDays(1));
    // The occurrence changed on its own and the event without UID are not listed.
    EXPECT_EQ(store.events(kEnd.addDays(-5), kEnd.addDays(5)).size(), 2);
}

} // namespace
