#include "DamagedFiles.h"

#include "AtomicFile.h"
#include "NotificationCenter.h"

#include <mutex>

namespace qv {

namespace {

std::mutex g_mutex;
QList<DamagedFile> g_untold;

} // namespace

QString setDamagedFileAside(const QString& path, const QString& reason)
{
    const QString keptAs = moveFileAside(path);
    // A warning, not a levelled line: at the default level nothing else
    // would say why the program started without the file.
    qWarning("%s could not be read (%s); %s, and the program started without it", qPrintable(path),
             qPrintable(reason),
             keptAs.isEmpty() ? "it could not be moved aside" : qPrintable(QStringLiteral("it was kept as ") + keptAs));
    {
        std::lock_guard lock(g_mutex);
        g_untold.append({path, keptAs, reason});
    }
    NotificationCenter::defaultCenter().postNotificationName(DamagedFileSetAsideNotification);
    return keptAs;
}

QList<DamagedFile> takeDamagedFiles()
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_untold, {});
}

} // namespace qv
