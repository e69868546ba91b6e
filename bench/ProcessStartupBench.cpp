// Start-up of the real program to its shown window, as a user starts it (a
// new process: libraries loaded, settings registered, managers made, window
// shown) with an empty profile, beside a bare widget program built with it.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Runs the program until it says its window is shown; the time to that line.
double secondsToShownWindow(const QString& program, const QString& home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QV_TESTING"})
        env.remove(QString::fromLatin1(name));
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

} // namespace
