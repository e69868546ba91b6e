/*
 * Starts the update helper, through pkexec unless the process is root already, and turns the
 * outcome into one exit status. Before it asks for rights, the runner walks from the helper up to
 * / and checks the owner and write bits of every step. Both ways of starting end in MVRunProgram,
 * which blocks until the child is done.
 */
#include "MVElevationRunner.h"

#include <MVKit/MVLog.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

bool MVIsRootOwnedPath(const QString& path)
{
    // Links are resolved first, so the folders checked are those that really hold the file. A
    // missing path resolves to an empty text and is answered with false.
    QString current = QFileInfo(path).canonicalFilePath();
    if (current.isEmpty())
        return false;
    for (;;) {
        struct stat st;
        if (stat(QFile::encodeName(current).constData(), &st) != 0)
            return false;
        if (st.st_uid != 0)
            return false;
        // Group or others may write only to a sticky folder (/tmp), and only
        // above the helper itself.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
            return false;
        if (current == QLatin1String("/"))
            return true;
        current = QFileInfo(current).absolutePath();
    }
}

int MVRunProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The child writes to the output streams of this process, and its input is the null device, so
    // it cannot wait for typing there.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return 127;
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return 128 + 9;
    return process.exitCode();
}

MVElevationRunner MVPolkitElevationRunner(const QString& helperPath)
{
    return [helperPath](const QStringList& arguments) -> int {
        if (geteuid() == 0)
            return MVRunProgram(helperPath, arguments);
        if (!MVIsRootOwnedPath(helperPath)) {
            MVLogWrite(
                QStringLiteral("refusing to run %1 with administrator rights: it is not owned by root alone")
                    .arg(helperPath));
            return kMVElevationRefused;
        }
        return MVRunProgram(QStringLiteral("pkexec"), QStringList{helperPath} + arguments);
    };
}
