// Joining the pages of a saved search, and the cloud merges of favourites
// and read marks at the sizes a large account reaches.
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCSynchMerger.h>

#include <platform/Clock.h>
#include <xml-services/schema/Finding.h>

#include <benchmark/benchmark.h>

namespace {

RZCItemPtr benchItem(const QString& id)
{
    auto item = std::make_shared<RZCItem>();
    item->setItemID(id);
    return item;
}

// Five pages of 200; each page repeats the last 20 items of the one before
// (listings that moved up while the search paged).
void BM_MergeFivePagesWithDeduplication(benchmark::State& state)
{
    constexpr int kPages = 5;
    constexpr int kPageSize = 200;
    constexpr int kOverlap = 20;
    std::vector<RZCFindResultPtr> pages;
    std::vector<std::shared_ptr<EFBaseFindingServiceResponse>> answers;
    qint64 next = 285000000000LL;
    for (int p = 0; p < kPages; ++p) {
        RZCFindResultItemList items;
        const qint64 first = p == 0 ? next : next - kOverlap;
        for (int i = 0; i < kPageSize; ++i)
            items.append(benchItem(QString::number(first + i)));
        next = first + kPageSize;
        auto page = std::make_shared<RZCFindResult>();
        page->setItems(items);
        pages.push_back(page);
        auto paging = std::make_shared<EFPaginationOutput>();
        paging->setPageNumber(p + 1);
        paging->setTotalPages(kPages);
        auto answer = std::make_shared<EFBaseFindingServiceResponse>();
        answer->setPaginationOutput(paging);
        answers.push_back(answer);
    }
    qsizetype count = 0;
    for (auto _ : state) {
        auto result = std::make_shared<RZCFindResult>();
        result->setItems(pages[0]->items());
        for (int p = 1; p < kPages; ++p)
            result->addPageFindResult(pages[p], answers[p], false, true);
        count = result->items().size();
        benchmark::DoNotOptimize(result);
    }
    if (count != kPages * kPageSize - (kPages - 1) * kOverlap)
        state.SkipWithError("wrong item count");
    state.counters["items"] = double(count);
}
BENCHMARK(BM_MergeFivePagesWithDeduplication)->Unit(benchmark::kMicrosecond);

// 1,000 favourites on both sides: a third newer here, a third newer on the
// server, the rest equal; some only on one side, some tombstones.
void BM_MergeFavoritesFromCloud(benchmark::State& state)
{
    constexpr int kRecords = 1000;
    const QDateTime now = qv::now();
    QVariantMap remote;
    for (int i = 0; i < kRecords; ++i) {
        if (i % 10 == 9)
            continue; // only here
        const QString key = QString::number(285000000000LL + i);
        const qint64 shift = i % 3 == 0 ? -60 : i % 3 == 1 ? 60 : 0;
        RZCSynchable record(
            key, now.addSecs(-3600 + shift), i % 7 == 0,
            {{"stage", "Won"}, {"ebayname", "buyer"}, {"meb", true}, {"title", "Remote title"}});
        remote.insert(key, record.dictionary());
    }
    auto makeLocal = [&] {
        RZCSynchableMap local;
        for (int i = 0; i < kRecords; ++i) {
            if (i % 10 == 4)
                continue; // only on the server
            const QString key = QString::number(285000000000LL + i);
            local.insert(key, std::make_shared<RZCSynchable>(
                                  key, now.addSecs(-3600), false,
                                  QVariantMap{{"stage", "Active"}, {"ebayname", "buyer"}, {"meb", false}}));
        }
        return local;
    };
    qsizetype pushed = 0;
    RZCSynchableMap local;
    RZCSynchableMap merged;
    QList<RZCSynchablePtr> push, deleted;
    for (auto _ : state) {
        // Fresh records each round (the merge marks some deleted); making
        // and freeing them is not timed.
        state.PauseTiming();
        merged.clear();
        push.clear();
        deleted.clear();
        local = makeLocal();
        state.ResumeTiming();
        merged = RZCSynchMerger::mergeFavoritesFromCloud(remote, local, push, deleted);
        pushed = push.size();
        benchmark::DoNotOptimize(merged);
    }
    state.counters["records"] = kRecords;
    state.counters["pushed"] = double(pushed);
}
BENCHMARK(BM_MergeFavoritesFromCloud)->Unit(benchmark::kMicrosecond);

// 300 read-mark groups of about 60 item IDs on both sides.
void BM_MergeReadItems(benchmark::State& state)
{
    constexpr int kGroups = 300;
    const QDateTime now = qv::now();
    RZCSynchableMap local;
    RZCSynchableMap remote;
    for (int g = 0; g < kGroups; ++g) {
        QString ids;
        for (int i = 0; i < 60; ++i)
            ids += QString::number(285000000000LL + g * 60 + i) + QLatin1Char('_');
        const QVariantMap payload{{"exp", now.addSecs(g % 4 == 0 ? -2 * 86400 : 3600)}, {"ids", ids}};
        const QString key = QStringLiteral("%1-group").arg(g);
        const qint64 shift = g % 3 == 0 ? -60 : g % 3 == 1 ? 60 : 0;
        if (g % 5 != 0)
            local.insert(key, std::make_shared<RZCSynchable>(key, now.addSecs(-600), false, payload));
        if (g % 5 != 1)
            remote.insert(key,
                          std::make_shared<RZCSynchable>(key, now.addSecs(-600 + shift), false, payload));
    }
    qsizetype added = 0;
    for (auto _ : state) {
        QList<RZCSynchablePtr> add, upload;
        QStringList fetch;
        RZCSynchMerger::mergeReaditemsWithLocalReaditems(local, remote, add, upload, fetch);
        added = add.size();
        benchmark::DoNotOptimize(upload);
    }
    state.counters["groups"] = kGroups;
    state.counters["added"] = double(added);
}
BENCHMARK(BM_MergeReadItems)->Unit(benchmark::kMicrosecond);

} // namespace
