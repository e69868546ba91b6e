// Start-up of the real program as a user starts it (a new process:
// libraries loaded, settings registered, managers made, the stores read, the
// source list filled and the first cycle's searches queued: the launch's
// end, which the program reports in a line) with an empty profile and with
// well-used ones (1,000 or 4,000 favourites, 100 saved searches, 20,000 read
// marks), beside a bare widget program built with it (to its shown window).
// The program then runs on to 3 s, past the coalesced save after the
// launch, and its window thread's CPU time is taken at both points.
#include "BenchProfiles.h"

#include <app/shell/RZDemoMode.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>
#include <utility>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kRunOnMs = 3000;

// CPU seconds of a process's main thread so far (-1 when unreadable).
double mainThreadCpuSeconds(qint64 pid)
{
    QFile schedstat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (schedstat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = schedstat.readAll().split(' ');
        bool ok = false;
        const double ns = fields.value(0).toDouble(&ok);
        if (ok)
            return ns / 1e9;
    }
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis: utime is the 12th, stime the 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Start
{
    double seconds = -1;     // to the awaited line
    double cpuAtLine = -1;   // the main thread's CPU seconds then
    double cpuAtRunOn = -1;  // and at 3 s after the start (when run on)
};

// Runs the program until it prints `line` (with `runOn`, on to 3 s after its
// start). With `folders`, the profile's folders are base/config, base/data
// and base/cache (as the benchmarks' profiles are written).
Start startProgram(const QString& program, const QString& home, const QByteArray& line, bool folders = false,
                   bool runOn = false)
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
    Start start;
    while (!out.contains(line) && clock.elapsed() < 30000) {
        if (!process.waitForReadyRead(30000 - int(clock.elapsed())))
            break;
        out += process.readAllStandardOutput();
    }
    if (out.contains(line)) {
        start.seconds = double(clock.nsecsElapsed()) / 1e9;
        start.cpuAtLine = mainThreadCpuSeconds(process.processId());
        if (runOn) {
            while (clock.elapsed() < kRunOnMs && process.state() == QProcess::Running)
                QThread::msleep(std::min<qint64>(20, kRunOnMs - clock.elapsed()));
            start.cpuAtRunOn = mainThreadCpuSeconds(process.processId());
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return start;
}

// To the launch's end (the bare program: to its shown window).
double secondsToLaunchEnd(const QString& program, const QString& home, bool folders = false)
{
    const bool bare = program == QStringLiteral(QV_BENCH_BARE_PROGRAM);
    return startProgram(program, home, bare ? QByteArray("window shown:") : QByteArray("launch finished"), folders)
        .seconds;
}

void runProgram(benchmark::State& state, const QString& program)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh, empty profile for every start.
        QTemporaryDir home;
        state.ResumeTiming();
        const double seconds = secondsToLaunchEnd(program, home.path());
        if (seconds < 0) {
            state.SkipWithError("the launch did not finish");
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
        double bareSeconds = bareFirst ? secondsToLaunchEnd(QStringLiteral(QV_BENCH_BARE_PROGRAM), bareHome.path()) : 0;
        const double programSeconds = secondsToLaunchEnd(QStringLiteral(QV_BENCH_PROGRAM), programHome.path());
        if (!bareFirst)
            bareSeconds = secondsToLaunchEnd(QStringLiteral(QV_BENCH_BARE_PROGRAM), bareHome.path());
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

// A well-used profile (`favorites` favourites), its services pointed at a
// closed port on this machine: the program starts offline and reaches
// nothing outside it.
QString fullProfile(int favorites = 1000)
{
    static std::map<int, QString> homes;
    QString& home = homes[favorites];
    if (!home.isEmpty())
        return home;
    home = bench::profile(favorites);
    quint16 closed = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed = probe.serverPort();
    }
    const QJsonObject ports{{QStringLiteral("ebay"), closed}, {QStringLiteral("suggestions"), closed},
                            {QStringLiteral("cloud"), closed}};
    bench::useHome(home);
    qv::UserDefaults& settings = qv::UserDefaults::standard();
    {
        const qv::UserDefaults::WriteBatch batch(settings);
        const QVariantMap offline = RZDemoMode::settingsForPorts(ports);
        for (auto it = offline.begin(); it != offline.end(); ++it)
            settings.setObject(it.value(), it.key());
    }
    return home;
}

// The same program with the well-used profile; against the empty profile's
// start above, in the same run.
void BM_ProcessStartupFullProfile(benchmark::State& state)
{
    const QString home = fullProfile();
    for (auto _ : state) {
        const double seconds = secondsToLaunchEnd(QStringLiteral(QV_BENCH_PROGRAM), home, true);
        if (seconds < 0) {
            state.SkipWithError("the launch did not finish");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ProcessStartupFullProfile)->UseManualTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The empty profile and the 1,000- and 4,000-favourite ones started in turns
// (the first of the three rotating), each to its launch's end and run on to
// 3 s, past the coalesced save: medians of the wall time to the launch's
// end and of the window thread's CPU time to the end and to 3 s, their
// ratios, and the share the 4,000-favourite launch spends after its end
// (the save among it) against what it spent to the end.
void BM_ProcessStartupProfilesInTurns(benchmark::State& state)
{
    const QString small = fullProfile(1000);
    const QString large = fullProfile(4000);
    struct Runs
    {
        std::vector<double> wall, cpuToEnd, cpuTo3s, afterShare;
    };
    Runs runs[3];
    size_t turn = 0;
    for (auto _ : state) {
        bool failed = false;
        double iteration = 0;
        for (size_t k = 0; k < 3 && !failed; ++k) {
            const size_t which = (turn + k) % 3;
            state.PauseTiming();
            QTemporaryDir empty;
            state.ResumeTiming();
            const Start start = which == 0 ? startProgram(QStringLiteral(QV_BENCH_PROGRAM), empty.path(),
                                                          "launch finished", false, true)
                                           : startProgram(QStringLiteral(QV_BENCH_PROGRAM), which == 1 ? small : large,
                                                          "launch finished", true, true);
            if (start.seconds < 0 || start.cpuAtLine <= 0 || start.cpuAtRunOn < start.cpuAtLine) {
                failed = true;
                break;
            }
            Runs& r = runs[which];
            r.wall.push_back(start.seconds);
            r.cpuToEnd.push_back(start.cpuAtLine);
            r.cpuTo3s.push_back(start.cpuAtRunOn);
            r.afterShare.push_back((start.cpuAtRunOn - start.cpuAtLine) / start.cpuAtLine);
            iteration += start.seconds;
        }
        if (failed) {
            state.SkipWithError("a launch did not finish");
            break;
        }
        ++turn;
        state.SetIterationTime(iteration);
    }
    const char* names[3] = {"empty", "fav1000", "fav4000"};
    double wall[3], toEnd[3], to3s[3];
    for (int i = 0; i < 3; ++i) {
        wall[i] = median(runs[i].wall);
        toEnd[i] = median(runs[i].cpuToEnd);
        to3s[i] = median(runs[i].cpuTo3s);
        state.counters[std::string(names[i]) + "_end_ms"] = wall[i] * 1000;
        state.counters[std::string(names[i]) + "_cpu_end_ms"] = toEnd[i] * 1000;
        state.counters[std::string(names[i]) + "_cpu_3s_ms"] = to3s[i] * 1000;
    }
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    state.counters["full_vs_empty_end"] = ratio(wall[1], wall[0]);
    state.counters["full_vs_empty_cpu_3s"] = ratio(to3s[1], to3s[0]);
    state.counters["fav4000_vs_1000_end"] = ratio(wall[2], wall[1]);
    state.counters["fav4000_vs_1000_cpu_3s"] = ratio(to3s[2], to3s[1]);
    state.counters["fav4000_after_end_share"] = median(runs[2].afterShare);
}
BENCHMARK(BM_ProcessStartupProfilesInTurns)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace
