/*
 * Drives the key-value store against files on disk and checks that values survive a restart, that
 * edits made by others are reported, and that damaged files cost nothing. The fixture gathers the
 * external-change notifications of whichever store sends them in one shared list, so a test can
 * prove both that a foreign edit was announced and that a store's own write was not. Stores learn
 * of edits while the event loop runs, so tests first write, then let events run or call
 * synchronize, and only then look at values or notifications.
 */
#include <platform/Assert.h>
#include <platform/AtomicFile.h>
#include <platform/KeyValueStore.h>
#include <platform/NotificationCenter.h>
#include <platform/Paths.h>
#include <platform/PropertyList.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointF>
#include <gtest/gtest.h>
#include <vector>

using namespace qv;

namespace {

class KeyValueStoreTest : public qv::test::HomeTest
{
protected:
    // The default store is dropped before the observer is added, so the test starts with a store
    // of its own and an empty list.
    void SetUp() override
    {
        KeyValueStore::resetDefaultStore();
        // The null sender accepts notifications from any store. The test with two stores depends
        // on this and tells them apart by n.object.
        m_observation = NotificationCenter::defaultCenter().observe(
            KeyValueStore::DidChangeExternallyNotification, nullptr,
            [this](const Notification& n) { received.push_back(n); });
    }
    void TearDown() override
    {
        // What the stores still hand to the main thread arrives here, not in
        // the next test.
        qv::test::drainMainThread();
        // Comes after the drain, so that queued work runs while the default store is still there.
        KeyValueStore::resetDefaultStore();
    }

    std::vector<Notification> received;

private:
    // Declared after the vector and so destroyed before it: the callback appends to that vector
    // through the captured this.
    Observation m_observation;
};

} // namespace

TEST_F(KeyValueStoreTest, RoundTripsPropertyListValuesAndSurvivesARestart)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QVariantMap account{{"ebayUserID", QStringLiteral("buyer")}, {"token", QByteArray("\x01\x02", 2)}};
    {
        // The scope ends this handle before the reset below. Otherwise the old store could live on
        // beside the one that is to read the file.
        auto store = KeyValueStore::defaultStore();
        EXPECT_TRUE(store->filePath().startsWith(paths::dataDir()));
        store->setString(QStringLiteral("c0ffee-id"), "cloudID");
        store->setDictionary(account, "acc_1");
        store->setArray({1, QStringLiteral("two")}, "list");
        store->setLongLong(42, "number");
        store->setDouble(2.5, "real");
        store->setBool(true, "flag");
        store->setObject(when, "date");
        // Set and then removed before saving, so the check after the reset proves that the removal
        // reached the file too.
        store->setString(QStringLiteral("gone"), "removed");
        store->removeObjectForKey("removed");
        EXPECT_TRUE(store->synchronize());
        EXPECT_EQ(store->stringForKey("cloudID"), QStringLiteral("c0ffee-id"));
    }
    // Stands in for the restart: the next defaultStore() has to get its values from the file.
    KeyValueStore::resetDefaultStore();
    auto store = KeyValueStore::defaultStore();
    EXPECT_EQ(store->stringForKey("cloudID"), QStringLiteral("c0ffee-id"));
    EXPECT_EQ(store->dictionaryForKey("acc_1"), account);
    EXPECT_EQ(store->arrayForKey("list"), (QVariantList{1, QStringLiteral("two")}));
    EXPECT_EQ(store->longLongForKey("number"), 42);
    EXPECT_DOUBLE_EQ(store->doubleForKey("real"), 2.5);
    EXPECT_TRUE(store->boolForKey("flag"));
    EXPECT_EQ(store->objectForKey("date").toDateTime(), when);
    EXPECT_FALSE(store->objectForKey("removed").isValid());
    // Wrong types read as empty values.
    EXPECT_TRUE(store->stringForKey("acc_1").isEmpty());
    EXPECT_TRUE(store->dictionaryForKey("cloudID").isEmpty());
    EXPECT_EQ(store->longLongForKey("cloudID"), 0);

    // Our own writes are no external change.
    qv::test::processEventsFor(200);
    // An empty list proves something only after the wait above, which gives a late report of our
    // own writes time to arrive.
    EXPECT_TRUE(received.empty());
}

