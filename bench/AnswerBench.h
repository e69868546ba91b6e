#pragma once
// Side-by-side benchmarks of one large answer: reading it into records,
// freeing those records, and a bare libxml2 SAX pass over the same bytes;
// plus the memory the kept records take per listing.

#include <xml-services/MVGeneratedObject.h>

#include <QByteArray>

struct AnswerBench
{
    const char* name;                // "GetMyeBayBuying": benchmarks BM_<name>_Read and so on
    const QByteArray& (*data)();     // built once
    int listings;                    // listings the answer holds
    // Reads the answer; none when it was not read in full.
    MVGeneratedObjectPtr (*read)(const QByteArray& data);
};

// Registers BM_<name>_Read, BM_<name>_Free, BM_<name>_BareSax and
// BM_<name>_Resident (counters: resident and heap bytes per listing).
void registerAnswerBenchmarks(const AnswerBench& bench);

#define QV_ANSWER_BENCH(...)                                                                                           \
    namespace {                                                                                                        \
    [[maybe_unused]] const bool answerBenchRegistered = (registerAnswerBenchmarks(AnswerBench{__VA_ARGS__}), true);   \
    }
