// Secrets earlier versions kept in the settings file move into the keychain
// once, read off the main thread.
#include <platform/MainThread.h>
#include <platform/MemoryKeychain.h>
#include <platform/OperationQueue.h>
#include <platform/PropertyList.h>
#include <platform/SecretSettings.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>

#include <QFile>
#include <atomic>
#include <gtest/gtest.h>

using namespace qv;

namespace {

// Counts the keychain calls made on the main thread.
class ThreadNotingKeychain final : public Keychain
{
public:
    qint64 accountNames(const QString& s, QStringList* n) override { note(); return inner.accountNames(s, n); }
    qint64 entry(const QString& s, const QString& a, QByteArray* d) override { note(); return inner.entry(s, a, d); }
    qint64 store(const QString& s, const QString& a, const QString& l, const QByteArray& d) override
    {
        note();
        return inner.store(s, a, l, d);
    }
    qint64 remove(const QString& s, const QString& a) override { note(); return inner.remove(s, a); }

    MemoryKeychain inner;
    std::atomic<int> calls{0}, onMainThread{0};

private:
    void note()
    {
        ++calls;
        if (isMainThread())
            ++onMainThread;
    }
};

class SecretSettingsTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        keychain = std::make_shared<ThreadNotingKeychain>();
        setKeychain(keychain);
    }
    void TearDown() override
    {
        SecretSettings::reset();
        setKeychain(nullptr);
    }
    std::shared_ptr<ThreadNotingKeychain> keychain;
    OperationQueue queue{QStringLiteral("secrets")};
};

const QString kSigning = QStringLiteral("MVCloudRequestSigningKey");
const QString kPrivate = QStringLiteral("credentialsPrivateKey");

} // namespace

TEST_F(SecretSettingsTest, KeysInTheSettingsFileMoveToTheKeychainOnceAndLeaveTheFile)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(QByteArray(256, 'k'), kSigning);
    defaults.setObject(QStringLiteral("-----BEGIN PRIVATE KEY-----\nabc\n"), kPrivate);
    defaults.setObject(QStringLiteral("kept"), QStringLiteral("other"));
    ASSERT_TRUE(defaults.synchronize());

    SecretSettings::load({kSigning, kPrivate}, defaults, queue);
    EXPECT_EQ(SecretSettings::value(kSigning), QByteArray(256, 'k'));
    EXPECT_EQ(SecretSettings::value(kPrivate), QByteArray("-----BEGIN PRIVATE KEY-----\nabc\n"));
    EXPECT_GT(keychain->calls.load(), 0);
    EXPECT_EQ(keychain->onMainThread.load(), 0);

    // The file holds neither key any more, and the other setting stays.
    const QVariantMap file = PropertyList::fromFile(defaults.filePath()).toMap();
    EXPECT_FALSE(file.contains(kSigning));
    EXPECT_FALSE(file.contains(kPrivate));
    EXPECT_EQ(file.value(QStringLiteral("other")).toString(), QStringLiteral("kept"));
    QByteArray stored;
    ASSERT_EQ(keychain->inner.entry(SecretSettings::Service, kSigning, &stored), Keychain::Success);
    EXPECT_EQ(stored, QByteArray(256, 'k'));

    // The next start reads the keychain.
    SecretSettings::reset();
    SecretSettings::load({kSigning, kPrivate}, defaults, queue);
    EXPECT_EQ(SecretSettings::value(kSigning), QByteArray(256, 'k'));
    EXPECT_EQ(keychain->onMainThread.load(), 0);
}

TEST_F(SecretSettingsTest, AKeychainThatRefusesLeavesTheSettingWhereItWas)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(QByteArray(32, 's'), kSigning);
    ASSERT_TRUE(defaults.synchronize());
    keychain->inner.setFailure(Keychain::InteractionNotAllowed);
    SecretSettings::load({kSigning}, defaults, queue);
    // This run still signs with it; nothing is lost.
    EXPECT_EQ(SecretSettings::value(kSigning), QByteArray(32, 's'));
    EXPECT_TRUE(PropertyList::fromFile(defaults.filePath()).toMap().contains(kSigning));
    EXPECT_TRUE(SecretSettings::value(QStringLiteral("neverLoaded")).isEmpty());
}

TEST_F(SecretSettingsTest, ANewValueGoesToTheKeychainAndNotTheFile)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(QByteArray("old"), kPrivate);
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_TRUE(SecretSettings::setValue(kPrivate, "new", defaults));
    EXPECT_EQ(SecretSettings::value(kPrivate), QByteArray("new"));
    EXPECT_FALSE(PropertyList::fromFile(defaults.filePath()).toMap().contains(kPrivate));
    QFile file(defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("new"));
}

// A load its queue drops before it ran (cancelled) ends with nothing: no
// caller of value() waits for it forever.
TEST_F(SecretSettingsTest, ALoadDroppedUnrunEndsEmpty)
{
    keychain->inner.store(SecretSettings::Service, kSigning, kSigning, QByteArray(32, 's'));
    queue.setSuspended(true);
    SecretSettings::load({kSigning}, UserDefaults::standard(), queue);
    EXPECT_TRUE(SecretSettings::isLoading());
    queue.cancelAllOperations();
    queue.setSuspended(false);
    EXPECT_TRUE(SecretSettings::value(kSigning).isEmpty());
    EXPECT_FALSE(SecretSettings::isLoading());
    EXPECT_EQ(keychain->calls.load(), 0);

    // The next load reads the keychain.
    SecretSettings::load({kSigning}, UserDefaults::standard(), queue);
    EXPECT_EQ(SecretSettings::value(kSigning), QByteArray(32, 's'));
}
