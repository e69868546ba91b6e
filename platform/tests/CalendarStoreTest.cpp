// The same checks on both calendar backends: what an event looks like as
// stored (read back behind the store's back), finding, updating, removing,
// moving, and the change signal when another writer changes the calendar.

#include "CalendarBackends.h"

#include <platform/CalendarStore.h>
#include <testing/EventLoop.h>
#include <testing/ProcessState.h>

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <libical/ical.h>

using namespace qv;
using namespace qv::test;

// Placed in QString's own namespace, where gtest looks for it, so that failures print strings as
// text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

const QDateTime kEnd(QDate(2026, 3, 14), QTime(18, 30, 5), Qt::UTC);

// What libical reads from a stored VEVENT.
struct Stored
{
    // Reads an event without going through the store. c owns the parsed tree and inner merely
    // points into it, or equals c for a bare event. inner is null when the text does not parse or
    // a calendar holds no event, so ok() must be checked before the other methods are called.
    explicit Stored(const QByteArray& text) : c(icalcomponent_new_from_string(text.constData()))
    {
        // EDS may wrap an event in a VCALENDAR.
        if (c && icalcomponent_isa(c) == ICAL_VCALENDAR_COMPONENT)
            inner = icalcomponent_get_first_component(c, ICAL_VEVENT_COMPONENT);
        else
            inner = c;
    }
    ~Stored()
    {
        // Freeing the root frees inner with it, so inner is not freed separately.
        if (c)
            icalcomponent_free(c);
    }
    bool ok() const { return inner != nullptr; }
    qint64 start() const
    {
        const icaltimetype t = icalcomponent_get_dtstart(inner);
        // The conversion to seconds reads the clock fields as UTC, so the comparison means
        // something only for a time stored in UTC.
        EXPECT_TRUE(icaltime_is_utc(t));
        return qint64(icaltime_as_timet(t));
    }
    qint64 end() const { return qint64(icaltime_as_timet(icalcomponent_get_dtend(inner))); }
    // Returns the first property of the kind, or an empty string if there is none. libical keeps a
    // URL as a URI value with a getter of its own, so the value's type decides which getter is
    // used.
    QString text(icalproperty_kind kind) const
    {
        icalproperty* p = icalcomponent_get_first_property(inner, kind);
        if (!p)
            return {};
        icalvalue* v = icalproperty_get_value(p);
        return QString::fromUtf8(icalvalue_isa(v) == ICAL_URI_VALUE ? icalvalue_get_uri(v) : icalvalue_get_text(v));
    }
    struct Alarm
    {
        QString action;
        int trigger = 0;
        QString attach;
    };
    // Lists the alarms in stored order, with the trigger in seconds: 15 minutes before the start
    // reads as -900. ACTION and TRIGGER are taken for granted, ATTACH is optional.
    QList<Alarm> alarms() const
    {
        QList<Alarm> r;
        for (icalcomponent* a = icalcomponent_get_first_component(inner, ICAL_VALARM_COMPONENT); a;
             a = icalcomponent_get_next_component(inner, ICAL_VALARM_COMPONENT)) {
            Alarm x;
            // libical returns text from a shared ring buffer here, so it is copied into a QString
            // right away.
            x.action = QString::fromUtf8(icalproperty_get_value_as_string(
                icalcomponent_get_first_property(a, ICAL_ACTION_PROPERTY)));
            x.trigger = icaldurationtype_as_int(
                icalproperty_get_trigger(icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY)).duration);
            // The attachment holds the sound's name. An alarm without one keeps the empty string,
            // which the expected rows write as {}.
            if (icalproperty* at = icalcomponent_get_first_property(a, ICAL_ATTACH_PROPERTY))
                x.attach = QString::fromUtf8(icalattach_get_url(icalproperty_get_attach(at)));
            r.append(x);
        }
        return r;
    }
    icalcomponent* c = nullptr;
    icalcomponent* inner = nullptr;
};

