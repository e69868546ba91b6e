/*
 * Gives each test the environment its start saw: OnTestStart() keeps a snapshot in m_environment,
 * and OnTestEnd() settles the process, drains the main thread and then puts the snapshot back.
 * Beside the listener, inFreshProcess() runs the current test again in a child process, and
 * daemonsRequired() reads its answer from the CI variable.
 */
#include "ProcessState.h"

#include "EventLoop.h"
#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>



extern char** environ;

namespace qv::test {

namespace {

QStringList currentEnvironment()
{
    QStringList all;
    for (char** e = environ; e && *e; ++e)
        all << QString::fromLocal8Bit(*e);
    return all;
}

QString nameOf(const QString& entry)
{
    return entry.left(entry.indexOf(u'='));
}

} // namespace

void ProcessStateListener::OnTestStart(const ::testing::TestInfo&)
{
    m_environment = currentEnvironment();
    resetProcessState();
}

void ProcessStateListener::OnTestEnd(const ::testing::TestInfo&)
{
    settleProcessState();
    // What the test handed to the main thread (notices posted from a store,
    // say) is delivered now, not into the next test.
    drainMainThread();
    // Read before the restore and set again after it, since the snapshot may be older than the bus
    // and hold another address or none.
    const QString bus = PrivateSessionBus::address();
    QStringList now = currentEnvironment();
    // An entry is the whole NAME=value text, so a changed variable counts as new too: with A=1 in
    // the snapshot and A=2 now, A is unset here and set to 1 by the next loop.
    for (const QString& entry : now)
        if (!m_environment.contains(entry))
            qunsetenv(nameOf(entry).toLocal8Bit().constData());
    for (const QString& entry : m_environment) {
        const int eq = entry.indexOf(u'=');
        qputenv(entry.left(eq).toLocal8Bit().constData(), entry.mid(eq + 1).toLocal8Bit());
    }
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toUtf8());
}

bool inFreshProcess()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
    // The child finds its own name here, gets true and runs the test body. The parent gets false
    // once the child has done so, and has nothing left to run.
    if (qEnvironmentVariable("QV_TEST_FRESH_PROCESS") == name)
        return true;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_TEST_FRESH_PROCESS"), name);
    // With this variable inherited, the child would write its report over the parent's.
    env.remove(QStringLiteral("GTEST_OUTPUT"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    const bool ended = child.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << "the test in a new process failed:\n" << output.toStdString();
    // Passed, not skipped.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test.")) &&
                !output.contains(QStringLiteral("[  SKIPPED ]")))
        << output.toStdString();
    return false;
}

bool daemonsRequired()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    // Unset, blank, 0, false and no mean not required, in either case of letters; another value,
    // such as 1, means required.
    return !ci.isEmpty() && ci != "0" && ci != "false" && ci != "no";
}

} // namespace qv::test
