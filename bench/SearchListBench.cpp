// The real path from a saved search to the filled card list: the program's
// launch with one saved search whose answers come from a loopback fake of the
// Finding service, then the shown search run anew (its operation, the notices
// the operations post, the list and its cards). Wall time and the window
// thread's CPU time, for 500, 5,000 and 50,000 results; the ratios of
// neighbouring sizes are the figures to watch (linear: 10). Also the
// program's resident memory per listing once the list is filled (what the
// launch had before the first fill taken away).
#include "BenchApplication.h"
#include "BenchProfiles.h"
#include <app/shell/QuorvaneApplication.h>
#include <app/shell/RZAppDelegate.h>
#include <app/shell/RZCollectionView.h>
#include <app/shell/RZItemListController.h>

#include <MVKit/MVBundle.h>
#include <core/operations/MVEbayPreferencesManager.h>
#include <core/operations/RZCOperationManager.h>
#include <core/searches/RZCFindResultCache.h>
#include <core/searches/RZCSearchRequest.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <platform/LoopbackOnlyNetwork.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/FakeHttpServer.h>
#include <xml-services/MVGenericEbayConnector.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <QFile>

#include <ctime>
#include <unistd.h>

namespace {

// Resident bytes of this process now.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE));
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int elementNumber(const QByteArray& body, const QByteArray& element)
{
    const QByteArray open = "<" + element + ">";
    const qsizetype from = body.indexOf(open);
    if (from < 0)
        return 0;
    const qsizetype start = from + open.size();
    return body.mid(start, body.indexOf('<', start) - start).trimmed().toInt();
}

// Finding pages of `total` listings, in the page size asked for.
QByteArray findingPage(const QByteArray& call, int total, int page, int perPage)
{
    QByteArray items;
    int count = 0;
    for (int i = (page - 1) * perPage + 1; i <= std::min(total, page * perPage); ++i, ++count)
        items += "<item><itemId>" + QByteArray::number(120000000000LL + i) + "</itemId><title>Brass pocket watch " +
                 QByteArray::number(i) +
                 "</title><sellingStatus><currentPrice currencyId=\"USD\">12.5</currentPrice><bidCount>2</bidCount>"
                 "<timeLeft>P0DT2H0M0S</timeLeft></sellingStatus><listingInfo><listingType>Auction</listingType>"
                 "<endTime>2026-12-30T12:00:00.000Z</endTime></listingInfo></item>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
           "xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\"><soapenv:Header/><soapenv:Body><" +
           call + "Response xmlns=\"http://www.ebay.com/marketplace/search/v1/services\"><ack>Success</ack>"
           "<version>1.13.0</version><timestamp>2026-12-27T12:00:00.000Z</timestamp><searchResult count=\"" +
           QByteArray::number(count) + "\">" + items + "</searchResult><paginationOutput><pageNumber>" +
           QByteArray::number(page) + "</pageNumber><entriesPerPage>" + QByteArray::number(perPage) +
           "</entriesPerPage><totalPages>" + QByteArray::number((total + perPage - 1) / perPage) +
           "</totalPages><totalEntries>" + QByteArray::number(total) + "</totalEntries></paginationOutput></" + call +
           "Response></soapenv:Body></soapenv:Envelope>";
}

void BM_SearchFillsTheCardList(benchmark::State& state)
{
    const int total = int(state.range(0));
    QTemporaryDir home;
    const QString base = home.path();
    qputenv("XDG_CONFIG_HOME", QDir(base).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(base).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(base).filePath(QStringLiteral("cache")).toLocal8Bit());
    makeApplication();

    qv::test::FakeHttpServer server;
    server.on("*", "*", qv::test::FakeResponse::text(404, "not served here"));
    server.on("POST", "/services/search/FindingService/v1", [total](const qv::test::FakeRequest& request) {
        return qv::test::FakeResponse::text(
            200,
            findingPage(request.header("X-EBAY-SOA-OPERATION-NAME"), total, elementNumber(request.body, "pageNumber"),
                        std::max(1, elementNumber(request.body, "entriesPerPage"))),
            "text/xml");
    });
    if (!server.start()) {
        state.SkipWithError("no fake server");
        return;
    }
    qv::UserDefaults::resetStandard();
    MVEbayPreferencesManager::forgetSharedInstance();
    auto& defaults = qv::UserDefaults::standard();
    defaults.setObject(server.baseUrl() + QStringLiteral("/services/search/FindingService/v1"), kMVEFAPIURLDefaultsKey);
    defaults.setObject(server.baseUrl() + QStringLiteral("/shopping"), kMVESAPIURLDefaultsKey);
    RZAppDelegate::initialize();
    {
        auto provider = std::make_shared<RZAppDelegate>();
        provider->awakeFromNib();
        RZCSetAppDelegate(provider);
        RZCSearchRequestManager store;
        store.setDocumentsDirectory(MVBundle::mainBundle().existingApplicationSupportFolder());
        const RZCSearchRequestPtr search = store.addSearchRequestWithUID(QStringLiteral("BENCH-WATCHES"));
        search->setTitle(QStringLiteral("Pocket watches"));
        search->setQuery(QStringLiteral("pocket watch"));
        search->setMaxItemCount(quint64(total));
        store.saveSearchRequestsToTheFilesystem();
        RZCSetAppDelegate(nullptr);
    }

    bench::LaunchedProgram launched = bench::launchProgram();
    // The launched program before its list is filled (its first run is
    // still on the wire).
    const double residentBefore = residentBytes();
    std::shared_ptr<RZAppDelegate>& delegate = launched.delegate;
    std::unique_ptr<RZMainWindow>& window = launched.window;
    window->resize(1100, 700);
    window->show();
    RZItemListController* list = window->itemListController();
    int installed = 0;
    const qv::Observation counting = qv::NotificationCenter::defaultCenter().observe(
        kRZItemListControllerFindResultChanged, nullptr, [&](const qv::Notification&) { ++installed; });
    auto settle = [&](int results) {
        QElapsedTimer waited;
        waited.start();
        // Asleep until the next event (a tick at the latest): the window
        // thread's CPU time is the program's work, not this wait's polling.
        QTimer tick;
        tick.start(20);
        while ((installed < results || list->items().size() != total) && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The notices that follow the list (details, pictures) as well.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return list->items().size() == total;
    };
    if (!settle(1)) {
        state.SkipWithError("the launch's search did not fill the list");
        return;
    }

    double cpu = 0, wall = 0;
    for (auto _ : state) {
        RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID(
            QStringLiteral("BENCH-WATCHES"));
        const int before = installed;
        const double cpuStart = threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        // The shown search runs anew; its answer replaces the list.
        list->searchOptionsChanged();
        const bool filled = settle(before + 1);
        wall += double(clock.nsecsElapsed()) / 1e9;
        cpu += threadCpuSeconds() - cpuStart;
        if (!filled) {
            state.SkipWithError("the run did not fill the list");
            break;
        }
    }
    state.counters["main_thread_cpu_s"] = benchmark::Counter(cpu / double(state.iterations()));
    state.counters["wall_s"] = benchmark::Counter(wall / double(state.iterations()));
    const double residentAfter = residentBytes();
    state.counters["resident_mb"] = residentAfter / 1e6;
    state.counters["resident_kb_per_listing"] = (residentAfter - residentBefore) / 1024.0 / double(total);
    state.counters["cards"] = double(window->itemListController()->collectionView()->itemModel()
                                         ? window->itemListController()->collectionView()->itemModel()->rowCount()
                                         : 0);

    delegate->applicationWillTerminate();
    window.reset();
    RZCSetAppDelegate(nullptr);
    delegate.reset();
    MVEbayPreferencesManager::forgetSharedInstance();
    qv::setLoopbackOnlyNetwork(false);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SearchFillsTheCardList)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
