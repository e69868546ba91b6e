#pragma once

// A synchroniser aimed at a fake cloud server of the test, on the test clock.
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCSynchronizer.h>

#include <MVKit/MVCloudRequestSigner.h>
#include <MVKit/MVLog.h>
#include <platform/KeyValueStore.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/LogCapture.h>
#include <testing/EventLoop.h>
#include <testing/FakeCloudServer.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cloudtest {

inline const QString kCloudID = QStringLiteral("TEST-CLOUD-0001");

// Every notice of one name, in the order posted, with the thread it came on.
class NoticeRecorder
{
public:
    explicit NoticeRecorder(const QString& name)
    {
        m_observation =
            qv::NotificationCenter::defaultCenter().observe(name, nullptr, [this](const qv::Notification& n) {
                std::lock_guard lock(m_mutex);
                m_notices.push_back(n);
                m_onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            });
    }
    std::vector<qv::Notification> notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    size_t count() const { return notices().size(); }
    bool allOnMainThread() const
    {
        std::lock_guard lock(m_mutex);
        for (bool on : m_onMainThread)
            if (!on)
                return false;
        return true;
    }
    // Runs the event loop until n notices arrived.
    bool waitFor(size_t n = 1)
    {
        return qv::test::waitFor([&] { return count() >= n; });
    }
    QVariantMap last() const
    {
        const auto all = notices();
        return all.empty() ? QVariantMap() : all.back().userInfo;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<qv::Notification> m_notices;
    std::vector<bool> m_onMainThread;
    qv::Observation m_observation;
};

class CloudTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        qv::UserDefaults& defaults = qv::UserDefaults::standard();
        RZCPreferencesManager::sharedInstance()->setUseLocalGoogleAppEngine(true);
        defaults.setInteger(server.port(), kRZCLocalCloudServerPortDefaultsKey);
        defaults.setObject(qv::test::FakeCloudServer::testSigningKey(),
                           MVCloudRequestSigner::SigningKeyDefaultsKey);
        store = qv::KeyValueStore::open(home.path() + QStringLiteral("/kvstore.plist"));
        sync = std::make_shared<RZCSynchronizer>();
        sync->setKeyValueStore(store);
        sync->setRetrySleepFunction([this](double seconds) {
            std::lock_guard lock(sleepMutex);
            sleeps.push_back(seconds);
        });
    }

    void TearDown() override
    {
        // The queue waits for its operations before the server stops.
        sync.reset();
        server.stop();
    }

    // Enabled without start-up, so that only the test's requests go out.
    void enable(const QString& cloudID = kCloudID)
    {
        sync->setCloudID(cloudID);
        sync->setEnabled(true);
        ASSERT_TRUE(sync->enabled());
    }

    // Lets the operation end and its notices reach the main thread.
    static void finish(const MVNSOperationPtr& op)
    {
        ASSERT_TRUE(op);
        op->waitUntilFinished();
        drainMainThread();
    }
    // Also the requests that answers queue from the main thread.
    void finishAll()
    {
        do {
            sync->operationQueue().waitUntilAllOperationsAreFinished();
            drainMainThread();
        } while (sync->operationQueue().operationCount() > 0);
    }
    static void drainMainThread()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    std::vector<double> recordedSleeps()
    {
        std::lock_guard lock(sleepMutex);
        return sleeps;
    }

    template <typename F> static std::string loggedBy(F fn) { return qv::test::loggedBy(fn); }

    qv::test::TestClock clock;
    qv::test::FakeCloudServer server;
    std::shared_ptr<qv::KeyValueStore> store;
    RZCSynchronizerPtr sync;
    std::mutex sleepMutex;
    std::vector<double> sleeps;
};

} // namespace cloudtest
