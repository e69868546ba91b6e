// The keychain calls for the window's thread: they run elsewhere, the window
// goes on answering while the keyring holds them (its password prompt), and
// the result comes back on the main thread.
#include <core/operations/RZCKeychainAccess.h>
#include <core/operations/RZCOperationManager.h>

#include <platform/Assert.h>
#include <platform/Keychain.h>
#include <platform/MainThread.h>
#include <platform/MemoryKeychain.h>
#include <testing/EventLoop.h>
#include <testing/core/TestAppDelegate.h>

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

// A keyring whose every call waits, as behind an open prompt, until the
// test lets it go; it notes the thread of each call.
class PromptingKeychain final : public qv::Keychain
{
public:
    qint64 accountNames(const QString& service, QStringList* names) override
    {
        waitForAnswer();
        return m_items.accountNames(service, names);
    }
    qint64 entry(const QString& service, const QString& account, QByteArray* data) override
    {
        waitForAnswer();
        return m_items.entry(service, account, data);
    }
    qint64 store(const QString& service, const QString& account, const QString& label, const QByteArray& data) override
    {
        waitForAnswer();
        return m_items.store(service, account, label, data);
    }
    qint64 remove(const QString& service, const QString& account) override
    {
        waitForAnswer();
        return m_items.remove(service, account);
    }

    void answer()
    {
        std::lock_guard lock(m_mutex);
        m_answered = true;
        m_changed.notify_all();
    }
    bool waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }
    QList<bool> callsOnMainThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_onMainThread;
    }

private:
    void waitForAnswer()
    {
        std::unique_lock lock(m_mutex);
        m_onMainThread.append(qv::isMainThread());
        ++m_waiting;
        m_changed.wait(lock, [this] { return m_answered; });
        --m_waiting;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_answered = false;
    int m_waiting = 0;
    QList<bool> m_onMainThread;
    qv::MemoryKeychain m_items;
};

class KeychainAccessTest : public qv::test::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        qv::setKeychain(prompting);
    }
    void TearDown() override
    {
        prompting->answer();
        RZCOperationManager::sharedRZCOperationManager()->generalEbayOperationQueue().waitUntilAllOperationsAreFinished();
        qv::test::drainMainThread();
        qv::setKeychain(keychain);
        CoreTest::TearDown();
    }

    std::shared_ptr<PromptingKeychain> prompting = std::make_shared<PromptingKeychain>();
};

} // namespace

TEST_F(KeychainAccessTest, AWriteAndAReadWaitOnTheKeyringOffTheWindowsThread)
{
    std::optional<bool> stored;
    RZCKeychainAccess::addEntryInBackground("cloud-1234", QStringLiteral("cloudID"), QStringLiteral("Quorvane"),
                                            [&](bool ok) {
                                                EXPECT_TRUE(qv::isMainThread());
                                                stored = ok;
                                            });
    std::optional<QByteArray> read;
    RZCKeychainAccess::entryWithAccountNameInBackground(QStringLiteral("cloudID"), QStringLiteral("Quorvane"),
                                                        [&](const QByteArray& data) {
                                                            EXPECT_TRUE(qv::isMainThread());
                                                            read = data;
                                                        });
    // The prompt is open: the calls returned, and the window's timers run;
    // the read waits behind the write.
    ASSERT_TRUE(qv::test::waitFor([&] { return prompting->waiting(); }));
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    EXPECT_TRUE(qv::test::waitFor([&] { return ticked; }, 2000));
    EXPECT_FALSE(stored.has_value());
    EXPECT_FALSE(read.has_value());

    prompting->answer();
    ASSERT_TRUE(qv::test::waitFor([&] { return stored.has_value() && read.has_value(); }));
    EXPECT_TRUE(*stored);
    // In the order asked: the read after the write sees it.
    EXPECT_EQ(*read, QByteArray("cloud-1234"));
    QByteArray data;
    EXPECT_EQ(qv::keychain()->entry(QStringLiteral("Quorvane"), QStringLiteral("cloudID"), &data), qv::Keychain::Success);
    EXPECT_EQ(data, QByteArray("cloud-1234"));
    EXPECT_EQ(prompting->callsOnMainThread().mid(0, 2), (QList<bool>{false, false}));
}

TEST_F(KeychainAccessTest, AFailureReachesTheCompletionAndNullArgumentsAreRefused)
{
    prompting->answer();
    auto failing = std::make_shared<qv::MemoryKeychain>();
    failing->setFailure(qv::Keychain::UserCanceled);
    qv::setKeychain(failing);
    std::optional<bool> stored;
    RZCKeychainAccess::addEntryInBackground("x", QStringLiteral("a"), QStringLiteral("s"), [&](bool ok) { stored = ok; });
    std::optional<QByteArray> read;
    RZCKeychainAccess::entryWithAccountNameInBackground(QStringLiteral("a"), QStringLiteral("s"),
                                                        [&](const QByteArray& data) { read = data; });
    ASSERT_TRUE(qv::test::waitFor([&] { return stored.has_value() && read.has_value(); }));
    EXPECT_FALSE(*stored);
    EXPECT_TRUE(read->isNull());
    EXPECT_THROW(RZCKeychainAccess::addEntryInBackground(QByteArray(), QStringLiteral("a"), QStringLiteral("s")),
                 qv::AssertionFailure);
    EXPECT_THROW(RZCKeychainAccess::entryWithAccountNameInBackground(QString(), QStringLiteral("s"), {}),
                 qv::AssertionFailure);
}
