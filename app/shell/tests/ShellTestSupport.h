/*
 * Lets shell controllers be tested without network, browser or dialogs. The fixture installs
 * recording services as the global item list services and puts fresh favourites and read-mark
 * managers into the test provider; a test then acts on a controller and reads what was asked for
 * from the recorded lists. Time comes from the test clock, and the helpers date their items by it.
 * The globals set here are shared by the whole process, so a derived fixture must call this SetUp
 * before its own work and this TearDown after it.
 */
#pragma once

#include <app/shell/RZItemListServices.h>
#include <app/shell/RZThumbnailCache.h>

#include <MVKit/MVAlertPanel.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCFindResultCache.h>
#include <core/searches/RZCSynchable.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/gui/Screenshot.h>
#include <testing/TestClock.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/core/TestFavoritesDoubles.h>
#include <testing/core/TestItemServices.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QStringList>
#include <gtest/gtest.h>

namespace qv::test {

// Stands in for the operation manager's Finding run, the details
// retriever, the covers and the browser: records every request.
class RecordingItemListServices : public RZItemListServices
{
public:
    // The arguments of one requested run; the count stays -1 unless a call sets it.
    struct FindingRun
    {
        std::shared_ptr<RZCSearchRequest> search;
        qint64 itemsOnFirstPage = -1;
        RZCFindingAPIContext context;
    };

    RZCFindingAPIBlockOperationPtr
    addFindingAPIOperationWithSearchRequest(const std::shared_ptr<RZCSearchRequest>& search, qint64 itemsOnFirstPage,
                                            const RZCFindingAPIContext& context) override
    {
        runs.append({search, itemsOnFirstPage, context});
        // Runs and covers share one list, so a test can check their order, such as "searching"
        // before or after "run".
        events.append(QStringLiteral("run"));
        // There is no operation behind the run, so it never ends by itself; a test that needs
        // results has to supply them.
        return nullptr;
    }
    void downloadDetailsForItems(const QList<RZCItemPtr>& items, bool, bool, bool) override
    {
        // One entry for each call, so a test can tell one batch of two items from two batches of
        // one. The three flags are not kept.
        detailRequests.append(items);
    }
    void downloadGalleryImagesForItems(const QList<RZCItemPtr>& items) override { galleryRequests.append(items); }
    bool itemsOfFinishedDetailsBatch(const qv::Notification& ended, QList<RZCItemPtr>* items) const override
    {
        // A test ends a batch with a notification whose user info has "detailsBatch" true and the
        // items under "items". They are appended to the caller's list; without the flag the list
        // is left alone and the answer is false.
        if (ended.userInfo.value(QStringLiteral("detailsBatch")).toBool()) {
            for (const QVariant& v : ended.userInfo.value(QStringLiteral("items")).toList())
                items->append(qv::objectCast<RZCItem>(v));
            return true;
        }
        return false;
    }
    void showNoFavoritesInSelectedStageIndicator() override { events.append(QStringLiteral("no favourites")); }
    void showNoSearchResultsIndicator() override { events.append(QStringLiteral("nothing found")); }
    void showSearchingIndicator() override { events.append(QStringLiteral("searching")); }
    void showSearchFailedIndicator(const QString& error) override
    {
        events.append(QStringLiteral("failed: ") + error);
    }
    void showNoSelectionIndicator() override { events.append(QStringLiteral("no selection")); }
    void openURL(const QUrl& url) override { opened.append(url); }