TEST_F(KeyValueStoreTest, ChangeWrittenToTheFileByAnotherProgramIsReportedAsExternal)
{
    auto store = KeyValueStore::defaultStore();
    store->setString(QStringLiteral("old"), "cloudID");
    store->setString(QStringLiteral("stays"), "other");
    store->setString(QStringLiteral("x"), "dropped");
    // The three values must be in the file when this wait ends, because the edit below starts from
    // what is on disk. It also lets events from our own writes pass before the list is checked.
    qv::test::processEventsFor(100);
    ASSERT_TRUE(received.empty());

    // Written the way another program writes: new file renamed over the old one.
    QVariantMap onDisk = PropertyList::fromFile(store->filePath()).toMap();
    // One key changes, one is added and one goes, while "other" stays as it is. The report must
    // name the first three in sorted order and leave out "other".
    onDisk.insert("cloudID", QStringLiteral("new"));
    onDisk.insert("acc_2", QVariantMap{{"ebayUserID", QStringLiteral("seller")}});
    onDisk.remove("dropped");
    ASSERT_TRUE(PropertyList::toFile(onDisk, store->filePath(), PropertyList::Format::Binary));

    ASSERT_TRUE(qv::test::waitFor([&] { return !received.empty(); }));
    // A reference into the vector, good until the list grows or is cleared. No events run before
    // its last use, so nothing is appended meanwhile.
    const Notification& n = received.front();
    EXPECT_EQ(n.object, store);
    EXPECT_EQ(n.userInfo.value(KeyValueStore::ChangeReasonKey).toInt(), int(KeyValueStore::ServerChange));
    EXPECT_EQ(n.userInfo.value(KeyValueStore::ChangedKeysKey).toStringList(),
              (QStringList{"acc_2", "cloudID", "dropped"}));
    EXPECT_EQ(store->stringForKey("cloudID"), QStringLiteral("new"));
    EXPECT_EQ(store->dictionaryForKey("acc_2").value("ebayUserID").toString(), QStringLiteral("seller"));
    EXPECT_FALSE(store->objectForKey("dropped").isValid());
    EXPECT_EQ(store->stringForKey("other"), QStringLiteral("stays"));

    // The watch survives the rename: a second change is reported too.
    received.clear();
    onDisk.insert("other", QStringLiteral("changed again"));
    // XML this time, after a binary file the first time: the store has to take in either format.
    // The map still holds the first edit, so "other" is the one difference.
    ASSERT_TRUE(PropertyList::toFile(onDisk, store->filePath(), PropertyList::Format::Xml));
    ASSERT_TRUE(qv::test::waitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received.front().userInfo.value(KeyValueStore::ChangedKeysKey).toStringList(), QStringList{"other"});
}

