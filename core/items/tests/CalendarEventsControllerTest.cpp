// The calendar-events controller: favourites keep their events in step,
// the preference changes with their questions, the own calendar.

#include "CalendarFixture.h"

#include <core/items/RZCCalendarEventsController.h>
#include <core/items/RZCCalendarIdentifier.h>
#include <platform/CalendarFolderStore.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QFile>

using namespace qv;
using namespace qv::test;

namespace {

// Runs a calendar-events controller against the fixture's in-memory store, favourites double and
// scripted alerts. A test first puts calendars and preferences in place, then calls start(). After
// that it changes a preference or posts a favourite and reads the outcome from the store, from the
// list of alerts and from the controller's current calendar. Preference changes are queued, so
// settle() has to run before their effect can be checked. Answers are used up in order and an
// empty list presses the first button, so a test that wants a refusal must fill the list before
// settle().
class CalendarEventsControllerTest : public CalendarFixture
{
protected:
    // Kept out of SetUp() so that a test can decide on calendars, access and preferences before
    // the controller first looks at them. The closing settle() runs work that is still queued from
    // those preference changes, so that it is not mistaken for an effect of the test's later
    // steps.
    void start()
    {
        controller = std::make_shared<RZCCalendarEventsController>();
        controller->awakeFromNib();
        settle();
    }
    // A running favourite ending in `days`.
    RZCItemPtr favourite(const QString& id, double days = 2, bool running = true)
    {
        // Fractions of a day are allowed, because the product is cut to whole seconds: 2 days give
        // 172800, and -1 gives an end one day in the past. The running flag is not derived from
        // the days, so an ended favourite needs both a negative number and false.
        auto item = makeCalendarItem(id, QStringLiteral("Item ") + id, clock.now().addSecs(qint64(days * 86400)));
        favorites->add(item, running);
        return item;
    }
    // The item IDs whose events a calendar holds, sorted.
    QStringList eventItems(const QString& calendarIdentifier) const
    {
        // The ID is the last path segment of the event's link, so ".../itm/101" gives "101". Two
        // events for one item would give the ID twice, which lets the exact list comparisons catch
        // duplicates too. Sorting makes them independent of the store's order.
        QStringList r;
        for (const CalendarEvent& e : store->allEvents(calendarIdentifier))
            r.append(e.url.section(QLatin1Char('/'), -1));
        r.sort();
        return r;
    }
    QString ownCalendarIdentifier() const
    {
        // Looks at the title alone, whatever the calendar's type, and takes the first match. The
        // result is the store's identifier, not the "type:title" text kept in the preference, and
        // a null string means that no such calendar exists.
        for (const Calendar& c : store->calendars())
            if (c.title == QStringLiteral("Quorvane"))
                return c.identifier;
        return {};
    }

