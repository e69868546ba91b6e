// The saved-search file at start-up: loading and saving 100 searches.
#include <core/searches/RZCSearchRequestManager.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSearches = 100;

// A store of 100 searches with the values a user sets (keywords, prices,
// filter flags, sellers, aspect values) in a temporary folder.
RZCSearchRequestManagerPtr filledStore(const QString& folder)
{
    auto store = std::make_shared<RZCSearchRequestManager>();
    store->setDocumentsDirectory(folder);
    for (int i = 0; i < kSearches; ++i) {
        RZCSearchRequestPtr search = store->addSearchRequestWithUID(QStringLiteral("BENCH-%1").arg(i));
        search->setTitle(QStringLiteral("Saved search number %1").arg(i));
        search->setQuery(QStringLiteral("vintage lamp shade %1").arg(i));
        search->setMinPrice(10.0 + i);
        search->setMaxPrice(200.0 + i);
        search->setCategoryIDString(QString::number(20000 + i));
        search->searchFilter()->setFreeShippingOnly(true);
        search->searchFilter()->setSellers({QStringLiteral("seller-a"), QStringLiteral("seller-b")});
        search->setAspectSets({{QStringLiteral("Brand"), QVariantList{QStringLiteral("Acme"), QStringLiteral("Zenith")}}});
        search->setUnreadCount(quint64(i));
    }
    return store;
}

// Each save after one search's unread count changed: all 100 archived and
// the file written.
void BM_SaveOneHundredSearches(benchmark::State& state)
{
    QTemporaryDir dir;
    const RZCSearchRequestManagerPtr store = filledStore(dir.path());
    const RZCSearchRequestPtr changed = store->searchRequestForSearchRequestID(QStringLiteral("BENCH-7"));
    quint64 unread = 0;
    for (auto _ : state) {
        changed->setUnreadCount(++unread);
        if (!store->saveSearchRequestsToTheFilesystem())
            state.SkipWithError("save failed");
    }
    state.counters["encodes"] = double(store->storeEncodes());
}
BENCHMARK(BM_SaveOneHundredSearches)->Unit(benchmark::kMillisecond);

// The save when nothing changed since the file was written (the one after a
// launch): nothing to archive.
void BM_SaveOneHundredUnchangedSearches(benchmark::State& state)
{
    QTemporaryDir dir;
    const RZCSearchRequestManagerPtr store = filledStore(dir.path());
    if (!store->saveSearchRequestsToTheFilesystem()) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state)
        if (!store->saveSearchRequestsToTheFilesystem())
            state.SkipWithError("save failed");
    state.counters["encodes"] = double(store->storeEncodes());
}
BENCHMARK(BM_SaveOneHundredUnchangedSearches)->Unit(benchmark::kMicrosecond);

void BM_LoadOneHundredSearches(benchmark::State& state)
{
    QTemporaryDir dir;
    if (!filledStore(dir.path())->saveSearchRequestsToTheFilesystem()) {
        state.SkipWithError("save failed");
        return;
    }
    qsizetype count = 0;
    for (auto _ : state) {
        RZCSearchRequestManager store;
        store.setDocumentsDirectory(dir.path());
        store.loadSearchRequestsFromTheFilesystem();
        count = store.unsortedSearchRequests().size();
    }
    if (count != kSearches)
        state.SkipWithError("wrong search count");
}
BENCHMARK(BM_LoadOneHundredSearches)->Unit(benchmark::kMillisecond);

} // namespace
