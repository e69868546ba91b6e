#pragma once

#include <QString>
#include <sys/types.h>

// The steps the update helper takes, with or without administrator rights.
// Each answers the helper's exit status: 0 done, 1 failed (the original
// destination back in place), 64 bad arguments.
namespace MVPrivilegedHelper {

// The destination folder is parked beside itself, the source copied in, the
// parked one removed. A destination file is copied over.
int copy(const QString& source, const QString& destination);
// The destination is parked, the source moved in and given the parked
// folder's owner and group, the parked one removed. The given owner must be
// the destination's.
int move(const QString& source, const QString& destination, uid_t uid, gid_t gid);
// Waits for the process to end (every 0.2 s, at most 3000 times), then
// starts bin/quorvane of the application folder; removes the temporary
// folder in any case (none given: nothing).
int relaunch(pid_t processID, const QString& applicationFolder, const QString& temporaryFolder);

// True when this process has administrator rights on behalf of another user
// (started through pkexec). Then copy and move work only on folders opened
// once and never followed through a link: the source must belong to the
// calling user (PKEXEC_UID); the destination's folder must be root's and
// writable by root alone; a destination already there must be a genuine
// release of a lower build; the source is copied into a staging folder in
// the destination's folder, verified there against the trusted signature,
// and only that copy is put in place (and, by move, given the owner).
// Each refusal is logged as "update helper: refusing <source>: <why>".
bool elevatedForAnotherUser();
// True while the process exists (a zombie counts as ended).
bool processExists(pid_t processID);

} // namespace MVPrivilegedHelper