// An event that starts at the item's end and lasts 15 minutes. The identifier is left empty; tests
// that need a certain UID set it themselves.
CalendarEvent itemEvent(const QString& calendar, const QString& itemID, const QDateTime& end)
{
    CalendarEvent e;
    e.calendarIdentifier = calendar;
    e.title = QStringLiteral("Leica M6, item ") + itemID;
    e.startDate = end;
    e.endDate = end.addSecs(900);
    e.url = QStringLiteral("https://www.ebay.com/itm/") + itemID;
    e.location = QStringLiteral("Berlin (10115), DE");
    return e;
}

// Runs every test once for each backend. B has to offer unavailable(), makeStore(), storedEvent(),
// which reads an event without the store, and writeOutside(), which changes one as a foreign
// program would. Each test starts with a fresh backend, one open store and one calendar already
// saved.
template <typename B> class CalendarStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty string means the backend can be used; anything else is the reason it cannot.
        if (const QString why = backend.unavailable(); !why.isEmpty())
            QV_DAEMON_UNAVAILABLE("Evolution Data Server cannot start here: " + why.toStdString());
        store = backend.makeStore();
        // A fatal failure during SetUp keeps gtest from running the test body, so the tests may
        // use store without checking it.
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->isAccessGranted());
        calendar = makeCalendar(QStringLiteral("Quorvane"), QStringLiteral("#33d17a"));
    }
    // Lets go of the store while the backend it came from still exists.
    void TearDown() override { store.reset(); }

    QString makeCalendar(const QString& title, const QString& color)
    {
        const QList<CalendarSource> sources = store->sources();
        // ASSERT macros work only in functions returning void, so this helper records the failure
        // and then returns by hand; first() must not be called on an empty list.
        EXPECT_FALSE(sources.isEmpty());
        if (sources.isEmpty())
            return {};
        Calendar c;
        c.title = title;
        c.color = color;
        c.source = sources.first();
        Error error;
        EXPECT_TRUE(store->saveCalendar(c, true, &error)) << error.localizedDescription().toStdString();
        return c.identifier;
    }

    // Takes a copy, lets saveEvent fill in the identifier and the calendar it was stored in, and
    // returns that copy. A caller that needs either must keep the returned event, since its own
    // argument stays unchanged.
    CalendarEvent save(CalendarEvent e)
    {
        Error error;
        EXPECT_TRUE(store->saveEvent(e, true, &error)) << error.localizedDescription().toStdString();
        return e;
    }

    // Members are destroyed in reverse order, so the backend has to stay declared before the
    // store.
    B backend;
    CalendarStorePtr store;
    QString calendar;
};

using Backends = ::testing::Types<FolderBackend, EdsBackend>;
class BackendNames
{
public:
    // gtest asks for a name per type, which gives CalendarStoreTest/Folder and
    // CalendarStoreTest/Eds instead of numbers. Every type other than FolderBackend is called Eds,
    // so a third backend would need a branch here.
    template <typename T> static std::string GetName(int)
    {
        return std::is_same_v<T, FolderBackend> ? "Folder" : "Eds";
    }
};
TYPED_TEST_SUITE(CalendarStoreTest, Backends, BackendNames);

TYPED_TEST(CalendarStoreTest, OwnCalendarIsListedWithTitleColourTypeAndSource)
{
    // Typed tests are templates whose base class depends on the backend, so fixture members are
    // found only through this->.
    const auto c = this->store->calendarWithIdentifier(this->calendar);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->title, QStringLiteral("Quorvane"));
    EXPECT_EQ(c->color, QStringLiteral("#33d17a"));
    EXPECT_EQ(c->type, CalendarType::Local);
    EXPECT_EQ(c->source.type, CalendarSourceType::Local);
    EXPECT_FALSE(c->source.title.isEmpty());
    EXPECT_TRUE(c->allowsContentModifications);
    // A second store sees it too.
    auto other = this->backend.makeStore();
    // A separate store has nothing of the first one's memory, so the calendar must really have
    // been written.
    EXPECT_TRUE(other->calendarWithIdentifier(this->calendar));
}