    std::shared_ptr<RZCCalendarEventsController> controller;
};

TEST_F(CalendarEventsControllerTest, AlarmChoicesAndObservedKeys)
{
    const QVariantList times = RZCCalendarEventsController::allowedAlertTimes();
    const QList<std::pair<QString, int>> expected = {
        {"No Alert", 0},    {"1 Minute", 1},    {"2 Minutes", 2},   {"3 Minutes", 3}, {"5 Minutes", 5},
        {"10 Minutes", 10}, {"15 Minutes", 15}, {"30 Minutes", 30}, {"1 Hour", 60},   {"1 Day", 1440},
    };
    // Has to be an ASSERT, because the loop indexes the expected list by the position in the
    // actual one and would run past its end if there were more choices than expected.
    ASSERT_EQ(times.size(), expected.size());
    for (int i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(expected[i].first.toStdString());
        const QVariantMap m = times[i].toMap();
        EXPECT_EQ(m.value(QStringLiteral("title")).toString(), expected[i].first);
        EXPECT_EQ(m.value(QStringLiteral("tag")).toInt(), expected[i].second);
        // The type is checked on its own because toInt() would also turn the text "15" into 15,
        // and the line above would then pass for a tag that is not a number.
        EXPECT_EQ(m.value(QStringLiteral("tag")).metaType().id(), QMetaType::Int);
    }
    EXPECT_EQ(RZCCalendarEventsController::defaultKeysToObserve(),
              (QStringList{"defaultCalendarIdentifier", "defaultCalendarAlertTime", "defaultCalendarAlertAddSound",
                           "defaultCalendarAlertSoundName", "defaultCalendarGenerateEventAutomatically"}));
}

TEST_F(CalendarEventsControllerTest, SetupPicksTheCalendarOfThePreference)
{
    store->addCalendar(QStringLiteral("Work"), CalendarType::CalDAV);
    // Two kinds of identifier meet here. The preference holds the calendar's type number and
    // title, "1:Work" for a CalDAV calendar, while the store knows the same calendar as "Work".
    // The checks below expect the controller to have translated the first into the second.
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("1:Work"));
    start();
    ASSERT_TRUE(controller->calendar());
    EXPECT_EQ(controller->calendar()->identifier, QStringLiteral("Work"));
    EXPECT_EQ(controller->currentDefaults().value(QStringLiteral("values.defaultCalendarIdentifier")).toString(),
              QStringLiteral("1:Work"));
    // The alert time was never set, so the snapshot has no entry for it at all. A missing
    // preference stays missing here and is not filled in as 0.
    EXPECT_FALSE(controller->currentDefaults().contains(QStringLiteral("values.defaultCalendarAlertTime")));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(CalendarEventsControllerTest, FirstEventMakesTheOwnCalendarAndStoresItsIdentifierWithoutAQuestion)
{
    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    prefs()->setDefaultCalendarAlertTime(15);
    // The placeholder names no calendar in the store, so the controller starts without one
    // although generation is on. The calendar is made when the first event needs it.
    prefs()->setDefaultCalendarIdentifier(rzcPlaceholderIdentifier());
    start();
    EXPECT_FALSE(controller->calendar());

    favourite(QStringLiteral("101"));
    TestCalendarFavorites::post(QStringLiteral("101"));
    settle();
    const QString own = ownCalendarIdentifier();
    ASSERT_FALSE(own.isEmpty());
    // Storing the new identifier is itself a preference change, from "-1:Quorvane" to
    // "0:Quorvane", and it happens while generation is on. The same change made by the user would
    // bring up "Move Events?", so the empty alert list below shows that the controller recognises
    // its own write.
    EXPECT_EQ(prefs()->defaultCalendarIdentifier(), QStringLiteral("0:Quorvane"));
    EXPECT_EQ(eventItems(own), QStringList{QStringLiteral("101")});
    // The one alarm comes from the 15 minutes set above. With 0 minutes the event would have none.
    EXPECT_EQ(store->allEvents(own)[0].alarms.size(), 1);
    // Our own choice of calendar asks nothing and moves nothing.
    EXPECT_TRUE(alerts.isEmpty()) << alertTitles().join(", ").toStdString();

    // The next favourite goes to the same calendar; no second one is made.
    favourite(QStringLiteral("102"));
    TestCalendarFavorites::post(QStringLiteral("102"));
    settle();
    EXPECT_EQ(store->calendars().size(), 1);
    EXPECT_EQ(eventItems(own), (QStringList{"101", "102"}));
}

TEST_F(CalendarEventsControllerTest, OwnCalendarMadeBeforeIsTakenAgain)
{
    // The preference names a calendar of another computer.
    store->addCalendar(QStringLiteral("Quorvane"), CalendarType::Local, true, QStringLiteral("made-last-week"));
    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    // The title fits the existing calendar but the type does not: that one is Local, so its
    // identifier is "0:Quorvane". The lookup needs both parts to agree, which is why the
    // controller has no calendar after start().
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("1:Quorvane"));
    start();
    EXPECT_FALSE(controller->calendar());
    favourite(QStringLiteral("111"));
    TestCalendarFavorites::post(QStringLiteral("111"));
    settle();
    EXPECT_EQ(store->calendars().size(), 1) << "a second own calendar was made";
    EXPECT_EQ(eventItems(QStringLiteral("made-last-week")), QStringList{"111"});
    // The preference is corrected to the type of the calendar that was found, so the next lookup
    // succeeds directly.
    EXPECT_EQ(prefs()->defaultCalendarIdentifier(), QStringLiteral("0:Quorvane"));
}

