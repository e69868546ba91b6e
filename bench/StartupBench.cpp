// Start-up to the shown window: with a well-used data folder (1,000 or 4,000
// favourites, 100 saved searches and 20,000 read marks, made once by the
// set-up in a temporary home with the stores' own writers) and with an
// empty profile, inside one process (ProcessStartupBench.cpp starts the
// program anew, beside a bare widget program).
#include "BenchApplication.h"

#include <app/shell/QuorvaneApplication.h>
#include <app/shell/RZAppDelegate.h>

#include <MVKit/MVBundle.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCReadItemManager.h>
#include <core/searches/RZCSynchable.h>
#include <core/searches/RZCSearchRequest.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <platform/LoopbackOnlyNetwork.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int kSearches = 100;
constexpr int kReadMarks = 20000;


void useHome(const QString& base)
{
    // What the previous launch left to the event loop ends before its
    // settings go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    qputenv("XDG_CONFIG_HOME", QDir(base).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(base).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(base).filePath(QStringLiteral("cache")).toLocal8Bit());
    qv::UserDefaults::resetStandard();
}

// A home whose data folder holds `favorites` favourites, 100 saved searches
// and 20,000 read marks; with 0 favourites an empty profile (no files).
// Made once per count; the writes are the set-up's, never timed.
QString profile(int favoriteCount)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> homes;
    auto& home = homes[favoriteCount];
    if (home)
        return home->path();
    home = std::make_unique<QTemporaryDir>();
    makeApplication();
    useHome(home->path());
    RZAppDelegate::initialize();
    if (favoriteCount == 0)
        return home->path();

    // A provider while the stores are written (they read settings through it).
    auto delegate = std::make_shared<RZAppDelegate>();
    delegate->awakeFromNib();
    RZCSetAppDelegate(delegate);
    const QString folder = MVBundle::mainBundle().existingApplicationSupportFolder();
    QDir().mkpath(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    auto favorites = std::make_shared<RZCFavoritesManager>();
    favorites->setDocumentsDirectory(folder);
    RZCSynchableMap map;
    for (int i = 0; i < favoriteCount; ++i) {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(QString::number(300000000000LL + i));
        item->setTitle(QStringLiteral("Film camera %1, tested, with strap").arg(i));
        item->setCurrency(QStringLiteral("USD"));
        item->setCurrentPrice(20.0f + float(i % 400));
        item->setQuantity(1);
        item->setListingType(1);
        item->setEndTime(now.addSecs(3600 + i * 60));
        const QString stage = i % 4 == 0 ? QStringLiteral("Won") : QStringLiteral("Active");
        QVariantMap payload{{QStringLiteral("stage"), stage}, {QStringLiteral("ebayname"), QString()},
                            {QStringLiteral("expire"), item->endTime()}};
        favorites->storage()->storeItem(item, stage, QString(), QString(), true);
        map.insert(item->storageKey(), std::make_shared<RZCSynchable>(item->storageKey(), now, false, payload));
    }
    favorites->setFavoriteDictionary(map);
    favorites->saveFavouritesToTheFilesystem();

    RZCSearchRequestManager searches;
    searches.setDocumentsDirectory(folder);
    for (int i = 0; i < kSearches; ++i)
        if (const auto search = searches.addSearchRequestWithUID()) {
            search->setTitle(QStringLiteral("Lens %1").arg(i));
            search->setQuery(QStringLiteral("vintage lens %1mm").arg(20 + i));
        }
    searches.saveSearchRequestsToTheFilesystem();

    auto readItems = std::make_shared<RZCReadItemManager>();
    for (int i = 0; i < kReadMarks; ++i)
        readItems->pushDelayedItemID(QString::number(400000000000LL + i), now.addDays(20));
    readItems->saveReadItemIDsToFilesystem();

    RZCSetAppDelegate(nullptr);
    return home->path();
}

void startupToWindow(benchmark::State& state, int favoriteCount)
{
    useHome(profile(favoriteCount));
    qsizetype readMarks = 0;
    qsizetype favorites = 0;
    qsizetype searches = 0;
    for (auto _ : state) {
        auto delegate = std::make_shared<RZAppDelegate>();
        delegate->awakeFromNib();
        RZCSetAppDelegate(delegate);
        auto window = std::make_unique<RZMainWindow>();
        delegate->setWindow(window.get());
        delegate->applicationDidFinishLaunching();
        // The rest of the launch follows once the accounts are loaded.
        while (!delegate->launchFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        window->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        readMarks = delegate->readItemManager()->allReadItemIDs().size();
        favorites = delegate->favoritesManager()->unsortedFavorites().size();
        if (const auto manager = delegate->searchRequestManager())
            searches = manager->searchRequestDictionary().size();
        window.reset();
        RZCSetAppDelegate(nullptr);
        delegate.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // What the launch read, so a broken set-up shows in the figures.
    state.counters["favorites"] = double(favorites);
    state.counters["read_marks"] = double(readMarks);
    state.counters["searches"] = double(searches);
}

// First: launching again in the same process after a full profile's launch
// has crashed in a timer event of the torn-down launch (the program makes
// one launch per process, so only this benchmark meets it).
void BM_StartupEmptyProfile(benchmark::State& state)
{
    startupToWindow(state, 0);
}
BENCHMARK(BM_StartupEmptyProfile)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_StartupToWindow(benchmark::State& state)
{
    startupToWindow(state, int(state.range(0)));
}
BENCHMARK(BM_StartupToWindow)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
