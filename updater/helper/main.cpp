// quorvane-update-helper: the steps of an update that may need administrator
// rights or must outlive the application. Arguments only; no shell.
//   copy <source> <destination>
//   move <source> <destination> <uid> <gid>
//   relaunch <pid> <application folder> [<temporary folder>]
//   unpack zip|image -d <folder> <file>
#include <updater/fileops/MVCodeSignature.h>
#include <updater/fileops/MVPrivilegedHelper.h>

#include "MVUnpack.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: quorvane-update-helper copy <source> <destination>\n"
                 "       quorvane-update-helper move <source> <destination> <uid> <gid>\n"
                 "       quorvane-update-helper relaunch <pid> <application folder> [<temporary folder>]\n");
    return 64;
}

bool number(const QString& text, qint64* out)
{
    bool ok = false;
    *out = text.toLongLong(&ok);
    return ok && *out >= 0;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef QV_HELPER_PUBLIC_KEY
    // A build for tests trusts the test key instead of the release key.
    MVCodeSignature::setTrustedPublicKey(MVCodeSignature::publicKeyFromHex(QV_HELPER_PUBLIC_KEY));
#endif
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("copy") && args.size() == 2)
        return MVPrivilegedHelper::copy(args[0], args[1]);
    if (command == QLatin1String("move") && args.size() == 4) {
        qint64 uid = 0, gid = 0;
        if (!number(args[2], &uid) || !number(args[3], &gid))
            return usage();
        return MVPrivilegedHelper::move(args[0], args[1], uid_t(uid), gid_t(gid));
    }
    if (command == QLatin1String("relaunch") && (args.size() == 2 || args.size() == 3)) {
        qint64 pid = 0;
        if (!number(args[0], &pid) || pid < 2 || args[1].isEmpty())
            return usage();
        return MVPrivilegedHelper::relaunch(pid_t(pid), args[1], args.value(2));
    }
    if (command == QLatin1String("unpack") && args.size() == 4 && args[1] == QLatin1String("-d"))
        return MVUnpack(args[0], args[2], args[3]);
    return usage();
}
