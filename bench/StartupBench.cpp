// Start-up to the shown window: with a well-used data folder (1,000 or 4,000
// favourites, 100 saved searches and 20,000 read marks, made once by the
// set-up in a temporary home with the stores' own writers) and with an
// empty profile, inside one process (ProcessStartupBench.cpp starts the
// program anew, beside a bare widget program).
#include "BenchProfiles.h"

#include <app/shell/QuorvaneApplication.h>
#include <core/searches/RZCSearchRequestManager.h>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

using bench::profile;
using bench::useHome;

void startupToWindow(benchmark::State& state, int favoriteCount)
{
    useHome(profile(favoriteCount));
    qsizetype readMarks = 0;
    qsizetype favorites = 0;
    qsizetype searches = 0;
    for (auto _ : state) {
        bench::LaunchedProgram launched = bench::launchProgram();
        std::shared_ptr<RZAppDelegate>& delegate = launched.delegate;
        std::unique_ptr<RZMainWindow>& window = launched.window;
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

namespace {

double mainThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The save a launch is followed by (favourites, saved searches, read marks,
// as the first cycle's coalesced saves do), against the launch's own
// window-thread CPU time, with 4,000 favourites: nothing changed, so the
// save should cost next to nothing.
void BM_SaveAfterLaunch(benchmark::State& state)
{
    useHome(profile(int(state.range(0))));
    double launchCpu = 0;
    double saveCpu = 0;
    double favoritesCpu = 0;
    double searchesCpu = 0;
    for (auto _ : state) {
        const double started = mainThreadCpuSeconds();
        bench::LaunchedProgram launched = bench::launchProgram();
        const double launchedAt = mainThreadCpuSeconds();
        launched.delegate->favoritesManager()->saveFavouritesToTheFilesystem();
        const double favoritesAt = mainThreadCpuSeconds();
        if (const auto searches = launched.delegate->searchRequestManager())
            searches->saveSearchRequestsToTheFilesystem();
        const double searchesAt = mainThreadCpuSeconds();
        launched.delegate->readItemManager()->saveReadItemIDsToFilesystem();
        const double savedAt = mainThreadCpuSeconds();
        favoritesCpu += favoritesAt - launchedAt;
        searchesCpu += searchesAt - favoritesAt;
        launchCpu += launchedAt - started;
        saveCpu += savedAt - launchedAt;
        state.PauseTiming();
        launched.window.reset();
        RZCSetAppDelegate(nullptr);
        launched.delegate.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["launch_cpu_ms"] = launchCpu * 1000 / double(state.iterations());
    state.counters["save_cpu_ms"] = saveCpu * 1000 / double(state.iterations());
    state.counters["save_favorites_ms"] = favoritesCpu * 1000 / double(state.iterations());
    state.counters["save_searches_ms"] = searchesCpu * 1000 / double(state.iterations());
    state.counters["save_share"] = launchCpu > 0 ? saveCpu / launchCpu : 0;
}
BENCHMARK(BM_SaveAfterLaunch)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