TEST_F(KeyValueStoreTest, TwoStoresOnOneFileSeeEachOthersChangesWithoutLosingTheirOwn)
{
    // Two instances over the same file stand for two processes.
    const QString path = KeyValueStore::defaultFilePath();
    // Opened by path instead of through defaultStore(), which gives two separate objects with
    // their own view of the file.
    auto first = KeyValueStore::open(path);
    auto second = KeyValueStore::open(path);
    first->setString(QStringLiteral("a"), "fromFirst");
    second->setString(QStringLiteral("b"), "fromSecond");

    ASSERT_TRUE(qv::test::waitFor([&] { return first->stringForKey("fromSecond") == QStringLiteral("b"); }));
    // The second one's write took in the first one's key instead of overwriting it.
    EXPECT_EQ(second->stringForKey("fromFirst"), QStringLiteral("a"));
    EXPECT_EQ(PropertyList::fromFile(path).toMap().value("fromFirst").toString(), QStringLiteral("a"));
    // The notification is waited for apart from the value, so the test does not depend on both
    // showing up in the same turn of the event loop. The whole list is searched because the second
    // store reports here as well.
    ASSERT_TRUE(qv::test::waitFor([&] {
        for (const auto& n : received)
            if (n.object == first && n.userInfo.value(KeyValueStore::ChangedKeysKey).toStringList() ==
                                         QStringList{"fromSecond"})
                return true;
        return false;
    }));
    qv::test::processEventsFor(100);
    // Each store may name the other's key and nothing else. A store that took its own save for a
    // foreign edit would list its own key and fail here.
    for (const auto& n : received)
        EXPECT_EQ(n.userInfo.value(KeyValueStore::ChangedKeysKey).toStringList(),
                  n.object == first ? QStringList{"fromSecond"} : QStringList{"fromFirst"})
            << "a store's own writes are no external change";

    // synchronize takes in a change at once, without waiting for the watcher.
    received.clear();
    QVariantMap onDisk = PropertyList::fromFile(path).toMap();
    onDisk.insert("fromFirst", QStringLiteral("edited"));
    ASSERT_TRUE(PropertyList::toFile(onDisk, path, PropertyList::Format::Xml));
    EXPECT_TRUE(second->synchronize());
    EXPECT_EQ(second->stringForKey("fromFirst"), QStringLiteral("edited"));
}

TEST_F(KeyValueStoreTest, DamagedFilesNeverCostStoredValues)
{
    const QString path = KeyValueStore::defaultFilePath();
    // No store has run yet, so the folder may not exist. The broken file must be in place before
    // defaultStore() loads it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(writeFileAtomically(path, "not a property list"));
    auto store = KeyValueStore::defaultStore();
    EXPECT_TRUE(store->dictionaryRepresentation().isEmpty());
    // The pattern is the store's file name followed by ".damaged-" and any ending. Exactly one
    // match means the unreadable file was set aside once.
    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({QFileInfo(path).fileName() + ".damaged-*"}, QDir::Files);
    EXPECT_EQ(aside.size(), 1) << "the unreadable file is kept";

    store->setString(QStringLiteral("kept"), "cloudID");
    // A damaged or half-written file from elsewhere changes nothing here,
    // and neither does a deleted one.
    ASSERT_TRUE(writeFileAtomically(path, "<?xml version=\"1.0\"?><plist><dict><key>"));
    qv::test::processEventsFor(200);
    EXPECT_TRUE(store->synchronize());
    EXPECT_EQ(store->stringForKey("cloudID"), QStringLiteral("kept"));
    ASSERT_TRUE(QFile::remove(path));
    qv::test::processEventsFor(200);
    EXPECT_TRUE(store->synchronize());
    EXPECT_EQ(store->stringForKey("cloudID"), QStringLiteral("kept"));
    // The file was deleted above, so finding the value here means the store wrote its content out
    // again from memory.
    EXPECT_EQ(PropertyList::fromFile(path).toMap().value("cloudID").toString(), QStringLiteral("kept"));
    EXPECT_TRUE(received.empty());
}

TEST_F(KeyValueStoreTest, OnlyPropertyListValuesAreAccepted)
{
    auto store = KeyValueStore::defaultStore();
    try {
        store->setObject(QVariant::fromValue(QPointF(1, 2)), "point");
        // FAIL returns from the test, so the checks after the try block run only if the assertion
        // was thrown.
        FAIL() << "no assertion";
    } catch (const AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Value for key point is not a property-list value"));
    }
    // The refused value must leave no trace under its key.
    EXPECT_FALSE(store->objectForKey("point").isValid());
    // The value is fine here; the null key is what gets refused.
    EXPECT_THROW(store->setString(QStringLiteral("v"), QString()), AssertionFailure);
}
