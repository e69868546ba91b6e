// The name a release download is saved under, from the server's
// Content-Disposition header (the input's first line) and the address (the
// rest): whatever they hold, the result is empty or a plain file name.
#include <updater/MVUpdater.h>

#include <testing/fuzz/FuzzSupport.h>

#include <QUrl>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = qv::fuzz::bytes(data, size);
    const qsizetype newline = input.indexOf('\n');
    const QByteArray header = newline < 0 ? input : input.left(newline);
    const QUrl url(newline < 0 ? QStringLiteral("https://downloads.example/Quorvane.zip")
                               : QString::fromUtf8(input.mid(newline + 1)));
    const QString name = MVUpdater::downloadFileName(header, url);
    if (name.isEmpty())
        return 0;
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name == QLatin1String(".") ||
        name == QLatin1String("..") || name.startsWith(QLatin1Char('.')))
        std::abort(); // it would name a path, a hidden file or no file
    return 0;
}
