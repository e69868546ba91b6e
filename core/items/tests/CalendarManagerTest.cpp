// The calendar manager and the event proxy: identifiers, the calendar list
// with its placeholder, the own calendar, writing an item's event (and
// finding it again after its end moved), removing and moving events.

#include "CalendarFixture.h"

#include <core/items/RZCCalendarEventProxy.h>
#include <core/items/RZCCalendarIdentifier.h>
#include <core/items/RZCCalendarManager.h>
#include <platform/Assert.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

using namespace qv;
using namespace qv::test;

namespace {

// Tests the calendar manager, and in one place the event proxy, directly against the in-memory
// store without the controller. A test starts with a new manager and one calendar titled
// "Quorvane", writes items through the manager or puts events straight into the store, and then
// reads the store back. The checks thus see what was really stored. The clock stands still, so
// start times, alarm offsets and the edges of the 30-day window can be compared exactly. The
// store's counts of saves and commits show how often it was written to.
class CalendarManagerTest : public CalendarFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since it installs the factory from which the new
        // manager gets the in-memory store. Because a calendar titled "Quorvane" is then added,
        // the manager's list has no placeholder until a test removes that calendar.
        CalendarFixture::SetUp();
        manager = std::make_shared<RZCCalendarManager>();
        calendar = store->addCalendar(QStringLiteral("Quorvane"));
    }

    QList<CalendarEvent> eventsOf(const Calendar& c) const { return store->allEvents(c.identifier); }
    void write(const RZCItemPtr& item, qint64 minutes = 15, const QString& sound = {})
    {
        // Goes through the same manager call for new and existing events, so writing an item twice
        // is how the tests check that its event is found again. The defaults give a display alarm
        // 15 minutes ahead, and a sound name makes it an audio alarm.
        manager->updateOrInsertEventWithInfo(item, calendar, minutes, sound);
    }

    RZCCalendarManagerPtr manager;
    Calendar calendar;
};

TEST_F(CalendarManagerTest, IdentifierIsTypeAndTitle)
{
    struct Row
    {
        CalendarType type;
        QString title, identifier;
    };
    // A colon in the title is not escaped: "a:b" on Exchange gives "2:a:b". This can still be read
    // back because parsing splits at the first colon only.
    const QList<Row> rows = {
        {CalendarType::Local, QStringLiteral("Quorvane"), QStringLiteral("0:Quorvane")},
        {CalendarType::CalDAV, QStringLiteral("Work"), QStringLiteral("1:Work")},
        {CalendarType::Exchange, QStringLiteral("a:b"), QStringLiteral("2:a:b")},
        {CalendarType::Subscription, QStringLiteral("Holidays"), QStringLiteral("3:Holidays")},
        {CalendarType::Birthday, QStringLiteral("Birthdays"), QStringLiteral("4:Birthdays")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier.toStdString());
        Calendar c;
        c.type = row.type;
        c.title = row.title;
        EXPECT_EQ(rzcIdentifier(c), row.identifier);
    }
    // The placeholder's type is -1, while the calendar types above are numbered 0 to 4, so its
    // identifier cannot match that of a calendar in the store.
    EXPECT_EQ(rzcPlaceholderIdentifier(), QStringLiteral("-1:Quorvane"));
}

TEST_F(CalendarManagerTest, IdentifierParsesAtTheFirstColon)
{
    struct Row
    {
        QString identifier;
        bool parses;
        qint64 type;
        QString title;
    };
    // Only a missing colon makes parsing fail. The type is read leniently: " 2x" gives 2, and "x"
    // or nothing at all gives 0. So ":" still parses, as type 0 with an empty title.
    const QList<Row> rows = {
        {QStringLiteral("1:Work"), true, 1, QStringLiteral("Work")},
        {QStringLiteral("0:a:b"), true, 0, QStringLiteral("a:b")},
        {QStringLiteral("-1:Quorvane"), true, -1, QStringLiteral("Quorvane")},
        {QStringLiteral("x:Work"), true, 0, QStringLiteral("Work")},
        {QStringLiteral(" 2x:Home"), true, 2, QStringLiteral("Home")},
        {QStringLiteral(":"), true, 0, QString()},
        {QStringLiteral("Work"), false, 0, QString()},
        {QString(), false, 0, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier.toStdString());
        // Both start values differ from every expected result, so a call that returns true without
        // filling them in is noticed.
        qint64 type = 99;
        QString title = QStringLiteral("unchanged");
        // A null identifier is a caller's mistake and raises an assertion, whereas text without a
        // colon merely returns false. The row's other columns are not looked at in this case.
        if (row.identifier.isNull()) {
            EXPECT_THROW(RZCCalendarManager::getType(&type, &title, row.identifier), AssertionFailure);
            continue;
        }
        ASSERT_EQ(RZCCalendarManager::getType(&type, &title, row.identifier), row.parses);
        if (row.parses) {
            EXPECT_EQ(type, row.type);
            EXPECT_EQ(title, row.title);
        }
    }
    QString title;
    try {
        RZCCalendarManager::getType(nullptr, &title, QStringLiteral("1:a"));
        ADD_FAILURE() << "no assertion";
    } catch (const AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Invalid parameter not satisfying: type"));
    }
}

