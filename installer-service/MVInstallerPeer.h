#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

// The process at the other end of a connection, accepted only when it is
// this user's Quorvane: bin/quorvane of an application folder that is
// validly signed with the trusted key, the same process before and after the
// check.
struct MVInstallerPeer
{
    pid_t pid = 0;
    QString folder;          // its application folder, canonical
    QString temporaryFolder; // its $TMPDIR (else /tmp), canonical
    QString downloadsFolder; // <temporary folder>/TessarineDownloads

    static std::optional<MVInstallerPeer> check(int socket, QString* reason);
};
