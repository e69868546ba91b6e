// The item list with 5,000 listings: installing a result with read items
// hidden, one tick of the automatic mark-as-read clock, and painting a
// screen of cards.
#include <app/shell/RZCollectionView.h>
#include <app/shell/RZItemCardDispatcher.h>
#include <app/shell/RZItemListController.h>
#include <app/shell/RZItemListModel.h>
#include <app/shell/RZItemListServices.h>
#include <app/shell/RZItemView.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCReadItemManager.h>
#include <MVKit/MVNSOperation.h>
#include <core/searches/RZCFindResult.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A widget application on the offscreen platform, with its settings in a
// folder of its own (the hide-read switch is a user default).
QApplication& application()
{
    static QTemporaryDir home;
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "quorvane_bench";
    static char* argv[] = {name, nullptr};
    // The initializer runs once, on the first call. The variables must be set before the
    // application is constructed, because Qt picks its platform plugin then.
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toLocal8Bit());
        // Comes after the folder variables are set. The benchmarks call application() before they
        // touch any defaults, which keeps this order.
        qv::UserDefaults::resetStandard();
        // Another benchmark of this program may have made it already.
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
            return existing;
        return new QApplication(argc, argv);
    }();
    return *app;
}

QList<RZCItemPtr> listings(int n)
{
    QList<RZCItemPtr> items;
    // Read once, so the end times are evenly spaced: item 0 ends after 600 s, item 1 after 630 s
    // and item 4999 after 150570 s, nearly 42 hours.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < n; ++i) {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(QString::number(200000000000LL + i));
        item->setTitle(QStringLiteral("Vintage lens %1 with caps and case").arg(i));
        item->setCurrency(QStringLiteral("USD"));
        item->setCurrentPrice(5.0f + float(i % 300));
        item->setBidCount(i % 9);
        item->setQuantity(1);
        // The cycles of 5 and 3 overlap, so the list holds each combination of listing type and
        // buy-now price; item 15 has both type 7 and a price of 99.
        item->setListingType(i % 5 == 0 ? 7 : 1);
        item->setBuyItNowPrice(i % 3 == 0 ? 99.0f : 0.0f);
        item->setEndTime(now.addSecs(600 + i * 30));
        items.append(item);
    }
    return items;
}

void BM_ItemListInstallWithHideRead(benchmark::State& state)
{
    application();
    // Set before the controller exists and removed after the loop, since the standard defaults are
    // shared by the whole process and would otherwise carry the switch into later benchmarks.
    qv::UserDefaults::standard().setBool(true, QStringLiteral("shouldHideReadItems"));
    auto favorites = std::make_shared<RZCFavoritesManager>();
    auto reads = std::make_shared<RZCReadItemManager>();
    const QList<RZCItemPtr> items = listings(5000);
    // Marks the even positions, 2500 of the 5000, so that hiding has a full half of the list to
    // work on.
    for (int i = 0; i < items.size(); i += 2)
        reads->markItemAsRead(*items.at(i));
    auto result = std::make_shared<RZCFindResult>();
    result->setItems(items);
    RZItemListController controller;
    controller.setupWithFavoritesManager(favorites, nullptr, reads);
    for (auto _ : state) {
        // The same result object is installed on each pass; building the listings and the read
        // marks stays outside the timing.
        controller.installFindResult(result);
        benchmark::DoNotOptimize(controller.items().size());
    }
    qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("shouldHideReadItems"));
}
BENCHMARK(BM_ItemListInstallWithHideRead)->Unit(benchmark::kMillisecond);

void BM_ItemListAutoReadTick(benchmark::State& state)
{
    application();
    auto favorites = std::make_shared<RZCFavoritesManager>();
    auto reads = std::make_shared<RZCReadItemManager>();
    auto result = std::make_shared<RZCFindResult>();
    result->setItems(listings(5000));
    RZItemListController controller;
    controller.setupWithFavoritesManager(favorites, nullptr, reads);
    controller.view()->resize(900, 800);
    controller.view()->show();
    // Events are run once after the window is shown and again after the install, so that work
    // queued by either is handled before the timing starts.
    QCoreApplication::processEvents();
    controller.installFindResult(result);
    QCoreApplication::processEvents();
    // Finding the visible items is timed together with processing them. Nothing is reset between
    // passes, so a later pass meets the state the earlier ones left.
    for (auto _ : state)
        controller.processAutoReadForVisibleItems(controller.sufficientlyVisibileItems());
}
BENCHMARK(BM_ItemListAutoReadTick)->Unit(benchmark::kMicrosecond);

void BM_ItemCardsPaintScreen(benchmark::State& state)
{
    application();
    const QList<RZCItemPtr> items = listings(20);
    RZItemCardDispatcher dispatcher;
    // Declared after the dispatcher whose address the cards receive, so the cards are destroyed
    // first.
    std::vector<std::unique_ptr<RZItemView>> cards;
    for (const RZCItemPtr& item : items) {
        cards.push_back(std::make_unique<RZItemView>(&dispatcher));
        cards.back()->setRepresentedObject(item);
    }
    const QSize size = RZItemView::cardSize();
    // Five columns by four rows, which must match the 20 listings. Card 7 is painted at column 7 %
    // 5 = 2, row 7 / 5 = 1.
    QImage screen(5 * size.width(), 4 * size.height(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Created on each pass, so the time covers opening and closing the painter as well as the
        // 20 cards.
        QPainter painter(&screen);
        for (size_t i = 0; i < cards.size(); ++i)
            RZItemCardDelegate::paintCard(&painter, QRect(QPoint(int(i % 5) * size.width(), int(i / 5) * size.height()), size),
                                          *cards[i], i == 0, true);
    }
}
BENCHMARK(BM_ItemCardsPaintScreen)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Picture downloads as the cards learn of them: an ended notice naming its
// item (the real ones are the picture operations of the item's card).
class NamedDownloads : public RZItemListServices
{
public:
    void downloadDetailsForItems(const QList<RZCItemPtr>&, bool, bool, bool) override {}
    void downloadGalleryImagesForItems(const QList<RZCItemPtr>&) override {}
    QString itemIDOfFinishedPictureDownload(const qv::Notification& ended) const override
    {
        // A notice without the itemID key gives an empty string.
        return ended.userInfo.value(QStringLiteral("itemID")).toString();
    }
};

// A card list of N items and one ended operation per item: the cost per
// notice stays flat as the list grows.
void BM_CardListOperationEnds(benchmark::State& state)
{
    application();
    NamedDownloads services;
    // Registers a pointer to a local object, so it is replaced by null at the end, while that
    // object still exists.
    RZSetItemListServices(&services);
    const QList<RZCItemPtr> items = listings(int(state.range(0)));
    RZItemListModel model;
    RZCollectionView grid;
    // The grid is attached while the model is empty, so the listings reach it as a change to its
    // model.
    grid.setItemModel(&model);
    model.setItems(items);
    auto& center = qv::NotificationCenter::defaultCenter();
    // One pass posts a notice for each item. With a flat cost per notice, the 5000 run therefore
    // takes about ten times as long per pass as the 500 run.
    for (auto _ : state)
        for (const RZCItemPtr& item : items)
            center.postNotificationName(MVNSNotificationOperation_ended, nullptr,
                                        {{QStringLiteral("itemID"), item->itemID()}});
    // Counts notices rather than passes, so the items-per-second figures of the two sizes can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * items.size());
    // Read once after the loop and not divided by the number of passes.
    state.counters["card_calls"] = double(grid.dispatcher().deliveries());
    RZSetItemListServices(nullptr);
}
BENCHMARK(BM_CardListOperationEnds)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
