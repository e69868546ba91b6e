#pragma once

#include <QImage>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace MVProcessInfo {

// Arguments as a dictionary: "-key" -> the following argument when it does
// not begin with "-", else the null marker (an invalid QVariant held under
// the key). Other arguments are ignored; later keys replace earlier ones.
QVariantMap parsedArguments(const QStringList& arguments);
QVariantMap parsedArguments(); // of this process

} // namespace MVProcessInfo

namespace MVWorkspace {

// One {"name", "id"} dictionary per process of the system, in table order.
QVariantList launchedBSDProcessInformations();

// True when another process of this user runs the same program.
bool amIAlreadyRunning();
// True when a process of this user other than this one runs that executable.
bool isRunningElsewhere(const QString& executablePath);

// The icon of the application with that desktop-file id (its desktop
// entry's Icon); the system's default application icon when no such
// application or icon is found.
QImage iconForAppWithBundleIdentifier(const QString& bundleIdentifier);

} // namespace MVWorkspace