TYPED_TEST(CalendarStoreTest, EventIsStoredWithItsFieldsAndAlarms)
{
    struct Row
    {
        const char* name;
        QList<CalendarAlarm> alarms;
        QList<Stored::Alarm> stored;
    };
    // Offsets are seconds relative to the start: -15 * 60 is -900, and -1440 * 60 is one day,
    // -86400. A sound turns the action into AUDIO and is stored as the attachment.
    const QList<Row> rows = {
        {"no alarm", {}, {}},
        {"15 minutes, no sound", {CalendarAlarm::display(-15 * 60)}, {{"DISPLAY", -900, {}}}},
        {"1 day with sound", {CalendarAlarm::audio(-1440 * 60, QStringLiteral("Glass"))}, {{"AUDIO", -86400, "Glass"}}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own item number and hour, such as item 1001 at 19:30:05, so the events
        // saved in earlier rows cannot be mistaken for it.
        CalendarEvent e = itemEvent(this->calendar, QString::number(1000 + n), kEnd.addSecs(n * 3600));
        e.alarms = row.alarms;
        e = this->save(e);
        ASSERT_FALSE(e.identifier.isEmpty());
        EXPECT_EQ(e.storedCalendarIdentifier, this->calendar);

        const Stored s(this->backend.storedEvent(this->calendar, e.identifier));
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(s.start(), kEnd.addSecs(n * 3600).toSecsSinceEpoch());
        EXPECT_EQ(s.end() - s.start(), 900);
        EXPECT_EQ(s.text(ICAL_SUMMARY_PROPERTY), e.title);
        EXPECT_EQ(s.text(ICAL_URL_PROPERTY), e.url);
        EXPECT_EQ(s.text(ICAL_LOCATION_PROPERTY), QStringLiteral("Berlin (10115), DE"));
        const auto alarms = s.alarms();
        // Fatal, because the loop below indexes both lists by the same number.
        ASSERT_EQ(alarms.size(), row.stored.size());
        for (int i = 0; i < alarms.size(); ++i) {
            EXPECT_EQ(alarms[i].action, row.stored[i].action);
            EXPECT_EQ(alarms[i].trigger, row.stored[i].trigger);
            EXPECT_EQ(alarms[i].attach, row.stored[i].attach);
        }

        // And the store reads it back the same.
        const auto back = this->store->event(this->calendar, e.identifier);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->startDate, e.startDate);
        EXPECT_EQ(back->endDate, e.endDate);
        EXPECT_EQ(back->url, e.url);
        EXPECT_EQ(back->location, e.location);
        EXPECT_EQ(back->title, e.title);
        ASSERT_EQ(back->alarms.size(), row.alarms.size());
        for (int i = 0; i < row.alarms.size(); ++i)
            EXPECT_TRUE(back->alarms[i].sameAlarm(row.alarms[i]));
        ++n;
    }
}

TYPED_TEST(CalendarStoreTest, RangeFindsOverlappingEventsOfTheGivenCalendars)
{
    // The identical time in a second calendar shows whether the calendar filter works or only the
    // range does.
    const QString other = this->makeCalendar(QStringLiteral("Other"), QString());
    const CalendarEvent before = this->save(itemEvent(this->calendar, QStringLiteral("1"), kEnd.addSecs(-3600)));
    const CalendarEvent across = this->save(itemEvent(this->calendar, QStringLiteral("2"), kEnd.addSecs(-600)));
    const CalendarEvent inside = this->save(itemEvent(this->calendar, QStringLiteral("3"), kEnd));
    const CalendarEvent after = this->save(itemEvent(this->calendar, QStringLiteral("4"), kEnd.addSecs(7200)));
    const CalendarEvent elsewhere = this->save(itemEvent(other, QStringLiteral("5"), kEnd));

    // The store assigns the identifiers and the order of the results is not under test, so both
    // sides are sorted before they are compared.
    auto ids = [](const QList<CalendarEvent>& events) {
        QStringList r;
        for (const CalendarEvent& e : events)
            r.append(e.identifier);
        r.sort();
        return r;
    };
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    // Relative to kEnd the window runs from -60 to 3600 seconds. The second event spans -600 to
    // 300 and merely reaches into it, the third spans 0 to 900. The first is over at -2700 and the
    // fourth begins at 7200.
    const QDateTime from = kEnd.addSecs(-60), to = kEnd.addSecs(3600);
    EXPECT_EQ(ids(this->store->events(from, to, {this->calendar})), sorted({across.identifier, inside.identifier}));
    // Without a list of calendars the search covers them all, so the event in the other calendar
    // joins.
    EXPECT_EQ(ids(this->store->events(from, to)),
              sorted({across.identifier, inside.identifier, elsewhere.identifier}));
    // A window of one second is enough when the event starts exactly at its beginning.
    EXPECT_EQ(ids(this->store->events(kEnd.addSecs(7200), kEnd.addSecs(7201), {this->calendar})),
              QStringList{after.identifier});
    // Ends at -3601, one second before the earliest event starts.
    EXPECT_TRUE(this->store->events(kEnd.addSecs(-7200), kEnd.addSecs(-3601), {this->calendar}).isEmpty());
    Q_UNUSED(before);
}

