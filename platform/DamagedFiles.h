#pragma once

#include <QList>
#include <QString>

namespace qv {

// A settings or data file that could not be read and was moved aside.
struct DamagedFile
{
    QString path;   // where it was
    QString keptAs; // where it is now ("<path>.damaged-<time>"); empty when it could not be moved
    QString reason; // why it could not be read
};

// Moves an unreadable file aside (moveFileAside) so that the program starts
// without it and nothing later writes over it; says so in the log whatever
// the log level, and keeps it for takeDamagedFiles() so that the user is
// told. Posts DamagedFileSetAsideNotification (on the caller's thread).
// Returns the new path, empty when nothing was moved. Any thread.
QString setDamagedFileAside(const QString& path, const QString& reason);

// The files set aside since the last call, in the order they were; each is
// answered once, so the user is told of each once. Any thread.
QList<DamagedFile> takeDamagedFiles();

inline const QString DamagedFileSetAsideNotification = QStringLiteral("QVDamagedFileSetAsideNotification");

} // namespace qv
