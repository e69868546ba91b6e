// quorvane-update-helper: the steps of an update that may need administrator
// rights or must outlive the application. Arguments only; no shell.
//   copy <source> <destination>
//   move <source> <destination> <uid> <gid>
//   relaunch <pid> <application folder> [<temporary folder>]
//   unpack zip|image -d <folder> <file> [<most bytes unpacked, 2 GiB at most>]
#include <updater/fileops/MVCodeSignature.h>
#include <updater/fileops/MVFileTree.h>
#include <updater/fileops/MVPrivilegedHelper.h>

#include "MVUnpack.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: quorvane-update-helper copy <source> <destination>\n"
                 "       quorvane-update-helper move <source> <destination> <uid> <gid>\n"
                 "       quorvane-update-helper relaunch <pid> <application folder> [<temporary folder>]\n"
                 "       quorvane-update-helper unpack zip|image -d <folder> <file> [<byte limit>]\n");
    return 64;
}

bool number(const QString& text, qint64* out)
{
    bool ok = false;
    *out = text.toLongLong(&ok);
    return ok && *out >= 0;
}

// The path with its folder resolved once, here: every later step walks it
// without following links, so a link swapped in meanwhile stops the step.
QString resolvedFolder(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    const QString folder = info.dir().canonicalPath();
    if (folder.isEmpty() || info.fileName().isEmpty())
        return path;
    return folder == QLatin1String("/") ? folder + info.fileName()
                                        : folder + QLatin1Char('/') + info.fileName();
}

#ifdef QV_HELPER_PUBLIC_KEY
// The test build only: stops at every step QV_HELPER_PAUSE_AT names,
// writes the step's name to the fifo QV_HELPER_PAUSE_FIFO, and goes on when
// the test has opened the fifo for writing and closed it again.
void pauseForTest(const char* step)
{
    const char* at = std::getenv("QV_HELPER_PAUSE_AT");
    const char* fifo = std::getenv("QV_HELPER_PAUSE_FIFO");
    if (!at || !fifo || std::strcmp(at, step) != 0)
        return;
    const int out = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (out < 0)
        return;
    const QByteArray line = QByteArray(step) + '\n';
    const bool told = ::write(out, line.constData(), size_t(line.size())) == line.size();
    ::close(out);
    const int in = told ? ::open(fifo, O_RDONLY | O_CLOEXEC) : -1;
    if (in < 0)
        return;
    char buf[64];
    while (::read(in, buf, sizeof buf) > 0) {
    }
    ::close(in);
}
#endif

void stopUnpacking(int)
{
    MVUnpackStop();
}

} // namespace

int main(int argc, char** argv)
{
#ifdef QV_HELPER_PUBLIC_KEY
    // A build for tests trusts the test key instead of the release key.
    MVCodeSignature::setTrustedPublicKey(MVCodeSignature::publicKeyFromHex(QV_HELPER_PUBLIC_KEY));
    MVFileTree::setStepHook(pauseForTest);
#endif
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("copy") && args.size() == 2)
        return MVPrivilegedHelper::copy(resolvedFolder(args[0]), resolvedFolder(args[1]));
    if (command == QLatin1String("move") && args.size() == 4) {
        qint64 uid = 0, gid = 0;
        if (!number(args[2], &uid) || !number(args[3], &gid))
            return usage();
        return MVPrivilegedHelper::move(resolvedFolder(args[0]), resolvedFolder(args[1]), uid_t(uid),
                                        gid_t(gid));
    }
    if (command == QLatin1String("relaunch") && (args.size() == 2 || args.size() == 3)) {
        qint64 pid = 0;
        if (!number(args[0], &pid) || pid < 2 || args[1].isEmpty())
            return usage();
        const QString temporary = args.value(2);
        return MVPrivilegedHelper::relaunch(pid_t(pid), args[1],
                                            temporary.isEmpty() ? temporary : resolvedFolder(temporary));
    }
    if (command == QLatin1String("unpack") && (args.size() == 4 || args.size() == 5) &&
        args[1] == QLatin1String("-d")) {
        qint64 limit = kMVUnpackDefaultLimit;
        if (args.size() == 5 && (!number(args[4], &limit) || limit > kMVUnpackDefaultLimit))
            return usage();
        // A cancelled unpacking still takes away what it wrote.
        struct sigaction stop = {};
        stop.sa_handler = stopUnpacking;
        sigaction(SIGTERM, &stop, nullptr);
        sigaction(SIGINT, &stop, nullptr);
        return MVUnpack(args[0], args[2], args[3], limit);
    }
    return usage();
}