    QList<FindingRun> runs;
    QList<QList<RZCItemPtr>> detailRequests;
    QList<QList<RZCItemPtr>> galleryRequests;
    QStringList events;
    QList<QUrl> opened;
};

// Shell tests: the core fixture on a test clock in an English locale, the
// recording services installed, a favourites manager and a read-mark
// manager in the test provider, alert panels recorded instead of shown.
class ShellTest : public CoreTest
{
protected:
    void SetUp() override
    {
        // The default locale belongs to the process. It is changed before the base's SetUp, so
        // that whatever is made there already formats in English.
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        CoreTest::SetUp();
        RZSetItemListServices(&services);
        // The cache is shared too; emptying it here and in TearDown keeps one test's thumbnails
        // from another.
        RZThumbnailCache::sharedRZThumbnailCache().removeAllObjects();
        folder = home.dataHome() + QStringLiteral("/Quorvane");
        ASSERT_TRUE(QDir().mkpath(folder));
        favorites = std::make_shared<RZCFavoritesManager>();
        favorites->setDocumentsDirectory(folder);
        readItems = std::make_shared<RZCReadItemManager>();
        provider->setFavoritesManager(favorites);
        provider->setReadItemManager(readItems);
        // Every panel is answered with 1000 at once, and its texts are kept as "message |
        // information". The runner holds this fixture, so it must be replaced before the fixture
        // goes.
        m_previousRunner = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool*) {
            alerts.append(content.messageText + QStringLiteral(" | ") + content.informativeText);
            return qint64(1000);
        });
    }
    void TearDown() override
    {
        MVSetAlertPanelRunner(m_previousRunner);
        RZSetItemListServices(nullptr);
        RZThumbnailCache::sharedRZThumbnailCache().removeAllObjects();
        // The provider lets go of the managers before they are released and before the base takes
        // down its own part.
        provider->setFavoritesManager(nullptr);
        provider->setReadItemManager(nullptr);
        readItems.reset();
        favorites.reset();
        CoreTest::TearDown();
        QLocale::setDefault(m_savedLocale);
    }

    // Whole milliseconds: 1.5 gives 1500 ms after the test clock's time, and a negative value lies
    // in the past.
    QDateTime inSeconds(double seconds) const { return clock.now().addMSecs(qint64(seconds * 1000)); }

    // An auction in US dollars ending that many seconds from now.
    RZCItemPtr listing(const QString& itemID, double endsIn, float price = 12.5f, qint64 bids = 0) const
    {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(itemID);
        item->setTitle(QStringLiteral("Listing ") + itemID);
        item->setEndTime(inSeconds(endsIn));
        item->setQuantity(1);
        item->setCurrency(QStringLiteral("USD"));
        item->setCurrentPrice(price);
        item->setBidCount(bids);
        item->setListingType(1);
        item->setViewItemURL(QStringLiteral("https://www.ebay.com/itm/") + itemID);
        return item;
    }
    // Files the item as a favourite of the stage.
    void makeFavorite(const RZCItemPtr& item, const QString& stage)
    {
        QVariantMap payload{{QStringLiteral("stage"), stage}, {QStringLiteral("ebayname"), QString()},
                            {QStringLiteral("expire"), item->endTime()}};
        // The record is dated 1000 s back, so a change made at the clock's present time is the
        // newer one.
        auto record = std::make_shared<RZCSynchable>(item->storageKey(), inSeconds(-1000), false, payload);
        favorites->storage()->storeItem(item, stage, QString(), QString(), true);
        // The whole map is read, extended and set back, which keeps the favourites filed before.
        // Its key is the storage key that the stored item has as well.
        RZCSynchableMap map = favorites->favoriteDictionary();
        map.insert(item->storageKey(), record);
        favorites->setFavoriteDictionary(map);
    }

    TestClock clock;
    ScopedItemServices itemServices;
    ScopedFavoritesServices cloud;
    RecordingItemListServices services;
    QString folder;
    std::shared_ptr<RZCFavoritesManager> favorites;
    std::shared_ptr<RZCReadItemManager> readItems;
    QStringList alerts;

private:
    QLocale m_savedLocale;
    MVAlertPanelRunner m_previousRunner;
};

// Where the screenshots for a reviewer go.
inline QString screenshotFolder()
{
    return artifactFolder();
}

} // namespace qv::test
