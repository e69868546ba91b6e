#pragma once

// The start-up benchmarks' homes: a well-used data folder (favourites, 100
// saved searches and 20,000 read marks, written once by the stores' own
// writers, never timed) or an empty profile.
#include "BenchApplication.h"

#include <app/shell/RZAppDelegate.h>
#include <app/shell/QuorvaneApplication.h>

#include <MVKit/MVBundle.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCReadItemManager.h>
#include <core/searches/RZCSynchable.h>
#include <core/searches/RZCSearchRequest.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <platform/SecretSettings.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace bench {

inline constexpr int kSearches = 100;
inline constexpr int kReadMarks = 20000;


inline void useHome(const QString& base)
{
    // What the previous launch left to the event loop ends before its
    // settings go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    qputenv("XDG_CONFIG_HOME", QDir(base).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(base).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(base).filePath(QStringLiteral("cache")).toLocal8Bit());
    // The secrets' loader reads the settings it was given on its own thread:
    // it ends before they go.
    qv::SecretSettings::reset();
    qv::UserDefaults::resetStandard();
}

// A home whose data folder holds `favorites` favourites, 100 saved searches
// and 20,000 read marks; with 0 favourites an empty profile (no files).
// Made once per count; the writes are the set-up's, never timed.
inline QString profile(int favoriteCount)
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

// The program's launch as its main() runs it, up to the window's first
// show: the launch goes on from the event loop once the accounts are in.
struct LaunchedProgram
{
    std::shared_ptr<RZAppDelegate> delegate;
    std::unique_ptr<RZMainWindow> window;
};

inline LaunchedProgram launchProgram()
{
    LaunchedProgram launched{std::make_shared<RZAppDelegate>(), nullptr};
    launched.delegate->awakeFromNib();
    RZCSetAppDelegate(launched.delegate);
    launched.window = std::make_unique<RZMainWindow>();
    launched.delegate->setWindow(launched.window.get());
    launched.delegate->applicationDidFinishLaunching();
    while (!launched.delegate->launchFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return launched;
}

} // namespace bench