TEST_F(CalendarEventsControllerTest, FavouritesKeepTheirEventsInStepWhileGenerationIsOn)
{
    const Calendar work = store->addCalendar(QStringLiteral("Work"));
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Work"));
    start();

    // Off: nothing is written.
    favourite(QStringLiteral("201"));
    TestCalendarFavorites::post(QStringLiteral("201"));
    EXPECT_TRUE(eventItems(work.identifier).isEmpty());

    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    // Setting the preference only queues the check, so the answer can still be supplied here
    // before settle() brings up the question. "Create" would have written an event for 201, which
    // is already running. Refusing keeps the calendar empty for the steps below.
    answers = {MVAlertSecondButtonReturn}; // "Don't Create"
    settle();
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Create Events?")});
    EXPECT_TRUE(eventItems(work.identifier).isEmpty());

    // Added, moved (end time changed), removed.
    auto item = favourite(QStringLiteral("202"));
    // There is no settle() between posting and checking. Favourite notifications are handled while
    // they are delivered, unlike preference changes, which wait for a later pass.
    TestCalendarFavorites::post(QStringLiteral("202"));
    EXPECT_EQ(eventItems(work.identifier), QStringList{"202"});
    item->setEndTime(item->endTime().addDays(1));
    TestCalendarFavorites::post(QStringLiteral("202"));
    // A size of 1 shows that the moved end changed the existing event instead of adding a second
    // one. The event starts at the item's end time, so its start has to follow by one day.
    ASSERT_EQ(store->allEvents(work.identifier).size(), 1);
    EXPECT_EQ(store->allEvents(work.identifier)[0].startDate, item->endTime());
    favorites->remove(QStringLiteral("202"));
    TestCalendarFavorites::post(QStringLiteral("202"));
    EXPECT_TRUE(eventItems(work.identifier).isEmpty());

    // A live record whose item is not there yet: its events go.
    favourite(QStringLiteral("203"));
    TestCalendarFavorites::post(QStringLiteral("203"));
    // The event must be there first. Otherwise the empty calendar after the record loses its item
    // would prove nothing.
    EXPECT_EQ(eventItems(work.identifier), QStringList{"203"});
    favorites->remove(QStringLiteral("203"));
    favorites->addRecordWithoutItem(QStringLiteral("203"));
    TestCalendarFavorites::post(QStringLiteral("203"));
    EXPECT_TRUE(eventItems(work.identifier).isEmpty());

    // A notification without a key changes nothing.
    NotificationCenter::defaultCenter().postNotificationName(kRZCFavoritesManagerFavoriteDidChangeStage);
    // Favourite 201 is still running and has no event, since the question was refused. If a
    // missing key were taken to mean all favourites, 201 would turn up here.
    EXPECT_TRUE(eventItems(work.identifier).isEmpty());
}

TEST_F(CalendarEventsControllerTest, WithoutAccessNothingIsWritten)
{
    store->addCalendar(QStringLiteral("Work"));
    // Access is the only obstacle in this test. The preference names an existing calendar,
    // generation is on and the favourite is running, so with access the event would be written.
    store->setAccessGranted(false);
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Work"));
    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    start();
    EXPECT_FALSE(controller->calendar());
    favourite(QStringLiteral("301"));
    TestCalendarFavorites::post(QStringLiteral("301"));
    settle();
    // The number of saves covers the whole store, so an event put into some other calendar would
    // show as well. The next check looks at Work alone.
    EXPECT_EQ(store->saves(), 0);
    EXPECT_TRUE(store->allEvents(QStringLiteral("Work")).isEmpty());
}