TYPED_TEST(CalendarStoreTest, UpdateKeepsWhatOtherProgramsAdded)
{
    CalendarEvent e = this->save(itemEvent(this->calendar, QStringLiteral("77"), kEnd));
    // Another program adds a description, a property of its own and a mail alarm.
    QByteArray text = this->backend.storedEvent(this->calendar, e.identifier);
    ASSERT_FALSE(text.isEmpty());
    const QByteArray extra = "DESCRIPTION:Bring the lens cap\r\nX-OTHER-APP:kept\r\n"
                             "BEGIN:VALARM\r\nACTION:EMAIL\r\nTRIGGER:-PT2H\r\nSUMMARY:Soon\r\n"
                             "DESCRIPTION:Soon\r\nATTENDEE:mailto:me@example.org\r\nEND:VALARM\r\n";
    // The last END:VEVENT closes the event itself, so the lines land inside it but outside any
    // alarm. A result of -1 would mean there was no event to extend.
    const qsizetype endAt = text.lastIndexOf("END:VEVENT");
    ASSERT_GT(endAt, 0);
    text.insert(endAt, extra);
    this->backend.writeOutside(this->calendar, text);
    // The store learns of the outside write some time later, so it is asked until the mail alarm
    // appears. A timeout is not reported here but by the check of the alarm count below.
    waitFor([&] { return this->store->event(this->calendar, e.identifier)->alarms.size() == 1; }, 10000);

    CalendarEvent read = *this->store->event(this->calendar, e.identifier);
    ASSERT_EQ(read.alarms.size(), 1);
    EXPECT_EQ(read.alarms[0].kind, CalendarAlarmKind::Email);
    // PT2H is 7200 seconds, negative because the alarm comes before the start.
    EXPECT_EQ(read.alarms[0].relativeOffset, -7200);
    read.title = QStringLiteral("Leica M6, relisted");
    read.startDate = kEnd.addDays(1);
    read.endDate = read.startDate.addSecs(900);
    read.alarms.append(CalendarAlarm::display(-300));
    read = this->save(read);

    const Stored s(this->backend.storedEvent(this->calendar, e.identifier));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.text(ICAL_SUMMARY_PROPERTY), QStringLiteral("Leica M6, relisted"));
    EXPECT_EQ(s.start(), kEnd.addDays(1).toSecsSinceEpoch());
    // The description, the foreign property and the attendee survive only if saving edits the
    // stored event instead of writing a new one from the fields the test changed.
    EXPECT_EQ(s.text(ICAL_DESCRIPTION_PROPERTY), QStringLiteral("Bring the lens cap"));
    const QByteArray raw = this->backend.storedEvent(this->calendar, e.identifier);
    EXPECT_TRUE(raw.contains("X-OTHER-APP:kept")) << raw.toStdString();
    EXPECT_TRUE(raw.contains("ATTENDEE:mailto:me@example.org")) << raw.toStdString();
    const auto alarms = s.alarms();
    ASSERT_EQ(alarms.size(), 2);
    // The kept alarm stays first and the appended one follows it.
    EXPECT_EQ(alarms[0].action, QStringLiteral("EMAIL"));
    EXPECT_EQ(alarms[1].action, QStringLiteral("DISPLAY"));
    EXPECT_EQ(alarms[1].trigger, -300);
}

