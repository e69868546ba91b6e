#include "CalendarStore.h"

#include "CalendarFolderStore.h"
#include "eds/CalendarEdsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <mutex>

namespace qv {

namespace {

std::mutex g_factoryMutex;
std::function<std::shared_ptr<CalendarStore>()> g_factory;

using OpenEdsStore = bool (*)(std::shared_ptr<CalendarStore>*, Error*);
const char* const kEdsModuleName = "quorvane-calendar-eds.so";

// The calendar module: in lib/quorvane beside the program's bin folder (the
// build tree and an installed tree alike), or beside the program itself.
// Programs of the build tree elsewhere in it (the tests) take the build's.
// Loaded once; it stays for the process.
OpenEdsStore edsOpener(QString* why)
{
    static std::mutex mutex;
    static bool tried = false;
    static OpenEdsStore opener = nullptr;
    static QString failure;
    std::lock_guard lock(mutex);
    if (!tried) {
        tried = true;
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QDir here = QFileInfo(self).absoluteDir();
        QStringList candidates{here.absoluteFilePath(QStringLiteral("../lib/quorvane/") + QLatin1String(kEdsModuleName)),
                               here.absoluteFilePath(QLatin1String(kEdsModuleName))};
#ifdef QV_BUILD_TREE
        const QString tree = QDir(QStringLiteral(QV_BUILD_TREE)).canonicalPath();
        if (!tree.isEmpty() && self.startsWith(tree + QLatin1Char('/')))
            candidates.append(tree + QStringLiteral("/lib/quorvane/") + QLatin1String(kEdsModuleName));
#endif
        for (const QString& path : std::as_const(candidates)) {
            if (!QFileInfo::exists(path))
                continue;
            QLibrary module(path);
            module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
            opener = reinterpret_cast<OpenEdsStore>(module.resolve("quorvaneOpenEdsCalendarStore"));
            if (!opener)
                failure = module.errorString();
            break;
        }
        if (!opener && failure.isEmpty())
            failure = QStringLiteral("no %1 in %2").arg(QLatin1String(kEdsModuleName), candidates.join(QStringLiteral(", ")));
    }
    if (!opener && why)
        *why = failure;
    return opener;
}

std::shared_ptr<CalendarStore> openEdsStore(Error* error)
{
    QString why;
    const OpenEdsStore open = edsOpener(&why);
    if (!open) {
        setError(error, Error::withDescription(CalendarErrorDomain, CalendarAccessDenied,
                                               QStringLiteral("The calendar module cannot be loaded: %1").arg(why)));
        return nullptr;
    }
    std::shared_ptr<CalendarStore> store;
    open(&store, error);
    return store;
}

} // namespace

CalendarStore::CalendarStore(QObject* parent) : QObject(parent) {}

CalendarStore::~CalendarStore() = default;

std::shared_ptr<CalendarStore> CalendarStore::openDesktopStore(Error* error)
{
    return openEdsStore(error);
}

std::shared_ptr<CalendarStore> CalendarStore::create()
{
    std::function<std::shared_ptr<CalendarStore>()> factory;
    {
        std::lock_guard lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    if (CalendarEdsStore::isRegistryRunning()) {
        Error error;
        if (auto eds = openEdsStore(&error))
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