TEST_F(CalendarEventsControllerTest, AlarmChangeRewritesTheEventsOfAllRunningFavouritesAlsoWhileGenerationIsOff)
{
    const Calendar work = store->addCalendar(QStringLiteral("Work"));
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Work"));
    prefs()->setDefaultCalendarAlertTime(15);
    start();
    favourite(QStringLiteral("401"));
    favourite(QStringLiteral("402"));
    favourite(QStringLiteral("403"), -1, false); // ended
    // Called directly because generation was never switched on, so a posted favourite would write
    // nothing. This gives the later alarm changes some existing events to rewrite. 403 gets none
    // because it is not running.
    controller->updateOrInsertEventsForAllRunningFavorites();
    ASSERT_EQ(eventItems(work.identifier), (QStringList{"401", "402"}));

    struct Step
    {
        const char* name;
        std::function<void()> change;
        qint64 offset;
        CalendarAlarmKind kind;
        QString sound;
    };
    // The steps build on one another and must stay in this order, since no preference is reset in
    // between. "Glass" is stored in the second step while sound is off, which leaves the alarm a
    // silent display one, and takes effect in the third when sound is switched on. 60 minutes
    // become an offset of -3600 seconds.
    const QList<Step> steps = {
        {"15 to 60 minutes", [&] { prefs()->setDefaultCalendarAlertTime(60); }, -3600, CalendarAlarmKind::Display, {}},
        {"a sound name, sound off", [&] { prefs()->setDefaultCalendarAlertSoundName(QStringLiteral("Glass")); }, -3600,
         CalendarAlarmKind::Display, {}},
        {"sound on", [&] { prefs()->setDefaultCalendarAlertAddSound(true); }, -3600, CalendarAlarmKind::Audio,
         QStringLiteral("Glass")},
        {"another sound", [&] { prefs()->setDefaultCalendarAlertSoundName(QStringLiteral("Basso")); }, -3600,
         CalendarAlarmKind::Audio, QStringLiteral("Basso")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        settle();
        const auto events = store->allEvents(work.identifier);
        // Exactly two events must remain after each step: none was lost, none was doubled and the
        // ended favourite was not added. It also keeps the loop below from passing over an empty
        // list.
        ASSERT_EQ(events.size(), 2);
        for (const CalendarEvent& e : events) {
            ASSERT_EQ(e.alarms.size(), 1);
            EXPECT_EQ(e.alarms[0].relativeOffset, step.offset);
            EXPECT_EQ(e.alarms[0].kind, step.kind);
            EXPECT_EQ(e.alarms[0].soundName, step.sound);
        }
    }
    // 0 minutes: no alarm left.
    prefs()->setDefaultCalendarAlertTime(0);
    settle();
    for (const CalendarEvent& e : store->allEvents(work.identifier))
        EXPECT_TRUE(e.alarms.isEmpty());
    // Setting the same value again does nothing.
    const int saves = store->saves();
    prefs()->setDefaultCalendarAlertTime(0);
    settle();
    EXPECT_EQ(store->saves(), saves);
    EXPECT_TRUE(alerts.isEmpty());
}

// Each preference against what the controller saw before: a missing value
// counts as off, 0 or no text, and only a change is acted on.
TEST_F(CalendarEventsControllerTest, PreferenceIsActedOnOnlyWhenItDiffersFromWhatWasSeen)
{
    const Calendar work = store->addCalendar(QStringLiteral("Work"));
    const Calendar home = store->addCalendar(QStringLiteral("Home"));
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Work"));
    start();
    const RZCItemPtr item = favourite(QStringLiteral("451"));
    controller->updateOrInsertEventsForAllRunningFavorites();
    ASSERT_EQ(eventItems(work.identifier), QStringList{"451"});

    struct Row
    {
        const char* name;
        QString key;
        QVariant seen; // invalid: none seen
        QVariant now;  // invalid: not set
        QString alert; // the question asked, empty: none
        bool rewrites; // the running favourites' events are written again
        QString calendarAfter;
    };
    const QString gen = QStringLiteral("defaultCalendarGenerateEventAutomatically");
    const QString id = QStringLiteral("defaultCalendarIdentifier");
    const QString time = QStringLiteral("defaultCalendarAlertTime");
    const QString addSound = QStringLiteral("defaultCalendarAlertAddSound");
    const QString sound = QStringLiteral("defaultCalendarAlertSoundName");
    // Values are compared by meaning, not by form. Nothing seen and 0 now are equal, as are 0 and
    // the text "0", so neither row rewrites anything. Generation seen as on and now missing counts
    // as a change from on to off, so it asks "Delete Events?". The row with another calendar asks
    // nothing because generation has been cleared again by then.
    const QList<Row> rows = {
        {"generation off, none seen", gen, {}, false, {}, false, work.identifier},
        {"generation on, none seen", gen, {}, true, QStringLiteral("Create Events?"), false, work.identifier},
        {"generation on again", gen, true, true, {}, false, work.identifier},
        {"generation taken away while on", gen, true, {}, QStringLiteral("Delete Events?"), false, work.identifier},
        {"same calendar", id, QStringLiteral("0:Work"), QStringLiteral("0:Work"), {}, false, work.identifier},
        {"another calendar, generation off", id, QStringLiteral("0:Work"), QStringLiteral("0:Home"), {}, false,
         home.identifier},
        {"alarm 0, none seen", time, {}, 0, {}, false, work.identifier},
        {"alarm 0 as text, 0 seen", time, 0, QStringLiteral("0"), {}, false, work.identifier},
        {"alarm 5, none seen", time, {}, 5, {}, true, work.identifier},
        {"sound off, none seen", addSound, {}, false, {}, false, work.identifier},
        {"sound on", addSound, false, true, {}, true, work.identifier},
        {"no sound name, none seen", sound, {}, QString(), {}, false, work.identifier},
        {"a sound name", sound, {}, QStringLiteral("Glass"), {}, true, work.identifier},
        {"another key", QStringLiteral("defaultSiteID"), {}, 77, {}, false, work.identifier},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A rewrite shows as the item's new title in its event.
        const QString title = QStringLiteral("Title %1").arg(n++);
        // The title changes on the item alone and reaches the event only through a rewrite. The
        // running number makes it different in each row, so a title left by an earlier rewrite
        // cannot match.
        item->setTitle(title);
        // Undoes the switch to Home made by one of the rows, so that each row starts out from
        // Work.
        controller->setCalendar(work);
        answers = {MVAlertSecondButtonReturn}; // "Don't ...": the question alone is under test
        alerts.clear();
        const QString path = QStringLiteral("values.") + row.key;
        // The snapshot starts as a copy of the current one, so that only the row's own key can
        // differ. An invalid value leaves the key out altogether, which is not the same as storing
        // an empty one.
        QVariantMap seen = controller->currentDefaults();
        seen.remove(path);
        if (row.seen.isValid())
            seen.insert(path, row.seen);
        // What the user defaults hold now, acted on at once; the check the
        // change queued then finds it seen.
        if (row.now.isValid())
            UserDefaults::standard().setObject(row.now, row.key);
        else
            UserDefaults::standard().removeObjectForKey(row.key);
        controller->setCurrentDefaults(seen);
        // Calls the handler by hand with the prepared snapshot in place. The settle() after it
        // runs the check queued by the real change. That check must find the value already seen,
        // or the same question would appear twice and the list comparison below would fail.
        controller->observedValueofUserDefaultsForKeyPathChanged(path);
        settle();

        EXPECT_EQ(alertTitles(), row.alert.isEmpty() ? QStringList() : QStringList{row.alert});
        const QList<CalendarEvent> events = store->allEvents(work.identifier);
        ASSERT_EQ(events.size(), 1);
        // Comparing the two truth values tests both directions: a missing rewrite fails, and so
        // does a rewrite that should not have happened.
        EXPECT_EQ(events[0].title == title, row.rewrites);
        ASSERT_TRUE(controller->calendar());
        EXPECT_EQ(controller->calendar()->identifier, row.calendarAfter);

        // The key is taken out of the defaults and out of the snapshot, so the queued check
        // compares missing with missing and asks nothing. Generation left on, for example, would
        // make the later calendar row ask "Move Events?".
        UserDefaults::standard().removeObjectForKey(row.key);
        QVariantMap after = controller->currentDefaults();
        after.remove(path);
        controller->setCurrentDefaults(after);
        settle();
    }
}

TEST_F(CalendarEventsControllerTest, SwitchingGenerationAsksToCreateOrDelete)
{
    const Calendar work = store->addCalendar(QStringLiteral("Work"));
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Work"));
    start();
    favourite(QStringLiteral("501"));
    favourite(QStringLiteral("502"));
    favourite(QStringLiteral("503"), -2, false);

    answers = {MVAlertFirstButtonReturn};
    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("Create Events?"));
    EXPECT_EQ(alerts[0].informativeText,
              QStringLiteral("Do you want to create all calendar events for your active favorites?"));
    EXPECT_EQ(alerts[0].buttonTitles, (QStringList{"Create", "Don't Create"}));
    // "Create" covers the running favourites only. 503 ended two days ago and gets no event.
    EXPECT_EQ(eventItems(work.identifier), (QStringList{"501", "502"}));

    answers = {MVAlertSecondButtonReturn};
    prefs()->setDefaultGenerateCalendarEventAutomatically(false);
    settle();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].messageText, QStringLiteral("Delete Events?"));
    EXPECT_EQ(alerts[1].informativeText,
              QStringLiteral("Do you want to delete all calendar events for your active favorites?"));
    EXPECT_EQ(alerts[1].buttonTitles, (QStringList{"Delete", "Don't Delete"}));
    // Refusing the deletion keeps the events although generation is now off. Switching off stops
    // new events and leaves the old ones to the user's answer.
    EXPECT_EQ(eventItems(work.identifier), (QStringList{"501", "502"}));

    // One answer for each of the two questions, used in order. The settle() between the two
    // changes matters: without it the value could be back to off, as last seen, before it is
    // looked at, and no question would come.
    answers = {MVAlertFirstButtonReturn, MVAlertFirstButtonReturn};
    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    settle();
    prefs()->setDefaultGenerateCalendarEventAutomatically(false);
    settle();
    EXPECT_EQ(alertTitles().mid(2), (QStringList{"Create Events?", "Delete Events?"}));
    EXPECT_TRUE(eventItems(work.identifier).isEmpty());
}

