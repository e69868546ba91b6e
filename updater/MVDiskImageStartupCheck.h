#pragma once

#include <QString>
#include <functional>

// Offers to copy an application started from a read-only disk image (here:
// a read-only loop-mounted image) into the system-wide applications folder
// and to restart the copy. For the shell to run once at start-up; nothing
// calls it yet. Main thread.
class MVDiskImageStartupCheck
{
public:
    struct Environment
    {
        QString applicationFolder;  // the running application's folder
        QString applicationsFolder; // where the copy goes: /opt
        std::function<bool(const QString& path)> isReadOnlyDiskImage;
        qint32 processID = 0;
        std::function<void()> quit;
        // Starts the relaunch job; empty: the service when sandboxed, else
        // the helper directly (removing no folder).
        std::function<bool(qint32 processID, const QString& path, bool sandboxed)> relaunch;

        static Environment standard();
    };
    static Environment& environment();

    static void handleStartFromDiskImageIsSandboxed(bool sandboxed);
    static bool copyPathWithAuthentication(const QString& source, const QString& destination, bool sandboxed);
    static void performRestartAtPath(const QString& path, bool sandboxed);
};
