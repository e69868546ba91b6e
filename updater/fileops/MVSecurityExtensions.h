#pragma once

#include "MVElevationRunner.h"

#include <platform/Error.h>

#include <QByteArray>
#include <QString>
#include <functional>

// What the file operations reach outside themselves; tests replace parts.
struct MVFileOperationsEnvironment
{
    // The helper that does the privileged steps and the relaunch job.
    QString helperPath;
    MVElevationRunner runner;
    // May this process write there (the item itself, not its contents)?
    std::function<bool(const QString& path)> isWritable;
    // Moves an item to the user's trash; tells where it went.
    std::function<bool(const QString& path, QString* pathInTrash)> trash;
    // The ordinary move of a whole item.
    std::function<bool(const QString& from, const QString& to, QString* error)> move;

    // The running application's helper, polkit, and the real file system.
    static MVFileOperationsEnvironment standard();
};

// The file work of installing an update: replacing the application folder,
// copying it, clearing the quarantine mark and relaunching. Where this
// process may not write, the helper does the work with administrator rights.
// Everything is synchronous on the calling thread, reports by its result,
// logs its failures and never shows anything. One privileged operation at a
// time.
class MVSecurityExtensions
{
public:
    static MVFileOperationsEnvironment& environment();

    // The destination parked beside itself: "Quorvane" -> "Quorvane.old",
    // "a/Q.app" -> "a/Q.old.app".
    static QString temporaryPathForDestination(const QString& destination);

    static bool copyPathWithForcedAuthentication(const QString& source, const QString& destination);
    static bool movePathWithForcedAuthentication(const QString& source, const QString& destination);

    // Copies over whatever is at the destination (the old item goes to the
    // trash first); the error is set on the ordinary path only.
    static bool copyPathWithAuthentication(const QString& source, const QString& destination,
                                           qv::Error* error = nullptr);
    // Replaces the existing destination by the source. The old item goes to
    // the trash, and comes back when the move fails. A destination that
    // does not exist is never created: NO.
    static bool movePathWithAuthentication(const QString& source, const QString& destination,
                                           qv::Error* error = nullptr);
    // The ordinary replacement: the destination to the trash, then the
    // source in its place; when the move fails the destination comes back
    // from the trash. Nothing is moved when the trash step fails.
    static bool trashAndMove(const QString& source, const QString& destination, qv::Error* error = nullptr);

    // Starts the detached job that waits until the process has ended
    // (checking every 0.2 s, at most 3000 times), then starts bin/quorvane of
    // the application folder and removes the temporary folder. Returns at
    // once. Raises for a process ID below 2 or an empty path or folder.
    static void waitForApplicationWithProcessIDToQuit(qint32 processID, const QString& path,
                                                      const QString& temporaryFolder);
    // The same job; an empty temporary folder removes nothing. False when
    // the job could not start.
    static bool startRelaunchJob(qint32 processID, const QString& path, const QString& temporaryFolder);

    // Removes the named attribute (in the "user." name space, as the kit
    // names them); option 1: the link itself, not its target. 0 or -1 with
    // errno set (33 for a path that cannot be named).
    static int removeXAttr(const QByteArray& name, const QString& path, int options);
    // Clears the quarantine mark from the item and, for a folder, from all
    // below it (links themselves). Reports nothing.
    static void releaseItemFromQuarantine(const QString& path);

    static inline const QByteArray kQuarantineAttribute = QByteArrayLiteral("com.apple.quarantine");
};
