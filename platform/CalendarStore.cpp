/*
 * Picks the session's calendar backend and builds the shared lookups on the backend's virtual
 * methods. create() tries the installed factory, then the desktop's server, then the calendar
 * folder. The factory is shared state behind a mutex; the lookups keep no cache and ask
 * calendars() afresh on each call.
 */
#include "CalendarStore.h"

#include "CalendarFolderStore.h"
#include "ProgramModule.h"
#include "eds/CalendarEdsModule.h"
#include "eds/CalendarEdsStore.h"

#include <mutex>

namespace qv {

namespace {

std::mutex g_factoryMutex;
std::function<std::shared_ptr<CalendarStore>()> g_factory;

} // namespace

CalendarStore::CalendarStore(QObject* parent) : QObject(parent) {}

CalendarStore::~CalendarStore() = default;

std::shared_ptr<CalendarStore> CalendarStore::openDesktopStore(Error* error)
{
    QString why;
    const auto open = QV_MODULE_ENTRY(kQuorvaneCalendarEdsModule, quorvaneOpenEdsCalendarStore, &why);
    if (!open) {
        setError(error, Error::withDescription(CalendarErrorDomain, CalendarAccessDenied,
                                               QStringLiteral("The calendar module cannot be loaded: %1").arg(why)));
        return nullptr;
    }
    std::shared_ptr<CalendarStore> store;
    // The store comes back through the pointer; if it stays null, create() falls back to the
    // folder.
    open(&store, error);
    return store;
}

std::shared_ptr<CalendarStore> CalendarStore::create()
{
    std::function<std::shared_ptr<CalendarStore>()> factory;
    {
        std::lock_guard lock(g_factoryMutex);
        // The factory is called on a copy outside the lock: the mutex is not recursive, so a
        // factory that itself called setFactory() would deadlock.
        factory = g_factory;
    }
    if (factory)
        return factory();
    if (CalendarEdsStore::isRegistryRunning()) {
        Error error;
        if (auto eds = openDesktopStore(&error))
            return eds;
        qWarning("Evolution Data Server does not answer (%s); calendars are kept in %s",
                 qPrintable(error.localizedDescription()), qPrintable(CalendarFolderStore::defaultFolder()));
    }
    return std::make_shared<CalendarFolderStore>();
}

void CalendarStore::setFactory(std::function<std::shared_ptr<CalendarStore>()> factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_factory = std::move(factory);
}

void CalendarStore::requestAccess(std::function<void(bool granted, const Error& error)> completion)
{
    // Both values are settled now, so completion reports the access at the time of the call. With
    // this as context, Qt drops the queued call if the store is destroyed first, and completion
    // then never runs.
    const bool granted = isAccessGranted();
    const Error error = granted ? Error() : accessError();
    QMetaObject::invokeMethod(
        this, [completion = std::move(completion), granted, error] { completion(granted, error); },
        Qt::QueuedConnection);
}

std::optional<Calendar> CalendarStore::calendarWithIdentifier(const QString& identifier)
{
    for (const Calendar& c : calendars())
        if (c.identifier == identifier)
            return c;
    return std::nullopt;
}

std::optional<CalendarEvent> CalendarStore::eventWithIdentifier(const QString& uid)
{
    if (uid.isEmpty())
        return std::nullopt;
    for (const Calendar& c : calendars())
        if (auto e = event(c.identifier, uid))
            return e;
    return std::nullopt;
}

} // namespace qv