TEST_F(CalendarEventsControllerTest, AnotherCalendarWhileGenerationIsOffMovesNothing)
{
    const Calendar work = store->addCalendar(QStringLiteral("Work"));
    const Calendar home = store->addCalendar(QStringLiteral("Home"));
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Work"));
    start();
    favourite(QStringLiteral("601"));
    controller->updateOrInsertEventsForAllRunningFavorites();
    ASSERT_EQ(eventItems(work.identifier), QStringList{"601"});

    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Home"));
    settle();
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_TRUE(controller->calendar());
    EXPECT_EQ(controller->calendar()->identifier, home.identifier);
    // With generation off the switch takes effect without a question, and the event stays in the
    // calendar it was written to.
    EXPECT_EQ(eventItems(work.identifier), QStringList{"601"});
    favourite(QStringLiteral("602"));
    controller->updateOrInsertEventsForAllRunningFavorites();
    // 601 now has an event in both calendars. The update looks in the current calendar, finds
    // nothing there and inserts a new event, while the one in Work stays.
    EXPECT_EQ(eventItems(home.identifier), (QStringList{"601", "602"}));
}

TEST_F(CalendarEventsControllerTest, AnotherCalendarWhileGenerationIsOnAsksToMove)
{
    const Calendar work = store->addCalendar(QStringLiteral("Work"));
    const Calendar home = store->addCalendar(QStringLiteral("Home"));
    const Calendar club = store->addCalendar(QStringLiteral("Club"));
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Work"));
    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    start();
    favourite(QStringLiteral("701"));
    // The 30 days limit what is moved, not what is written. The update below still gives this
    // favourite an event in Work, and the move then leaves it there.
    favourite(QStringLiteral("702"), 45); // beyond the 30 days that move
    controller->updateOrInsertEventsForAllRunningFavorites();

    answers = {MVAlertFirstButtonReturn}; // "Move Events"
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Home"));
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("Move Events?"));
    EXPECT_EQ(alerts[0].informativeText,
              QStringLiteral("Do you want to move all calendar events from the old calendar to the newly selected calendar?"));
    EXPECT_EQ(alerts[0].buttonTitles, (QStringList{"Move Events", "Don't Move"}));
    EXPECT_EQ(eventItems(home.identifier), QStringList{"701"});
    EXPECT_EQ(eventItems(work.identifier), QStringList{"702"});
    EXPECT_EQ(controller->calendar()->identifier, home.identifier);

    answers = {MVAlertSecondButtonReturn}; // "Don't Move"
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Club"));
    settle();
    EXPECT_EQ(alerts.size(), 2);
    // The answer decides about the events alone. The new calendar is taken either way, so after
    // "Don't Move" the controller uses Club while 701 stays in Home.
    EXPECT_EQ(controller->calendar()->identifier, club.identifier);
    EXPECT_EQ(eventItems(home.identifier), QStringList{"701"});
    EXPECT_TRUE(eventItems(club.identifier).isEmpty());
}

