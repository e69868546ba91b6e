// quorvane-sign: signs an application folder for the updater.
//   quorvane-sign --key <private key .pem> --version <text> --build <text> <folder>
//   quorvane-sign --public-key <private key .pem>    prints the public key (hex)
//   quorvane-sign --verify <public key hex> <folder>
#include <updater/fileops/MVApplicationFolder.h>
#include <updater/fileops/MVCodeSignature.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

// Command line front end to MVCodeSignature with three modes: print a public key, verify a folder,
// or sign one. main() tells the first two by their exact argument count and first word, and treats
// anything else as a signing call. The private key is read from a file, while the public key for
// verifying is given as hex text. The exit code is 0 on success, 1 when the operation fails and 64
// for a wrong command line.
int usage()
{
    std::fprintf(stderr, "usage: quorvane-sign --key <key.pem> --version <version> --build <build> <folder>\n"
                         "       quorvane-sign --public-key <key.pem>\n"
                         "       quorvane-sign --verify <public key hex> <folder>\n");
    return 64;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers cannot tell
// the two apart.
QByteArray readKey(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--public-key")) {
        const QByteArray key = MVCodeSignature::publicKeyOfPrivateKey(readKey(args[1]));
        // The comma operator prints the message and then yields 1 as the exit code.
        if (key.isEmpty())
            return std::fprintf(stderr, "no Ed25519 private key in %s\n", qPrintable(args[1])), 1;
        std::printf("%s\n", key.toHex().constData());
        return 0;
    }
    if (args.size() == 3 && args[0] == QLatin1String("--verify")) {
        const MVCodeSignature::Result r =
            MVCodeSignature::verify(args[2], MVCodeSignature::publicKeyFromHex(args[1].toLatin1()));
        if (!r.isValid())
            return std::fprintf(stderr, "%s\n", qPrintable(r.reason)), 1;
        std::printf("valid: %s %s (%s)\n", qPrintable(r.manifest.name), qPrintable(r.manifest.version),
                    qPrintable(r.manifest.build));
        return 0;
    }
    QString key, version, build, folder;
    // Each option takes the next argument as its value, unchecked; when one is repeated, the last
    // wins. An option at the end without a value fails its own test and, as it starts with "--",
    // is not taken for the folder either, so it ends in usage(). So do a second folder and a
    // "--verify" with the wrong number of arguments.
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--key") && !args.isEmpty())
            key = args.takeFirst();
        else if (a == QLatin1String("--version") && !args.isEmpty())
            version = args.takeFirst();
        else if (a == QLatin1String("--build") && !args.isEmpty())
            build = args.takeFirst();
        else if (folder.isEmpty() && !a.startsWith(QLatin1String("--")))
            folder = a;
        else
            return usage();
    }
    if (key.isEmpty() || version.isEmpty() || build.isEmpty() || folder.isEmpty())
        return usage();
    // Only a note: signing goes on, and sign() is given kName, not the folder's own name.
    if (QFileInfo(folder).fileName() != MVApplicationFolder::kName)
        std::fprintf(stderr, "note: the updater installs only a folder named %s\n",
                     qPrintable(MVApplicationFolder::kName));
    QString error;
    if (!MVCodeSignature::sign(folder, readKey(key), MVApplicationFolder::kName, version, build, &error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    return 0;
}
