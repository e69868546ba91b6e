#include "AnswerBench.h"

#include "BareLibxml2Pass.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QFile>
#include <string>

namespace {

// Out of line and named, so callgrind can count each part alone
// (--toggle-collect=benchReadAnswer and so on).
[[gnu::noinline]] bool benchBareSaxPass(const QByteArray& data)
{
    return bench::bareLibxml2Pass(data);
}

// VmRSS of /proc/self/status, in bytes.
double residentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

[[gnu::noinline]] MVGeneratedObjectPtr benchReadAnswer(const AnswerBench& b, const QByteArray& data)
{
    return b.read(data);
}

[[gnu::noinline]] void benchFreeAnswer(MVGeneratedObjectPtr& r)
{
    r.reset();
}

double heapBytesInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

void readBench(benchmark::State& state, AnswerBench b)
{
    const QByteArray& data = b.data();
    // Once before, outside the counted call: the class tables are built on
    // first use, and a single counted read should not carry that.
    b.read(data);
    for (auto _ : state) {
        MVGeneratedObjectPtr r = benchReadAnswer(b, data);
        if (!r) {
            state.SkipWithError("answer not read");
            break;
        }
        benchmark::DoNotOptimize(r);
        state.PauseTiming(); // freeing is measured apart
        r.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
    state.counters["listings"] = b.listings;
}

void freeBench(benchmark::State& state, AnswerBench b)
{
    const QByteArray& data = b.data();
    for (auto _ : state) {
        state.PauseTiming();
        MVGeneratedObjectPtr r = benchReadAnswer(b, data);
        if (!r) {
            state.SkipWithError("answer not read");
            break;
        }
        state.ResumeTiming();
        benchFreeAnswer(r);
    }
    state.counters["listings"] = b.listings;
}

void bareBench(benchmark::State& state, AnswerBench b)
{
    const QByteArray& data = b.data();
    bench::bareLibxml2Pass(data); // libxml2's own first-use set-up, as for reading
    for (auto _ : state) {
        if (!benchBareSaxPass(data)) {
            state.SkipWithError("parse failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
    state.counters["MB"] = double(data.size()) / 1e6;
}

// What the records of one answer keep: resident memory (and heap in use)
// before and after reading it. Free pages are handed back before each
// measure, so neither the earlier runs nor the parser's own buffers (freed
// when the read ends) count.
void residentBench(benchmark::State& state, AnswerBench b)
{
    const QByteArray& data = b.data();
    double rss = 0, heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const double rss0 = residentBytes();
        const double heap0 = heapBytesInUse();
        state.ResumeTiming();
        MVGeneratedObjectPtr r = benchReadAnswer(b, data);
        state.PauseTiming();
        if (!r) {
            state.SkipWithError("answer not read");
            break;
        }
        malloc_trim(0);
        rss = residentBytes() - rss0;
        heap = heapBytesInUse() - heap0;
        r.reset();
        state.ResumeTiming();
    }
    state.counters["rss_per_listing"] = rss / b.listings;
    state.counters["heap_per_listing"] = heap / b.listings;
}

} // namespace

void registerAnswerBenchmarks(const AnswerBench& b)
{
    const std::string n = std::string("BM_") + b.name;
    benchmark::RegisterBenchmark((n + "_Read").c_str(), readBench, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "_Free").c_str(), freeBench, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "_BareSax").c_str(), bareBench, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "_Resident").c_str(), residentBench, b)->Unit(benchmark::kMillisecond)->Iterations(3);
}