TEST_F(CalendarEventsControllerTest, MovingToThePlaceholderMovesNothingAndBreaksNothing)
{
    const Calendar work = store->addCalendar(QStringLiteral("Work"));
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Work"));
    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    start();
    favourite(QStringLiteral("801"));
    controller->updateOrInsertEventsForAllRunningFavorites();

    // The answer is to move, but the placeholder stands for a calendar that does not exist yet.
    // The events must therefore stay in Work, and the controller must not go on using Work as its
    // calendar.
    answers = {MVAlertFirstButtonReturn};
    prefs()->setDefaultCalendarIdentifier(rzcPlaceholderIdentifier());
    settle();
    EXPECT_EQ(alertTitles(), QStringList{"Move Events?"});
    EXPECT_EQ(eventItems(work.identifier), QStringList{"801"});
    EXPECT_FALSE(controller->calendar());
    // The next event makes the own calendar, as the placeholder promised.
    favourite(QStringLiteral("802"));
    TestCalendarFavorites::post(QStringLiteral("802"));
    settle();
    // Only 802 is here. Making the own calendar does not fetch 801, which stays in Work because
    // the notification concerned a single favourite.
    EXPECT_EQ(eventItems(ownCalendarIdentifier()), QStringList{"802"});
}

TEST_F(CalendarEventsControllerTest, MovingBeforeAnyCalendarWasChosenTakesTheChosenOne)
{
    const Calendar home = store->addCalendar(QStringLiteral("Home"));
    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    start();
    EXPECT_FALSE(controller->calendar());
    // No calendar was in use before, so there is nothing to move from, yet generation is on.
    // Agreeing to move must still end with Home as the calendar and must not write an own calendar
    // into the preference.
    answers = {MVAlertFirstButtonReturn};
    prefs()->setDefaultCalendarIdentifier(QStringLiteral("0:Home"));
    settle();
    ASSERT_TRUE(controller->calendar());
    EXPECT_EQ(controller->calendar()->identifier, home.identifier);
    EXPECT_EQ(prefs()->defaultCalendarIdentifier(), QStringLiteral("0:Home"));
    EXPECT_TRUE(ownCalendarIdentifier().isEmpty()) << "the own calendar was made over the user's choice";
}

