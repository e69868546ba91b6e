// The data files as the program reads them at start, each into its own
// manager: the first byte picks "SavedFavorites.data", "SavedSearchDict.data",
// "ReadItems.data" or "ItemEndTimeCache.data", the rest is the file. What
// loads is saved again and loaded once more, as the next start would.
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItemEndTimeCache.h>
#include <core/items/RZCReadItemManager.h>
#include <core/searches/RZCSearchRequestManager.h>

#include <MVKit/MVBundle.h>
#include <platform/AtomicFile.h>
#include <platform/DamagedFiles.h>
#include <testing/fuzz/FuzzSupport.h>

#include <QDir>
#include <QFile>

namespace {

QString g_folder;

void write(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(g_folder).filePath(name);
    // A file set aside by the last input is no longer in the way.
    for (const QString& old : QDir(g_folder).entryList({name + QStringLiteral("*")}, QDir::Files))
        QFile::remove(QDir(g_folder).filePath(old));
    qv::writeFileAtomically(path, bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    g_folder = MVBundle::mainBundle().existingApplicationSupportFolder();
    QDir().mkpath(g_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray file = qv::fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        write(kRZCFavoritesFilename, file);
        for (int round = 0; round < 2; ++round) {
            auto manager = std::make_shared<RZCFavoritesManager>();
            manager->setDocumentsDirectory(g_folder);
            manager->loadFavouritesFromTheFilesystem();
            if (round == 0)
                manager->saveFavouritesToTheFilesystem();
        }
        break;
    }
    case 1: {
        write(kRZCSearchRequestsFilename, file);
        for (int round = 0; round < 2; ++round) {
            auto manager = std::make_shared<RZCSearchRequestManager>();
            manager->setDocumentsDirectory(g_folder);
            manager->loadSearchRequestsFromTheFilesystem();
            if (round == 0)
                manager->saveSearchRequestsToTheFilesystem();
        }
        break;
    }
    case 2: {
        write(kRZCReadItemFilename, file);
        for (int round = 0; round < 2; ++round) {
            auto manager = std::make_shared<RZCReadItemManager>();
            manager->loadReadItemIDsFromFilesystem();
            if (round == 0)
                manager->saveReadItemIDsToFilesystem();
        }
        break;
    }
    default: {
        write(kRZCItemEndTimeCacheFilename, file);
        for (int round = 0; round < 2; ++round) {
            RZCItemEndTimeCache cache;
            cache.setDocumentsDirectory(g_folder);
            cache.loadEndTimes();
            if (round == 0)
                cache.saveEndTimes();
        }
        break;
    }
    }
    // Nobody is told here: the list would only grow.
    qv::takeDamagedFiles();
    return 0;
}
