/*
 * Builds the surroundings that the source-list tests run in and takes them down again. SetUp makes
 * the folder, the managers, the account and the observers, but no controller: a test first puts
 * its favourites in place and then calls start(), which builds the controller over them. The test
 * then drives the list through rowOf(), stageRow() and select(), and reads the outcome from
 * notices and alerts, which the observers and the alert runner fill. The helpers that look up
 * cells and rows or select them go through controller, so they need start() first.
 */
#pragma once

#include <app/shell/RZSourceListCells.h>
#include <app/shell/RZSourceListController.h>
#include <app/shell/RZSourceListModel.h>

#include <MVKit/MVAlertPanel.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/RZCAccount.h>
#include <core/searches/RZCFindResultCache.h>
#include <platform/NotificationCenter.h>
#include <testing/TestClock.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/core/TestFavoritesDoubles.h>
#include <testing/shell/TestSourceListServices.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace qv::test {

// The source list over the test store and operations, real favourites and
// read marks in the temporary home, a clock that stands still, one signed-in
// account "acc-1", and the announced selections recorded as "search:<ID>" and
// "stage:<name>". Alert panels answer `alertAnswer` and are recorded.
class SourceListTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        folder = home.dataHome() + QStringLiteral("/Quorvane");
        ASSERT_TRUE(QDir().mkpath(folder));
        favorites = std::make_shared<RZCFavoritesManager>();
        favorites->setDocumentsDirectory(folder);
        reads = std::make_shared<RZCReadItemManager>();
        provider->setFavoritesManager(favorites);
        provider->setReadItemManager(reads);
        TestAccount account = TestAccount::oauth(QStringLiteral("acc-1"), QStringLiteral("buyer1"),
                                                 QStringLiteral("token-1"));
        // The inner account object repeats the ID, user name and token of the outer one, so code
        // that reads either sees the same user. It is complete before the provider gets it.
        account.account = std::make_shared<RZCAccount>(QStringLiteral("acc-1"), QStringLiteral("eias-1"));
        account.account->setEbayUserID(QStringLiteral("buyer1"));
        account.account->setAccessToken(account.accessToken);
        provider->addAccount(account);
        // The shared cache outlives a test when several run in one process.
        for (const char* id : {"A", "B", "C", "L", "Z"})
            RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID(id);
        // The runner reads alertAnswer when a panel opens, so a test may change the answer between
        // two panels. The runner it replaces is kept, because TearDown has to put it back.
        m_previousRunner = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool*) {
            alerts.append(content);
            return alertAnswer;
        });
        auto& center = qv::NotificationCenter::defaultCenter();
        m_searchNotices = center.observe(kRZSelectedSearchChanged, nullptr, [this](const qv::Notification& n) {
            // A notice without a usable search is recorded as "search:?" and not dropped, so a
            // wrong announcement still shows up in notices.
            const auto search = qv::objectCast<RZCSearchRequest>(n.userInfo.value(QStringLiteral("search")));
            notices.append(QStringLiteral("search:") + (search ? search->searchRequestID() : QStringLiteral("?")));
        });
        m_stageNotices = center.observe(kRZSelectedFavoriteStageChanged, nullptr, [this](const qv::Notification& n) {
            notices.append(QStringLiteral("stage:") + n.userInfo.value(QStringLiteral("stage")).toString());
        });
    }

    void TearDown() override
    {
        // The observers go first: they write to this fixture's notices, and nothing announced
        // while the controller goes away should be added there.
        m_searchNotices.reset();
        m_stageNotices.reset();
        controller.reset();
        // Put back only after the controller is gone, so a panel opened during its teardown would
        // still get the test's answer.
        MVSetAlertPanelRunner(m_previousRunner);
        // Their timers run on the test clock, which goes before the provider.
        provider->setFavoritesManager(nullptr);
        provider->setReadItemManager(nullptr);
        // Members are destroyed only after TearDown has returned. Without these resets the
        // fixture's own pointers would keep both managers alive past CoreTest::TearDown.
        favorites.reset();
        reads.reset();
        CoreTest::TearDown();
    }

    void start()
    {
        // A second call replaces the controller; the new one is built before the old one is
        // released.
        controller = std::make_shared<RZSourceListController>(operations);
        controller->view()->resize(260, 420);
        controller->setupWithFavoritesManager(favorites, store, reads);
    }

    // A favourite of that stage whose item ends that many seconds from now.
    void addFavorite(const QString& itemID, const QString& stage, double endsIn)
    {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(itemID);
        // The end time is counted from the standing clock in whole milliseconds: 1.5 gives now
        // plus 1500 ms, and a negative value gives an item that has already ended.
        item->setEndTime(clock.now().addMSecs(qint64(endsIn * 1000)));
        item->setQuantity(1);
        favorites->storage()->storeItem(item, stage, QString(), QString(), true);
        // The item in the storage and the record in the dictionary describe one favourite, with
        // the same ID, stage and end time. The records are copied, extended and set back as a
        // whole, so earlier favourites stay.
        RZCSynchableMap records = favorites->favoriteDictionary();
        records.insert(itemID, std::make_shared<RZCSynchable>(
                                   itemID, clock.now(), false,
                                   QVariantMap{{QStringLiteral("stage"), stage},
                                               {QStringLiteral("ebayname"), QString()},
                                               {QStringLiteral("expire"), item->endTime()}}));
        favorites->setFavoriteDictionary(records);
    }

    // The cycle operation asked for the search last.
    RZCFindingAPIBlockOperationPtr lastOperation(const QString& searchRequestID) const
    {
        // Walks backwards so that the newest of several calls for one search wins. With no calls
        // the index starts at -1 and the result is null.
        for (qsizetype i = operations->findingCalls.size() - 1; i >= 0; --i)
            if (operations->findingCalls[i].searchRequestID == searchRequestID)
                return operations->findingCalls[i].operation;
        return nullptr;
    }

    RZSearchRequestCellView* cell(const QString& searchRequestID) const
    {
        return controller->searchCellForID(searchRequestID);
    }

    QModelIndex rowOf(const QString& searchRequestID) const
    {
        RZSourceListModel* model = controller->model();
        const QModelIndex group = model->groupIndex(0);
        for (int row = 0; row < model->rowCount(group); ++row) {
            const QModelIndex index = model->index(row, 0, group);
            // The search is used without a check, so the rows of group 0 must all be searches. An
            // unknown ID ends in an invalid index.
            if (model->itemForIndex(index).search->searchRequestID() == searchRequestID)
                return index;
        }
        return {};
    }

    QModelIndex stageRow(const QString& stage) const
    {
        // Kind and stage are all that is filled in; the model finds the row from these two.
        RZSourceListItem item;
        item.kind = RZSourceListItem::Kind::Stage;
        item.stage = stage;
        return controller->model()->indexForItem(item);
    }

    void select(const QModelIndex& index)
    {
        controller->outlineView()->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    QString favoritesFile() const { return folder + QStringLiteral("/SavedFavorites.data"); }

    // Declared before the managers and the controller, so it is built before them and destroyed
    // after them.
    TestClock clock;
    ScopedFavoritesServices favoriteServices;
    QString folder;
    RZCFavoritesManagerPtr favorites;
    std::shared_ptr<RZCReadItemManager> reads;
    std::shared_ptr<TestSearchRequestStore> store = std::make_shared<TestSearchRequestStore>();
    std::shared_ptr<TestSourceListOperations> operations = std::make_shared<TestSourceListOperations>();
    std::shared_ptr<RZSourceListController> controller;
    QStringList notices;
    QList<MVAlertPanelContent> alerts;
    qint64 alertAnswer = MVAlertSecondButtonReturn;

private:
    MVAlertPanelRunner m_previousRunner;
    qv::Observation m_searchNotices;
    qv::Observation m_stageNotices;
};

} // namespace qv::test
