// Start-up of the real program to its shown window, as a user starts it (a
// new process: libraries loaded, settings registered, managers made, window
// shown) with an empty profile and with a well-used one (1,000 favourites,
// 100 saved searches, 20,000 read marks), beside a bare widget program
// built with it; and the empty profile and the bare program in turns, for
// their ratio.
#include "BenchProfiles.h"

#include <app/shell/RZDemoMode.h>

#include <QDir>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <utility>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>
#include <benchmark/benchmark.h>

namespace {

// Runs the program until it says its window is shown; the time to that line.
// With `folders`, the profile's folders are base/config, base/data and
// base/cache (as the benchmarks' profiles are written).
double secondsToShownWindow(const QString& program, const QString& home, bool folders = false)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QV_TESTING"})
        env.remove(QString::fromLatin1(name));
    if (folders)
        for (const auto& [name, leaf] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                         std::pair{"XDG_CACHE_HOME", "cache"}})
            env.insert(QString::fromLatin1(name), QDir(home).filePath(QString::fromLatin1(leaf)));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QV_REPORT_WINDOW_SHOWN"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray out;
    while (!out.contains("window shown:") && clock.elapsed() < 30000) {
        if (!process.waitForReadyRead(30000 - int(clock.elapsed())))
            break;
        out += process.readAllStandardOutput();
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return out.contains("window shown:") ? seconds : -1;
}

void runProgram(benchmark::State& state, const QString& program)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh, empty profile for every start.
        QTemporaryDir home;
        state.ResumeTiming();
        const double seconds = secondsToShownWindow(program, home.path());
        if (seconds < 0) {
            state.SkipWithError("the window was not shown");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_ProcessStartupEmptyProfile(benchmark::State& state)
{
    runProgram(state, QStringLiteral(QV_BENCH_PROGRAM));
}
BENCHMARK(BM_ProcessStartupEmptyProfile)->UseManualTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_ProcessStartupBareWindow(benchmark::State& state)
{
    runProgram(state, QStringLiteral(QV_BENCH_BARE_PROGRAM));
}
BENCHMARK(BM_ProcessStartupBareWindow)->UseManualTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The empty profile against the bare window, started in turns (each first
// every other time) so that what the machine does meanwhile falls on both
// alike: the ratio of their medians, as counters.
void BM_ProcessStartupEmptyProfileAgainstBareWindow(benchmark::State& state)
{
    std::vector<double> program;
    std::vector<double> bare;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir programHome;
        QTemporaryDir bareHome;
        state.ResumeTiming();
        const bool bareFirst = bare.size() % 2 == 0;
        double bareSeconds = bareFirst ? secondsToShownWindow(QStringLiteral(QV_BENCH_BARE_PROGRAM), bareHome.path()) : 0;
        const double programSeconds = secondsToShownWindow(QStringLiteral(QV_BENCH_PROGRAM), programHome.path());
        if (!bareFirst)
            bareSeconds = secondsToShownWindow(QStringLiteral(QV_BENCH_BARE_PROGRAM), bareHome.path());
        if (programSeconds < 0 || bareSeconds < 0) {
            state.SkipWithError("a window was not shown");
            break;
        }
        program.push_back(programSeconds);
        bare.push_back(bareSeconds);
        state.SetIterationTime(programSeconds);
    }
    const double programMedian = median(program);
    const double bareMedian = median(bare);
    state.counters["program_ms"] = programMedian * 1000;
    state.counters["bare_ms"] = bareMedian * 1000;
    state.counters["ratio"] = bareMedian > 0 ? programMedian / bareMedian : 0;
}
BENCHMARK(BM_ProcessStartupEmptyProfileAgainstBareWindow)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The well-used profile, its services pointed at a closed port on this
// machine: the program starts offline and reaches nothing outside it.
QString fullProfile()
{
    static const QString home = [] {
        const QString base = bench::profile(1000);
        quint16 closed = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            closed = probe.serverPort();
        }
        const QJsonObject ports{{QStringLiteral("ebay"), closed}, {QStringLiteral("suggestions"), closed},
                                {QStringLiteral("cloud"), closed}};
        bench::useHome(base);
        qv::UserDefaults& settings = qv::UserDefaults::standard();
        {
            const qv::UserDefaults::WriteBatch batch(settings);
            const QVariantMap offline = RZDemoMode::settingsForPorts(ports);
            for (auto it = offline.begin(); it != offline.end(); ++it)
                settings.setObject(it.value(), it.key());
        }
        return base;
    }();
    return home;
}

// The same program with the well-used profile; against the empty profile's
// start above, in the same run.
void BM_ProcessStartupFullProfile(benchmark::State& state)
{
    const QString home = fullProfile();
    for (auto _ : state) {
        const double seconds = secondsToShownWindow(QStringLiteral(QV_BENCH_PROGRAM), home, true);
        if (seconds < 0) {
            state.SkipWithError("the window was not shown");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ProcessStartupFullProfile)->UseManualTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace
