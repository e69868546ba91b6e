// A GetMyeBayBuying answer of 5,000 listings read, decoded and filed into
// the shared item store, and the resident memory each stored item costs.
#include "BenchAnswers.h"

#include <core/items/RZCItemStorage.h>
#include <core/items/RZCResponseDecoder.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCAppDelegate.h>
#include <platform/Clock.h>
#include <trading-records/schema/EBayRecords.h>

#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

// The clock stands a day before the listings end, so every list is filed.
class StillClock : public qv::Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 20), QTime(18, 0), QTimeZone::utc()); }

protected:
    void schedule(qv::Timer&, qint64) override {}
    void unschedule(qv::Timer&) override {}
};

// One signed-in account, "me".
class BenchAccounts : public RZCAccountManagerProtocol
{
public:
    bool isSignedIn() const override { return true; }
    QString username() const override { return QStringLiteral("me"); }
    QString iafToken() const override { return QStringLiteral("token"); }
    QList<RZCAccountPtr> allAccounts() const override { return {}; }
    RZCAccountPtr defaultAccount() const override { return nullptr; }
    RZCAccountPtr accountWithID(const QString&) const override { return nullptr; }
    bool saveAccount(const RZCAccountPtr&) override { return false; }
};

class BenchDelegate : public RZCAppDelegateProtocol
{
public:
    std::shared_ptr<MVESConnector> defaultESConnectorForAccountID(const QString&) override { return nullptr; }
    std::shared_ptr<MVESConnector> defaultESConnectorForAccount(const std::shared_ptr<RZCAccount>&) override
    {
        return nullptr;
    }
    std::shared_ptr<MVEFConnector> defaultEFConnector() override { return nullptr; }
    std::shared_ptr<MVEbayConnector> ebayConnectorForAccountID(const QString&) override { return nullptr; }
    std::shared_ptr<MVEbayConnector> ebayConnectorForAccount(const std::shared_ptr<RZCAccount>&) override
    {
        return nullptr;
    }
    std::shared_ptr<RZCAccountManagerProtocol> accountManager() override { return m_accounts; }
    std::shared_ptr<RZCPreferencesManager> preferencesManager() override { return nullptr; }
    std::shared_ptr<RZCCredentialsManagerProtocol> credentialsManager() override { return nullptr; }
    std::shared_ptr<RZCSearchRequestManager> searchRequestManager() override { return nullptr; }
    std::shared_ptr<RZCItemEndTimeCache> itemEndTimeCache() override { return nullptr; }
    std::shared_ptr<RZCFavoritesManager> favoritesManager() override { return nullptr; }
    std::shared_ptr<RZCSynchronizer> synchronizer() override { return nullptr; }
    std::shared_ptr<RZCReadItemManager> readItemManager() override { return nullptr; }
    bool isOnline() const override { return false; }
    std::shared_ptr<RZCCalendarEventsController> calendarEventsController() override { return nullptr; }

private:
    const std::shared_ptr<BenchAccounts> m_accounts = std::make_shared<BenchAccounts>();
};

// Installs the clock and the provider for one benchmark.
class BenchSetting
{
public:
    BenchSetting()
    {
        qv::setClock(&m_clock);
        RZCSetAppDelegate(std::make_shared<BenchDelegate>());
        clearStore();
    }
    ~BenchSetting()
    {
        clearStore();
        RZCSetAppDelegate(nullptr);
        qv::setClock(nullptr);
    }
    static void clearStore()
    {
        const RZCItemStoragePtr store = RZCItemStorage::sharedRZCItemStorage();
        store->setItems({});
        store->setItemStageMapping({});
    }

private:
    StillClock m_clock;
};

// Heap bytes in use. Freed pages of earlier benchmarks are reused before
// the resident size grows, so the growth of the resident size alone would
// undercount; the bytes in use are what the stored items keep resident.
qint64 heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

void BM_DecodeGetMyeBayBuyingAnswerIntoStore(benchmark::State& state)
{
    BenchSetting setting;
    const QByteArray& data = benchGetMyeBayBuyingAnswer();
    qsizetype stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchSetting::clearStore();
        state.ResumeTiming();
        const auto response = EBayGetMyeBayBuyingResponseType::requestWithXMLData(data);
        RZCResponseDecoder::processGetMyEBayBuyingResponse(response, QStringLiteral("acc"), QStringLiteral("me"));
        stored = RZCItemStorage::sharedRZCItemStorage()->items().size();
    }
    if (stored != 5000)
        state.SkipWithError("not every listing was stored");
    state.counters["listings"] = 5000;
    state.counters["per_item"] =
        benchmark::Counter(double(state.iterations()) * 5000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeGetMyeBayBuyingAnswerIntoStore)->Unit(benchmark::kMillisecond);

// The memory that 5,000 filed listings keep (the read answer is held
// throughout, so only the stored items count), per item; target 4 KB.
void BM_ResidentMemoryPerStoredItem(benchmark::State& state)
{
    BenchSetting setting;
    const auto response = EBayGetMyeBayBuyingResponseType::requestWithXMLData(benchGetMyeBayBuyingAnswer());
    double perItem = 0;
    for (auto _ : state) {
        BenchSetting::clearStore();
        const qint64 before = heapBytesInUse();
        RZCResponseDecoder::processGetMyEBayBuyingResponse(response, QStringLiteral("acc"), QStringLiteral("me"));
        const qint64 after = heapBytesInUse();
        const qsizetype stored = RZCItemStorage::sharedRZCItemStorage()->items().size();
        perItem = stored ? double(after - before) / double(stored) : 0;
    }
    state.counters["bytes_per_item"] = perItem;
    state.counters["target_bytes"] = 4096;
}
BENCHMARK(BM_ResidentMemoryPerStoredItem)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
