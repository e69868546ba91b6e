// A downloaded update as the helper unpacks it, before any signature of
// what it holds is checked: the archive readers, the entry checks and the
// byte limit, into a private folder that is emptied after each input.
#include <updater/fileops/MVFileTree.h>
#include <updater/helper/MVUnpack.h>

#include <testing/fuzz/FuzzSupport.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_folder;
QString g_startFolder; // the unpacking enters its folder; libFuzzer's paths are relative

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    g_folder = std::make_unique<QTemporaryDir>();
    g_startFolder = QDir::currentPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the reader; the rest is the download.
    const bool zip = data[0] & 1;
    const QString folder = g_folder->path() + QStringLiteral("/dl");
    QDir().mkpath(folder);
    const QString file = folder + (zip ? QStringLiteral("/Update.zip") : QStringLiteral("/Quorvane.tar"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) != qint64(size - 1))
            return 0;
    }
    MVUnpack(zip ? QStringLiteral("zip") : QStringLiteral("image"), folder, file, 1 << 20);
    QDir::setCurrent(g_startFolder);
    MVFileTree::removeTree(folder);
    return 0;
}
