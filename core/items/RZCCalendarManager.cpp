/*
 * Lists the store's writable calendars, resolves stored identifiers to them, and writes, removes
 * and moves the events of items. The listing works from a cache filled on first use; creating the
 * own calendar, or a store signal with a different set, drops it so that the next listing reads
 * the store again. Removing and moving recognise an item's events by the URL built from the host
 * setting and the item ID. Both handle the matching events one at a time and commit once at the
 * end.
 */
#include "RZCCalendarManager.h"

#include "RZCCalendarEventProxy.h"
#include "RZCCalendarIdentifier.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QStringList>
#include <algorithm>

namespace {

// Events are 15 minutes long; removing and moving look 30 days ahead.
constexpr qint64 kEventSeconds = 900;
constexpr qint64 kFutureSeconds = 2592000;
// The own calendar's colour.
const QString kQuorvaneCalendarColor = QStringLiteral("#33d17a");

// A calendar set, comparable: what the list shows of each calendar.
QStringList keys(const QList<qv::Calendar>& calendars)
{
    QStringList r;
    // Title, colour and writability count besides the identifier, so renaming or recolouring a
    // calendar also makes the set differ.
    for (const qv::Calendar& c : calendars)
        r.append(QStringList{c.identifier, c.title, c.color, QString::number(int(c.type)),
                             c.allowsContentModifications ? QStringLiteral("1") : QStringLiteral("0")}
                     .join(QChar(0x1f)));
    // Sorted so that the same calendars in another order compare equal.
    r.sort();
    return r;
}

} // namespace

RZCCalendarManager::RZCCalendarManager(const qv::CalendarStorePtr& store)
    : m_eventStore(store ? store : qv::CalendarStore::create())
{
    connect(m_eventStore.get(), &qv::CalendarStore::changed, this, &RZCCalendarManager::eventStoreChanged);
}

RZCCalendarManager::~RZCCalendarManager()
{
    disconnect(m_eventStore.get(), nullptr, this, nullptr);
}

bool RZCCalendarManager::isAccessGranted() const
{
    return m_eventStore->isAccessGranted();
}

void RZCCalendarManager::requestCalendarAccessWithCompletion(
    std::function<void(bool granted, const qv::Error& error)> completion)
{
    m_eventStore->requestAccess(std::move(completion));
}

QList<RZCCalendarListEntry> RZCCalendarManager::calendars()
{
    // Cached unfiltered, read-only calendars included, because eventStoreChanged() compares it
    // with the store's full list.
    if (!m_allCalendars)
        m_allCalendars = m_eventStore->calendars();
    QList<RZCCalendarListEntry> r;
    bool hasOwn = false;
    for (const qv::Calendar& c : *m_allCalendars) {
        if (!c.allowsContentModifications)
            continue;
        // Reached only for writable calendars: a read-only "Quorvane" does not count, and the
        // placeholder is still added.
        hasOwn = hasOwn || c.title == kRZCQuorvaneCalendarTitle;
        r.append({c.title, rzcIdentifier(c), c});
    }
    if (!hasOwn)
        r.append({kRZCQuorvaneCalendarTitle, rzcPlaceholderIdentifier(), std::nullopt});
    // The stable sort leaves calendars with equal titles in the store's order, which decides the
    // one calendarWithRZCIdentifier() finds first.
    std::stable_sort(r.begin(), r.end(), [](const RZCCalendarListEntry& a, const RZCCalendarListEntry& b) {
        const bool aOwn = a.title == kRZCQuorvaneCalendarTitle, bOwn = b.title == kRZCQuorvaneCalendarTitle;
        if (aOwn != bOwn)
            return aOwn;
        return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    });
    return r;
}

std::optional<qv::CalendarSource> RZCCalendarManager::sourceForType(qv::CalendarSourceType type)
{
    for (const qv::CalendarSource& s : m_eventStore->sources())
        if (s.type == type)
            return s;
    return std::nullopt;
}

bool RZCCalendarManager::getType(qint64* type, QString* title, const QString& identifier)
{
    QV_ASSERT_PARAM(type, "type");
    QV_ASSERT_PARAM(title, "title");
    QV_ASSERT_PARAM(!identifier.isNull(), "identifier");
    // The first colon separates, so a title may hold colons itself: "1:Work: Team" gives type 1
    // and title "Work: Team".
    const qsizetype colon = identifier.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    // The integer value of the text: leading blanks, a sign, the digits up
    // to the first non-digit; 0 without digits.
    const QString head = identifier.left(colon).trimmed();
    // Parsed by hand to accept partial numbers: "-1" gives -1, "12ab" gives 12 and "abc" gives 0.
    qsizetype i = 0;
    const bool negative = i < head.size() && head[i] == QLatin1Char('-');
    if (i < head.size() && (head[i] == QLatin1Char('-') || head[i] == QLatin1Char('+')))
        ++i;
    qint64 value = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would not give 0
    // to 9; the limit of 128 keeps them out.
    for (; i < head.size() && head[i].isDigit() && head[i].unicode() < 128; ++i)
        value = value * 10 + (head[i].unicode() - '0');
    *type = negative ? -value : value;
    *title = identifier.mid(colon + 1);
    return true;
}

std::optional<qv::Calendar> RZCCalendarManager::calendarWithRZCIdentifier(const QString& identifier)
{
    // Catches a null identifier too, which getType() would assert on.
    if (identifier.isEmpty())
        return std::nullopt;
    qint64 type = 0;
    QString title;
    if (!getType(&type, &title, identifier))
        return std::nullopt;
    for (const RZCCalendarListEntry& entry : calendars()) {
        // The placeholder entry has no calendar, so that is tested before its type and title are
        // read.
        if (entry.calendar && qint64(entry.calendar->type) == type && entry.calendar->title == title)
            return entry.calendar;
    }
    return std::nullopt;
}