TYPED_TEST(CalendarStoreTest, CollectedChangesAreSeenAndWrittenAtCommit)
{
    CalendarEvent a = itemEvent(this->calendar, QStringLiteral("1"), kEnd);
    CalendarEvent b = itemEvent(this->calendar, QStringLiteral("2"), kEnd.addSecs(60));
    Error error;
    // false collects the change in the store. The identifier is assigned already at this point,
    // and the checks after the commit use it.
    ASSERT_TRUE(this->store->saveEvent(a, false, &error));
    ASSERT_TRUE(this->store->saveEvent(b, false, &error));
    // Pending events are found like stored ones; the second starts 60 seconds into the range.
    EXPECT_EQ(this->store->events(kEnd, kEnd.addSecs(3600), {this->calendar}).size(), 2);
    ASSERT_TRUE(this->store->commit(&error)) << error.localizedDescription().toStdString();
    EXPECT_FALSE(this->backend.storedEvent(this->calendar, a.identifier).isEmpty());
    EXPECT_FALSE(this->backend.storedEvent(this->calendar, b.identifier).isEmpty());

    // The removal hides the event from this store at once, while the stored copy goes only with
    // the commit.
    ASSERT_TRUE(this->store->removeEvent(a, false, &error));
    EXPECT_FALSE(this->store->event(this->calendar, a.identifier));
    ASSERT_TRUE(this->store->commit(&error));
    EXPECT_TRUE(this->backend.storedEvent(this->calendar, a.identifier).isEmpty());
    EXPECT_FALSE(this->backend.storedEvent(this->calendar, b.identifier).isEmpty());

    // Gone already.
    EXPECT_FALSE(this->store->removeEvent(a, true, &error));
    // a still carries its identifier, so the second removal fails because nothing is stored under
    // it any more.
    EXPECT_EQ(error.code(), CalendarEventNotFound);
}

TYPED_TEST(CalendarStoreTest, NewEventWithItsOwnUidIsInsertedOnceThenUpdated)
{
    CalendarEvent e = itemEvent(this->calendar, QStringLiteral("9"), kEnd);
    e.identifier = QStringLiteral("quorvane-test-uid-1");
    e = this->save(e);
    EXPECT_EQ(e.identifier, QStringLiteral("quorvane-test-uid-1"));
    // Built anew instead of taken from the saved event, so it does not say where it is stored.
    // Only the UID can tell the store that this is an update.
    CalendarEvent again = itemEvent(this->calendar, QStringLiteral("9"), kEnd.addDays(3));
    again.identifier = QStringLiteral("quorvane-test-uid-1");
    again = this->save(again);
    // Twenty days hold both the old and the new start, so a second copy would be counted.
    const auto all = this->store->events(kEnd.addDays(-10), kEnd.addDays(10), {this->calendar});
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].startDate, kEnd.addDays(3));
}