TEST_F(CalendarManagerTest, ListShowsThePlaceholderFirstUntilTheOwnCalendarExists)
{
    // Removes the calendar added by SetUp(), because the placeholder is listed only while no own
    // calendar exists.
    store->removeCalendar(calendar.identifier);
    store->addCalendar(QStringLiteral("work"), CalendarType::CalDAV);
    // The last argument makes the calendar read-only. Events could not be written to it, so it is
    // missing from the list and cannot be looked up by its identifier either.
    store->addCalendar(QStringLiteral("Birthdays"), CalendarType::Birthday, false);
    store->addCalendar(QStringLiteral("Anniversaries"));
    // Asks the manager anew on each call, so the same helper shows the list before and after the
    // own calendar is made. Placeholders are marked with their identifier to tell them from a real
    // calendar of the same title.
    auto titles = [&] {
        QStringList r;
        for (const RZCCalendarListEntry& e : manager->calendars())
            r.append(e.title + (e.isPlaceholder() ? QStringLiteral(" (placeholder ") + e.rzcIdentifier + ")" : QString()));
        return r;
    };
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Quorvane (placeholder -1:Quorvane)"),
                                     QStringLiteral("Anniversaries"), QStringLiteral("work")}));
    // The placeholder's identifier parses well, but no calendar stands behind it, so the lookup
    // returns nothing. Callers have to expect this for an entry that they took from the list
    // themselves.
    EXPECT_FALSE(manager->calendarWithRZCIdentifier(rzcPlaceholderIdentifier()));
    EXPECT_FALSE(manager->calendarWithRZCIdentifier(QStringLiteral("4:Birthdays"))) << "not modifiable";
    EXPECT_FALSE(manager->calendarWithRZCIdentifier(QStringLiteral("0:work"))) << "wrong type";
    EXPECT_FALSE(manager->calendarWithRZCIdentifier(QStringLiteral("work")));
    EXPECT_FALSE(manager->calendarWithRZCIdentifier(QString()));
    ASSERT_TRUE(manager->calendarWithRZCIdentifier(QStringLiteral("1:work")));
    EXPECT_EQ(manager->calendarWithRZCIdentifier(QStringLiteral("1:work"))->identifier, QStringLiteral("work"));

    Error error;
    const QString own = manager->createQuorvaneCalendarWithError(&error);
    EXPECT_EQ(own, QStringLiteral("0:Quorvane"));
    // The real calendar takes the placeholder's position at the top, although "Quorvane" would
    // sort after "Anniversaries". The others follow by title.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Quorvane"), QStringLiteral("Anniversaries"), QStringLiteral("work")}));
    const auto made = manager->calendarWithRZCIdentifier(own);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->color, QStringLiteral("#33d17a"));
}