TEST_F(CalendarEventsControllerTest, CalendarListIsCachedUntilTheCalendarsChange)
{
    store->addCalendar(QStringLiteral("Work"));
    start();
    EXPECT_EQ(controller->calendars().size(), 2); // the placeholder and Work
    store->addCalendar(QStringLiteral("Home"));
    // Still 2 although the store now has another calendar, because adding one announces nothing.
    // The cached list is dropped when the store announces the change on the next line.
    EXPECT_EQ(controller->calendars().size(), 2);
    store->announceChange();
    EXPECT_EQ(controller->calendars().size(), 3);
    EXPECT_TRUE(controller->calendars()[0].isPlaceholder());
}

// The whole road on the calendar folder: a favourite's event in the file.
TEST_F(CalendarEventsControllerTest, FavouritesEventLandsInTheCalendarFile)
{
    // Must come before start(), because a new calendar manager gets its store from this factory.
    // The fixture clears the factory again in TearDown().
    qv::CalendarStore::setFactory([] { return std::make_shared<CalendarFolderStore>(); });
    prefs()->setDefaultGenerateCalendarEventAutomatically(true);
    prefs()->setDefaultCalendarAlertTime(10);
    start();
    // The odd 30 seconds show that the end is written to the second. The event runs from 19:00:30
    // to 19:15:30, fifteen minutes later.
    auto item = makeCalendarItem(QStringLiteral("123456789"), QStringLiteral("Leica M6, boxed"),
                                 QDateTime(QDate(2026, 3, 5), QTime(19, 0, 30), Qt::UTC));
    favorites->add(item);
    TestCalendarFavorites::post(item->storageKey());
    settle();
    QFile file(CalendarFolderStore::defaultFolder() + QStringLiteral("/Quorvane.ics"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Each line is searched for on its own, so the order of the properties in the file does not
    // matter. Commas inside text values are escaped with a backslash in the iCalendar format, and
    // the 10 minutes become the trigger "-PT10M".
    for (const char* line : {"X-WR-CALNAME:Quorvane", "DTSTART:20260305T190030Z", "DTEND:20260305T191530Z",
                             "SUMMARY:Leica M6\\, boxed", "URL:https://www.ebay.com/itm/123456789",
                             "LOCATION:Berlin (10115)\\, DE", "ACTION:DISPLAY", "TRIGGER:-PT10M"})
        EXPECT_TRUE(bytes.contains(line)) << line << "\n" << bytes.toStdString();
}

} // namespace
