/*
 * Gives the favourites tests a working manager with its surroundings, and short ways to fill it. A
 * test makes an item, hands it with a stage and an end to the helper that files both, starts a
 * check on the manager and moves the clock. It then reads the results from the record, the item
 * store, the doubles and the collected notices. The helper returns the record the manager holds,
 * so changes show in it directly.
 */
#pragma once

#include "ItemTestSupport.h"

#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItemStorage.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/NotificationCenter.h>
#include <testing/core/TestFavoritesDoubles.h>

#include <QDir>
#include <QStringList>

namespace qv::test {

// Favourites tests: the item fixture with the favourites' neighbours as
// doubles, a manager on a folder of the temporary home, the deletion
// preference at one day, two accounts ("acc-1" is "buyer1", "acc-2"
// "buyer2") and the notices counted.
class FavoritesTest : public ItemTest
{
protected:
    // The accounts are in place before the manager is made. The observers come last, so notices
    // posted while it is being made are not counted.
    void SetUp() override
    {
        ItemTest::SetUp();
        folder = home.dataHome() + QStringLiteral("/Quorvane");
        ASSERT_TRUE(QDir().mkpath(folder));
        RZCPreferencesManager::sharedInstance()->setDeleteExpiredWatchedItems(1);
        addAccount(QStringLiteral("acc-1"), QStringLiteral("buyer1"), true);
        addAccount(QStringLiteral("acc-2"), QStringLiteral("buyer2"), true);
        manager = newManager();
        auto& center = qv::NotificationCenter::defaultCenter();
        m_changed = center.observe(kRZCFavoritesManagerFavoritesDidChange, nullptr,
                                   [this](const qv::Notification&) { ++changeNotices; });
        m_stage = center.observe(kRZCFavoritesManagerFavoriteDidChangeStage, nullptr,
                                 [this](const qv::Notification& n) {
                                     // The notice carries the key as an object. Another type of
                                     // object is listed as "?", which makes it fail a comparison
                                     // of keys rather than pass unseen.
                                     const auto key = std::dynamic_pointer_cast<RZCFavoriteStorageKeyObject>(n.object);
                                     stageNotices.append(key ? key->storageKey() : QStringLiteral("?"));
                                 });
    }
    // The observers capture this fixture, so they go first; the manager follows while the base
    // fixture's services still stand.
    void TearDown() override
    {
        m_changed.reset();
        m_stage.reset();
        manager.reset();
        ItemTest::TearDown();
    }

    // An account with its record; an invalid one has no token.
    void addAccount(const QString& accountID, const QString& ebayUserID, bool valid)
    {
        TestAccount account = TestAccount::oauth(accountID, ebayUserID, QStringLiteral("token-") + accountID);
        account.account = std::make_shared<RZCAccount>(accountID, QStringLiteral("eias-") + accountID);
        account.account->setEbayUserID(ebayUserID);
        // The token is the one difference between a valid and an invalid account; the user ID is
        // set in both.
        if (valid)
            account.account->setAccessToken(account.accessToken);
        provider->addAccount(account);
    }
    // Each call gives a separate manager on the same folder, so a test can open a second one on
    // the files of the first.
    RZCFavoritesManagerPtr newManager() const
    {
        auto made = std::make_shared<RZCFavoritesManager>();
        made->setDocumentsDirectory(folder);
        return made;
    }
    QString filePath() const { return folder + QStringLiteral("/SavedFavorites.data"); }

    // A listing ending that many seconds from now.
    RZCItemPtr listing(const QString& itemID, double endsIn, const QString& title = QString()) const
    {
        auto item = makeItem();
        item->setItemID(itemID);
        item->setEndTime(inSeconds(endsIn));
        item->setQuantity(1);
        // Tests for null and not for empty, so a caller can still set an empty title on purpose.
        if (!title.isNull())
            item->setTitle(title);
        return item;
    }
    // A record in the manager's favourites (through the setter), with an item
    // in the private store unless storeItem is null.
    RZCSynchablePtr favorite(const QString& key, const QString& stage, const QVariant& expire,
                             const RZCItemPtr& storeItem = nullptr, QVariantMap payload = {})
    {
        // Inserted after the caller's payload arrives, so the stage argument wins over a "stage"
        // entry in it.
        payload.insert(QStringLiteral("stage"), stage);
        payload.insert(QStringLiteral("ebayname"), QStringLiteral(""));
        if (expire.isValid())
            payload.insert(QStringLiteral("expire"), expire);
        // Dated in the past, so that a renewed time can be told from the first one.
        auto record = std::make_shared<RZCSynchable>(key, inSeconds(-1000), false, payload);
        if (storeItem)
            manager->storage()->storeItem(storeItem, stage, QString(), QString(), true);
        // The setter takes a whole dictionary, so the current one is copied and extended; passing
        // only the new record would drop the earlier favourites. The item is stored before this,
        // so it is there once the favourite is known.
        RZCSynchableMap favorites = manager->favoriteDictionary();
        favorites.insert(key, record);
        manager->setFavoriteDictionary(favorites);
        return record;
    }
    QString stageOf(const QString& key) const { return manager->stageForStorageKey(key); }
    QStringList storeStages(const QString& key) const { return manager->storage()->stagesForStorageKey(key); }

    ScopedFavoritesServices cloud;
    QString folder;
    RZCFavoritesManagerPtr manager;
    int changeNotices = 0;
    QStringList stageNotices;

private:
    qv::Observation m_changed;
    qv::Observation m_stage;
};

} // namespace qv::test