TEST_F(CalendarManagerTest, OwnCalendarGoesToTheCloudThenCalDAVThenExchangeThenTheFirstSource)
{
    struct Row
    {
        const char* name;
        QList<CalendarSourceType> sources;
        int chosen; // index; -1: not made
    };
    using T = CalendarSourceType;
    // The kind of source counts before its position. In the second row Exchange stands at index 1
    // and CalDAV at 2, and 2 is chosen. Position decides only when none of the three preferred
    // kinds is present, and then even a subscribed source is taken.
    const QList<Row> rows = {
        {"cloud first", {T::Local, T::CalDAV, T::Cloud, T::Exchange}, 2},
        {"then CalDAV", {T::Local, T::Exchange, T::CalDAV}, 2},
        {"then Exchange", {T::Local, T::Subscribed, T::Exchange}, 2},
        {"else the first", {T::Subscribed, T::Local}, 0},
        {"no source", {}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QList<CalendarSource> sources;
        for (int i = 0; i < row.sources.size(); ++i)
            sources.append({QStringLiteral("source-%1").arg(i), QStringLiteral("Source %1").arg(i), row.sources[i]});
        store->setSources(sources);
        // Calendars pile up over the rows, starting with the one from SetUp(), so the check
        // compares with the count just before the call. Creating makes another calendar even if
        // one with the same title exists. Looking for an existing one is not part of this call.
        const int before = store->calendars().size();
        Error error;
        const QString id = manager->createQuorvaneCalendarWithError(&error);
        if (row.chosen < 0) {
            EXPECT_TRUE(id.isEmpty());
            // Without a source the empty result comes with an error set, and no calendar is left
            // behind in the store.
            EXPECT_TRUE(error);
            EXPECT_EQ(store->calendars().size(), before);
            continue;
        }
        EXPECT_EQ(id, QStringLiteral("0:Quorvane"));
        ASSERT_EQ(store->calendars().size(), before + 1);
        EXPECT_EQ(store->calendars().last().source.identifier, QStringLiteral("source-%1").arg(row.chosen));
        EXPECT_EQ(store->calendars().last().title, QStringLiteral("Quorvane"));
    }
}

TEST_F(CalendarManagerTest, ItemEventStartsAtTheEndLastsFifteenMinutesAndCarriesLinkLocationAndAlarm)
{
    struct Row
    {
        const char* name;
        qint64 minutes;
        QString sound;
        QList<CalendarAlarm> alarms;
    };
    // Alarm offsets are in seconds before the start and therefore negative: 15 minutes give -900,
    // and 1440 give -86400. Zero minutes mean no alarm, not one at the start itself.
    const QList<Row> rows = {
        {"no alarm", 0, {}, {}},
        {"15 minutes", 15, {}, {CalendarAlarm::display(-900)}},
        {"1 day with a sound", 1440, QStringLiteral("Glass"), {CalendarAlarm::audio(-86400, QStringLiteral("Glass"))}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = QStringLiteral("11000%1").arg(n++);
        const QDateTime end = clock.now().addDays(2);
        write(makeCalendarItem(id, QStringLiteral("Leica M6"), end), row.minutes, row.sound);
        const auto events = eventsOf(calendar);
        // After the n++ above, n is the number of items written so far. Each row must add exactly
        // one event, and the newest is expected at the end of the store's list.
        ASSERT_EQ(events.size(), n);
        const CalendarEvent& e = events.last();
        EXPECT_EQ(e.title, QStringLiteral("Leica M6"));
        EXPECT_EQ(e.startDate, end);
        EXPECT_EQ(e.endDate, end.addSecs(900));
        EXPECT_EQ(e.url, QStringLiteral("https://www.ebay.com/itm/") + id);
        EXPECT_EQ(e.location, QStringLiteral("Berlin (10115), DE"));
        ASSERT_EQ(e.alarms.size(), row.alarms.size());
        for (int i = 0; i < row.alarms.size(); ++i)
            EXPECT_TRUE(e.alarms[i].sameAlarm(row.alarms[i]));
    }

    // An item without end time gets no event.
    write(makeCalendarItem(QStringLiteral("999"), QStringLiteral("No end"), QDateTime()));
    // An invalid end time leaves nothing to place the event at, so the write is skipped and the
    // count stays at the three rows from above.
    EXPECT_EQ(eventsOf(calendar).size(), n);
}

TEST_F(CalendarManagerTest, ViewItemHostComesFromTheSetting)
{
    EXPECT_EQ(manager->urlForItemID(QStringLiteral("1")), QStringLiteral("https://www.ebay.com/itm/1"));
    UserDefaults::standard().setString(QStringLiteral("www.ebay.de/itm"), kRZCCalendarViewItemHostKey);
    EXPECT_EQ(manager->urlForItemID(QStringLiteral("1")), QStringLiteral("https://www.ebay.de/itm/1"));
    EXPECT_THROW(manager->urlForItemID(QString()), AssertionFailure);
}

TEST_F(CalendarManagerTest, EventIsFoundAgainWhenTheEndMovesByAnyAmount)
{
    struct Row
    {
        const char* name;
        qint64 moveSeconds;
    };
    // The first end is 10 days ahead, so the moves reach from 3 to 50 days ahead. The event must
    // be found wherever its old date lies, and looking near the new end would not be enough for
    // the larger moves.
    const QList<Row> rows = {
        {"30 seconds later", 30}, {"30 seconds earlier", -30}, {"a day later", 86400},
        {"a week earlier", -7 * 86400}, {"40 days later (a listing renewed)", 40 * 86400},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = QStringLiteral("2200%1").arg(n++);
        const QDateTime end = clock.now().addDays(10);
        auto item = makeCalendarItem(id, QStringLiteral("Camera"), end);
        write(item, 15);
        item->setEndTime(end.addSecs(row.moveSeconds));
        item->setTitle(QStringLiteral("Camera, new end"));
        // The alarm changes from 15 to 60 minutes together with the end and the title. The single
        // alarm at -3600 below shows that the old one was replaced and not kept beside the new
        // one.
        write(item, 60);

        QList<CalendarEvent> mine;
        // Events of the earlier rows are still in the calendar, so the row's own are picked out by
        // link. The slash before the ID rules out a longer ID that merely ends in the same digits.
        for (const CalendarEvent& e : eventsOf(calendar))
            if (e.url.endsWith(QLatin1Char('/') + id))
                mine.append(e);
        ASSERT_EQ(mine.size(), 1) << "a second event was made";
        EXPECT_EQ(mine[0].startDate, end.addSecs(row.moveSeconds));
        EXPECT_EQ(mine[0].endDate, end.addSecs(row.moveSeconds + 900));
        EXPECT_EQ(mine[0].title, QStringLiteral("Camera, new end"));
        ASSERT_EQ(mine[0].alarms.size(), 1);
        EXPECT_EQ(mine[0].alarms[0].relativeOffset, -3600);
    }
}

TEST_F(CalendarManagerTest, EventInACalendarThatGivesItsOwnUidsIsFoundAgainByItsLink)
{
    // Has to be set before anything is saved. The store then replaces the UID that the manager
    // gave the event, so a second write cannot find it by that UID and must go by the link.
    store->setAssignsOwnUids(true);
    struct Row
    {
        const char* name;
        qint64 moveSeconds;
    };
    const QList<Row> rows = {
        {"30 seconds later", 30}, {"a day earlier", -86400}, {"27 days earlier", -27 * 86400},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = QStringLiteral("2300%1").arg(n++);
        // With an end 28 days ahead, even the move by 27 days leaves the new end one day in the
        // future.
        const QDateTime end = clock.now().addDays(28);
        auto item = makeCalendarItem(id, QStringLiteral("Lens"), end);
        write(item);
        item->setEndTime(end.addSecs(row.moveSeconds));
        write(item);

        QList<CalendarEvent> mine;
        for (const CalendarEvent& e : eventsOf(calendar))
            if (e.url == manager->urlForItemID(id))
                mine.append(e);
        ASSERT_EQ(mine.size(), 1) << "a second event was made";
        // Confirms that the setting took effect. With the manager's own prefix still on the
        // identifier, the event could have been found by its UID and the row would not test the
        // link at all.
        EXPECT_FALSE(mine[0].identifier.startsWith(QStringLiteral("quorvane-")));
        EXPECT_EQ(mine[0].startDate, end.addSecs(row.moveSeconds));
    }

    // Moved to another calendar (another UID again) and back: one event each time.
    const Calendar other = store->addCalendar(QStringLiteral("Personal"));
    Error error;
    ASSERT_TRUE(manager->moveEventsFromCalendar(calendar, other, &error));
    EXPECT_TRUE(eventsOf(calendar).isEmpty());
    // All three events move because their ends, at about 28, 27 and 1 days ahead, lie within the
    // 30 days that a move covers.
    EXPECT_EQ(eventsOf(other).size(), n);
    ASSERT_TRUE(manager->moveEventsFromCalendar(other, calendar, &error));
    EXPECT_TRUE(eventsOf(other).isEmpty());
    EXPECT_EQ(eventsOf(calendar).size(), n);
}

TEST_F(CalendarManagerTest, EventOfAnotherProgramWithTheItemsLinkNearTheEndIsUpdated)
{
    const QDateTime end = clock.now().addDays(1);
    CalendarEvent theirs;
    theirs.identifier = QStringLiteral("made-elsewhere");
    theirs.calendarIdentifier = calendar.identifier;
    theirs.title = QStringLiteral("Bid!");
    // The start lies 50 seconds before the item's end, so the times do not agree exactly. The
    // event is recognised by its link together with a start close to the end.
    theirs.startDate = end.addSecs(-50);
    theirs.endDate = end.addSecs(-50 + 900);
    theirs.url = manager->urlForItemID(QStringLiteral("33"));
    // One alarm of a kind the manager does not set itself and one display alarm, to show which of
    // them an update may touch.
    theirs.alarms = {{CalendarAlarmKind::Email, -7200, {}, "BEGIN:VALARM..."}, CalendarAlarm::display(-60)};
    Error error;
    ASSERT_TRUE(store->saveEvent(theirs, true, &error));

    write(makeCalendarItem(QStringLiteral("33"), QStringLiteral("Lens"), end), 0);
    const auto events = eventsOf(calendar);
    ASSERT_EQ(events.size(), 1);
    // The identifier is unchanged, so the other program's event was updated in place and not
    // deleted and written anew. Its start moves by the 50 seconds to the item's end.
    EXPECT_EQ(events[0].identifier, QStringLiteral("made-elsewhere"));
    EXPECT_EQ(events[0].startDate, end);
    EXPECT_EQ(events[0].title, QStringLiteral("Lens"));
    // With 0 minutes the display alarm goes; the mail alarm stays.
    ASSERT_EQ(events[0].alarms.size(), 1);
    EXPECT_EQ(events[0].alarms[0].kind, CalendarAlarmKind::Email);
}

TEST_F(CalendarManagerTest, UnchangedEventIsNotWrittenAgain)
{
    const auto item = makeCalendarItem(QStringLiteral("44"), QStringLiteral("Tripod"), clock.now().addDays(3));
    write(item, 5, QStringLiteral("Basso"));
    // Taken after the first write, so that the differences below count the repeated writes alone.
    // An identical write costs no save, while a different sound name is enough to cause one.
    const int saves = store->saves();
    write(item, 5, QStringLiteral("Basso"));
    EXPECT_EQ(store->saves(), saves);
    write(item, 5, QStringLiteral("Glass"));
    EXPECT_EQ(store->saves(), saves + 1);
}

TEST_F(CalendarManagerTest, FailedSaveIsReportedAndNothingIsWritten)
{
    store->setFailSaves(true);
    // Uses the proxy directly, since the return value and the error of its save() are what is
    // tested here.
    RZCCalendarEventProxy proxy(store, calendar, QStringLiteral("55"));
    proxy.setStartDate(clock.now());
    proxy.setUrl(manager->urlForItemID(QStringLiteral("55")));
    Error error;
    EXPECT_FALSE(proxy.save(&error));
    EXPECT_EQ(error.code(), CalendarWriteFailed);
    EXPECT_TRUE(eventsOf(calendar).isEmpty());
    try {
        // The error pointer is compulsory: leaving it out raises an assertion instead of returning
        // false.
        proxy.save(nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("outError needs to be set!"));
    }
    EXPECT_THROW(RZCCalendarEventProxy(store, calendar, QString()), AssertionFailure);
    EXPECT_THROW(RZCCalendarEventProxy(nullptr, calendar, QStringLiteral("1")), AssertionFailure);
}

TEST_F(CalendarManagerTest, RemovalCoversTheComingThirtyDaysOnly)
{
    const QString url = manager->urlForItemID(QStringLiteral("66"));
    struct Row
    {
        const char* name;
        qint64 startOffset;
        QString url;
        bool stays;
    };
    // The window runs from now to 30 days ahead. An event that began an hour ago and one in 31
    // days stay, those in 1 and 29 days go, and an event inside the window with another item's
    // link is left alone.
    const QList<Row> rows = {
        {"began an hour ago", -3600, url, true},
        {"in a day", 86400, url, false},
        {"in 29 days", 29 * 86400, url, false},
        {"in 31 days", 31 * 86400, url, true},
        {"another item's", 86400, manager->urlForItemID(QStringLiteral("67")), true},
    };
    int n = 0;
    for (const Row& row : rows) {
        CalendarEvent e;
        e.identifier = QStringLiteral("event-%1").arg(n++);
        e.calendarIdentifier = calendar.identifier;
        e.startDate = clock.now().addSecs(row.startOffset);
        e.endDate = e.startDate.addSecs(900);
        e.url = row.url;
        Error error;
        // Saved straight to the store with identifiers of the test's own, so that the remaining
        // events can be matched to their rows afterwards.
        ASSERT_TRUE(store->saveEvent(e, true, &error));
    }
    const int commits = store->commits();
    manager->removeAllFutureEventsForItemID(QStringLiteral("66"), calendar);
    // Two events are removed but committed together, so the count rises by one and not by two.
    EXPECT_EQ(store->commits(), commits + 1);
    QStringList left;
    for (const CalendarEvent& e : eventsOf(calendar))
        left.append(e.identifier);
    // Counts from 0 again so that "event-0", "event-1" and so on line up with the rows in the
    // order in which they were saved.
    n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(left.contains(QStringLiteral("event-%1").arg(n++)), row.stays);
    }
}

TEST_F(CalendarManagerTest, MoveTakesTheItemEventsOfTheComingThirtyDays)
{
    const Calendar other = store->addCalendar(QStringLiteral("Personal"));
    write(makeCalendarItem(QStringLiteral("71"), QStringLiteral("Soon"), clock.now().addDays(2)));
    write(makeCalendarItem(QStringLiteral("72"), QStringLiteral("Later"), clock.now().addDays(40)));
    CalendarEvent dentist;
    dentist.calendarIdentifier = calendar.identifier;
    dentist.title = QStringLiteral("Dentist");
    dentist.startDate = clock.now().addDays(1);
    dentist.endDate = dentist.startDate.addSecs(3600);
    // This event lies inside the window and has a link, but not one to an item. The move must
    // therefore leave it in its calendar.
    dentist.url = QStringLiteral("https://dentist.example/");
    Error error;
    ASSERT_TRUE(store->saveEvent(dentist, true, &error));

    ASSERT_TRUE(manager->moveEventsFromCalendar(calendar, other, &error));
    QStringList here, there;
    for (const CalendarEvent& e : eventsOf(calendar))
        here.append(e.title);
    for (const CalendarEvent& e : eventsOf(other))
        there.append(e.title);
    EXPECT_EQ(there, QStringList{QStringLiteral("Soon")});
    here.sort();
    // "Later" stays because its end is 40 days ahead, beyond the window, and "Dentist" because it
    // belongs to no item.
    EXPECT_EQ(here, (QStringList{QStringLiteral("Dentist"), QStringLiteral("Later")}));
}

TEST_F(CalendarManagerTest, CalendarsDidChangeOnlyWhenTheSetOfCalendarsChanged)
{
    int posted = 0;
    // Listens to this manager's notifications only, and the handler checks that the sender is
    // indeed the manager.
    auto obs = NotificationCenter::defaultCenter().observe(
        kRZCCalendarsDidChange, manager.get(), [&](const Notification& n) {
            ++posted;
            EXPECT_EQ(n.object.get(), manager.get());
        });
    // Asking for the list first fills the manager's cached calendars, which the next line
    // confirms. The rest of the test depends on whether that cache survives an announcement.
    ASSERT_EQ(manager->calendars().size(), 1);
    ASSERT_TRUE(manager->allCalendars());

    // An event changed: the same calendars.
    write(makeCalendarItem(QStringLiteral("81"), QStringLiteral("x"), clock.now().addDays(1)));
    // The store announces a change without saying what changed. As the set of calendars is the
    // same, nothing is posted and the cached calendars are kept.
    store->announceChange();
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(manager->allCalendars());

    store->addCalendar(QStringLiteral("New one"));
    store->announceChange();
    EXPECT_EQ(posted, 1);
    // The cache is already dropped when the notification has gone out, so the next call reads the
    // store again and finds both calendars.
    EXPECT_FALSE(manager->allCalendars());
    EXPECT_EQ(manager->calendars().size(), 2);
}

} // namespace