QString RZCCalendarManager::createQuorvaneCalendarWithError(qv::Error* error)
{
    qv::Calendar calendar;
    calendar.title = kRZCQuorvaneCalendarTitle;
    calendar.color = kQuorvaneCalendarColor;
    std::optional<qv::CalendarSource> source;
    for (const auto type : {qv::CalendarSourceType::Cloud, qv::CalendarSourceType::CalDAV,
                            qv::CalendarSourceType::Exchange}) {
        // The assignment inside the condition is intended: the loop ends at the first type that
        // has a source, and source keeps it.
        if ((source = sourceForType(type)))
            break;
    }
    if (!source) {
        const QList<qv::CalendarSource> all = m_eventStore->sources();
        if (!all.isEmpty())
            source = all.first();
    }
    // Without any source the save is still tried, and its result decides.
    if (source)
        calendar.source = *source;
    if (!m_eventStore->saveCalendar(calendar, true, error))
        return {};
    // The list must show the new calendar at once, before the store's signal arrives.
    m_allCalendars.reset();
    return rzcIdentifier(calendar);
}

QString RZCCalendarManager::viewItemHost()
{
    const QString host = qv::UserDefaults::standard().stringForKey(kRZCCalendarViewItemHostKey);
    // An unset and an empty setting both fall back to the default host.
    return host.isEmpty() ? kRZCCalendarDefaultViewItemHost : host;
}

QString RZCCalendarManager::urlForItemID(const QString& itemID) const
{
    QV_ASSERT_PARAM(!itemID.isEmpty(), "itemID");
    return QStringLiteral("https://") + viewItemHost() + QLatin1Char('/') + itemID;
}

void RZCCalendarManager::updateOrInsertEventWithInfo(const RZCItemPtr& item, const qv::Calendar& calendar,
                                                     qint64 alertTime, const QString& soundName)
{
    QV_ASSERT_PARAM(item, "item");
    QV_ASSERT_PARAM(calendar.isValid(), "calendar");
    const QString itemID = item->itemID();
    const QString title = item->title();
    RZCCalendarEventProxy proxy(m_eventStore, calendar, itemID);
    proxy.setTitle(title);
    proxy.setStartDate(item->endTime().toUTC());
    // Tested before the end is computed from the start; an item without an end time leaves the
    // calendar untouched.
    if (!proxy.startDate().isValid()) {
        MVLog("Could not save calendar proxy event for item '%@' (%@): no date", title, itemID);
        return;
    }
    // A listing that ends at 18:00 UTC gets an event from 18:00 to 18:15.
    proxy.setEndDate(proxy.startDate().addSecs(kEventSeconds));
    proxy.setUrl(urlForItemID(itemID));
    proxy.setLocation(item->locationString());
    proxy.setAlertTime(alertTime);
    proxy.setSoundName(soundName);
    qv::Error error;
    if (!proxy.save(&error))
        MVLog("Could not save calendar proxy event: %@", error.localizedDescription());
}

void RZCCalendarManager::removeAllFutureEventsForItemID(const QString& itemID, const qv::Calendar& calendar)
{
    QV_ASSERT_PARAM(!itemID.isEmpty(), "itemID");
    QV_ASSERT_PARAM(calendar.isValid(), "calendar");
    const QString url = urlForItemID(itemID);
    const QDateTime now = qv::now();
    for (const qv::CalendarEvent& e : m_eventStore->events(now, now.addSecs(kFutureSeconds), {calendar.identifier})) {
        // The whole URL must match, so removing item 123 leaves the events of item 1234 alone.
        if (e.url != url)
            continue;
        qv::Error error;
        // One failed removal is logged and the loop goes on; the commit below covers the others.
        if (!m_eventStore->removeEvent(e, false, &error))
            MVLog("Could not remove event: %@", error.localizedDescription());
    }
    qv::Error error;
    if (!m_eventStore->commit(&error))
        MVLog("Could not commit changes: %@", error.localizedDescription());
}

bool RZCCalendarManager::moveEventsFromCalendar(const qv::Calendar& from, const qv::Calendar& to, qv::Error* error)
{
    QV_ASSERT_PARAM(from.isValid(), "fromCalendar");
    QV_ASSERT_PARAM(to.isValid(), "toCalendar");
    QV_ASSERT_PARAM(error, "error");
    const QString prefix = QStringLiteral("https://") + viewItemHost() + QLatin1Char('/');
    const QDateTime now = qv::now();
    for (qv::CalendarEvent e : m_eventStore->events(now, now.addSecs(kFutureSeconds), {from.identifier})) {
        // Only events with an item-page URL are moved; other entries in the calendar stay where
        // they are.
        if (!e.url.startsWith(prefix))
            continue;
        e.calendarIdentifier = to.identifier;
        // A failure on a single event is only logged; the caller's error and the result come from
        // the commit.
        qv::Error saveError;
        if (!m_eventStore->saveEvent(e, false, &saveError))
            MVLog("Could not save event: %@", saveError.localizedDescription());
    }
    return m_eventStore->commit(error);
}

void RZCCalendarManager::eventStoreChanged()
{
    const QList<qv::Calendar> now = m_eventStore->calendars();
    // A cache not yet filled counts as an empty set, so the first signal posts if the store has
    // any calendar.
    if (keys(now) == keys(m_allCalendars.value_or(QList<qv::Calendar>())))
        return;
    // Dropped before posting, so an observer that calls calendars() during the notification gets
    // the new set.
    m_allCalendars.reset();
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCCalendarsDidChange, shared_from_this());
}