TYPED_TEST(CalendarStoreTest, EventMovesToAnotherCalendar)
{
    const QString other = this->makeCalendar(QStringLiteral("Personal stuff"), QString());
    CalendarEvent e = this->save(itemEvent(this->calendar, QStringLiteral("5"), kEnd));
    // The alarm is added in the same save as the move, so the event must arrive with its edits and
    // not as the old stored text.
    e.alarms = {CalendarAlarm::display(-60)};
    // calendarIdentifier names the wanted calendar and storedCalendarIdentifier the present one; a
    // difference between them makes the save a move.
    e.calendarIdentifier = other;
    e = this->save(e);
    EXPECT_EQ(e.storedCalendarIdentifier, other);
    EXPECT_FALSE(this->store->event(this->calendar, e.identifier));
    EXPECT_TRUE(this->backend.storedEvent(this->calendar, e.identifier).isEmpty());
    const auto moved = this->store->event(other, e.identifier);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->url, e.url);
    EXPECT_EQ(moved->startDate, kEnd);
    ASSERT_EQ(moved->alarms.size(), 1);

    // Back into a calendar that meanwhile holds an event of that UID: one
    // event there, none left behind.
    CalendarEvent twin = itemEvent(this->calendar, QStringLiteral("5"), kEnd.addDays(1));
    // The twin has the same UID but starts a day later, so the start date tells which event is
    // left: kEnd is the moved one, kEnd plus a day would be the twin.
    twin.identifier = e.identifier;
    this->save(twin);
    CalendarEvent back = *moved;
    back.calendarIdentifier = this->calendar;
    back = this->save(back);
    EXPECT_FALSE(this->store->event(other, e.identifier));
    EXPECT_TRUE(this->backend.storedEvent(other, e.identifier).isEmpty());
    // No calendars are named, so a copy left in either one would be counted.
    const auto all = this->store->events(kEnd.addDays(-3), kEnd.addDays(3));
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].calendarIdentifier, this->calendar);
    EXPECT_EQ(all[0].startDate, kEnd);
}

TYPED_TEST(CalendarStoreTest, AnotherWritersChangeRaisesTheSignal)
{
    QSignalSpy spy(this->store.get(), &CalendarStore::changed);
    // The store has read the calendar, so it follows its events.
    EXPECT_TRUE(this->store->events(kEnd, kEnd.addDays(1), {this->calendar}).isEmpty());

    // A second store on the same backend plays the other writer; the first has to hear of it from
    // the backend.
    auto other = this->backend.makeStore();
    CalendarEvent e = itemEvent(this->calendar, QStringLiteral("31"), kEnd);
    Error error;
    ASSERT_TRUE(other->saveEvent(e, true, &error)) << error.localizedDescription().toStdString();
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }, 15000));
    const auto seen = this->store->event(this->calendar, e.identifier);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->url, e.url);

    // Also a program that is no store of ours.
    spy.clear();
    QByteArray text = this->backend.storedEvent(this->calendar, e.identifier);
    // The UID is unchanged, so this is an update of the same event. The count was cleared before,
    // as an old signal would satisfy the wait without it.
    text.replace("SUMMARY:", "SUMMARY:Changed ");
    this->backend.writeOutside(this->calendar, text);
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }, 15000));
    EXPECT_TRUE(this->store->event(this->calendar, e.identifier)->title.startsWith(QStringLiteral("Changed ")));
}

TYPED_TEST(CalendarStoreTest, InvalidEventsAndUnknownCalendarsAreRefused)
{
    struct Row
    {
        const char* name;
        CalendarEvent event;
        int code;
    };
    // Each event is a valid one with a single thing spoiled, so the error code can be traced to
    // that fault.
    CalendarEvent noStart = itemEvent(this->calendar, QStringLiteral("1"), kEnd);
    noStart.startDate = QDateTime();
    CalendarEvent backwards = itemEvent(this->calendar, QStringLiteral("1"), kEnd);
    backwards.endDate = kEnd.addSecs(-1);
    const QList<Row> rows = {
        {"no start", noStart, CalendarInvalidEvent},
        {"ends before it starts", backwards, CalendarInvalidEvent},
        {"unknown calendar", itemEvent(QStringLiteral("no-such-calendar"), QStringLiteral("1"), kEnd), CalendarNotFound},
    };
    // A copy per row, because saveEvent may write into the event and the rows are const.
    for (Row row : rows) {
        SCOPED_TRACE(row.name);
        Error error;
        EXPECT_FALSE(this->store->saveEvent(row.event, true, &error));
        EXPECT_EQ(error.domain(), CalendarErrorDomain);
        EXPECT_EQ(error.code(), row.code);
    }
    // A refused event must leave nothing behind in the calendar.
    EXPECT_TRUE(this->store->events(kEnd.addDays(-1), kEnd.addDays(1), {this->calendar}).isEmpty());
}

} // namespace
