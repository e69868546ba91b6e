/*
 * Reads command-line arguments into a dictionary, and looks up processes and application icons.
 * The process functions take their ids from the numeric directories under /proc and then read each
 * entry by itself, so a process may end between the two steps. Each call scans afresh and nothing
 * is cached.
 */
#include "MVProcessExtensions.h"

#include "MVImageExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace MVProcessInfo {

QVariantMap parsedArguments(const QStringList& arguments)
{
    QVariantMap result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (!arg.startsWith(QLatin1Char('-')))
            continue;
        // The arguments -port 80 -v give "-port" the value "80" and "-v" a null one. A negative
        // number such as -5 begins with a dash too, so it becomes a key and not a value.
        if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-'))) {
            result.insert(arg, arguments.at(i + 1));
            ++i;
        } else {
            result.insert(arg, QVariant());
        }
    }
    return result;
}

QVariantMap parsedArguments()
{
    return parsedArguments(QCoreApplication::arguments());
}

} // namespace MVProcessInfo

namespace MVWorkspace {

namespace {

QString commandName(const QString& pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends the name with a newline, which trimming removes.
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QStringList processIds()
{
    QStringList ids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // /proc also holds entries such as "sys" and "self"; only names that parse as a number are
    // kept.
    ids.erase(std::remove_if(ids.begin(), ids.end(), [](const QString& s) {
                  bool ok = false;
                  s.toLongLong(&ok);
                  return !ok;
              }),
              ids.end());
    // Compares as numbers, because as text "10" would sort before "9".
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    return ids;
}

} // namespace

QVariantList launchedBSDProcessInformations()
{
    QVariantList result;
    for (const QString& pid : processIds()) {
        const QString name = commandName(pid);
        if (name.isEmpty())
            continue; // the process ended meanwhile
        // The id is stored as a string, not as a number.
        result.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("id"), pid}});
    }
    return result;
}

bool amIAlreadyRunning()
{
    // The link in /proc/self leads to the executable of the calling process.
    return isRunningElsewhere(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

bool isRunningElsewhere(const QString& executablePath)
{
    const QString ownExe = QFileInfo(executablePath).canonicalFilePath();
    // An unresolved path is empty and would otherwise equal that of a process whose link cannot be
    // resolved either.
    if (ownExe.isEmpty())
        return false;
    const QString ownPid = QString::number(::getpid());
    const uint ownUid = ::getuid();
    for (const QString& pid : processIds()) {
        if (pid == ownPid)
            continue;
        const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(pid));
        if (exe.ownerId() != ownUid)
            continue;
        if (exe.canonicalFilePath() == ownExe)
            return true;
    }
    return false;
}

QImage iconForAppWithBundleIdentifier(const QString& bundleIdentifier)
{
    QImage icon = imageForApplicationBundleID(bundleIdentifier);
    return icon.isNull() ? defaultApplicationIcon() : icon;
}

} // namespace MVWorkspace
