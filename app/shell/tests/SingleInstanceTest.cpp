// One running program per profile: the real program, started twice, on the
// test's own session bus.
#include <app/shell/RZSingleInstance.h>

#include <testing/PrivateSessionBus.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The program in a home of its own (its data folder under it), offscreen,
// on the private bus, saying when its window is up.
class Program
{
public:
    // The process starts inside the constructor, so the whole environment is set before start().
    // Each object is one run; two objects given the same home share a profile.
    explicit Program(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        // These variables take precedence over paths derived from HOME. Left in, a value from the
        // tester's desktop would send both homes to the same folders and the profiles would no
        // longer be separate.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qv::test::PrivateSessionBus::address());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QV_REPORT_WINDOW_SHOWN"), QStringLiteral("1"));
        env.insert(QStringLiteral("QV_TESTING"), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        // Both output channels are merged because output() reads one stream, and the awaited text
        // may be written to either.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(QUORVANE_PROGRAM), {});
    }
    ~Program()
    {
        // A program still running is asked to end first and killed after 10 seconds, so a failed
        // assertion leaves no process behind to hold the lock or the bus name during a later test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Waits until the output holds text (or the program ended).
    bool waitForOutput(const QString& text, int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!output().contains(text)) {
            // The output is read once more after the end or the timeout, since the text may have
            // come in after the loop's last look.
            if (m_process.state() == QProcess::NotRunning || clock.elapsed() > ms)
                return output().contains(text);
            // Waiting in slices of 100 ms lets the loop notice an ended process or the time limit
            // even when nothing is printed.
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    bool windowShown() { return waitForOutput(QStringLiteral("window shown: Quorvane")); }
    bool waitForEnd(int ms) { return m_process.waitForFinished(ms); }
    QString output()
    {
        // readAll() empties the process buffer, so what was read is collected in m_output. That
        // way several checks can search the same text.
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString reason;
        if (!qv::test::PrivateSessionBus::start(&reason))
            QV_DAEMON_UNAVAILABLE("No private session bus: " + reason.toStdString());
        ASSERT_TRUE(firstHome.isValid() && secondHome.isValid());
    }
    // The folder the program itself picks under its home once XDG_DATA_HOME is gone. It has to
    // match, as the tests look for the lock file here and derive bus names from it.
    static QString dataFolder(const QTemporaryDir& home) { return home.filePath(QStringLiteral(".local/share/Quorvane")); }

    QTemporaryDir firstHome;
    QTemporaryDir secondHome;
};

TEST_F(SingleInstanceTest, ASecondStartOnTheSameProfileBringsTheFirstToTheFrontAndEnds)
{
    Program first(firstHome.path());
    // The first program must have its window before the second starts; otherwise either of the two
    // could become the holder.
    ASSERT_TRUE(first.windowShown()) << first.output().toStdString();

    Program second(firstHome.path());
    ASSERT_TRUE(second.waitForEnd(20000)) << second.output().toStdString();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(QStringLiteral("its window was brought to the front")))
        << second.output().toStdString();
    EXPECT_FALSE(second.output().contains(QStringLiteral("window shown"))) << second.output().toStdString();
    // This is waited for, not just read: the second program may have ended before the first one's
    // line reaches the pipe.
    EXPECT_TRUE(first.waitForOutput(QStringLiteral("window brought to the front: Quorvane")))
        << first.output().toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, ProfilesInOtherHomesOnOneBusRunSideBySide)
{
    Program first(firstHome.path());
    ASSERT_TRUE(first.windowShown()) << first.output().toStdString();
    Program second(secondHome.path());
    ASSERT_TRUE(second.windowShown()) << second.output().toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running);
    EXPECT_FALSE(first.output().contains(QStringLiteral("A second start")));
    // Both programs share one bus, so it is the different names that let them run side by side.
    EXPECT_NE(RZSingleInstance::busNameForDataFolder(dataFolder(firstHome)),
              RZSingleInstance::busNameForDataFolder(dataFolder(secondHome)));
}

TEST_F(SingleInstanceTest, ACrashedHoldersLockDoesNotBlockTheNextStart)
{
    {
        Program crashed(firstHome.path());
        ASSERT_TRUE(crashed.windowShown()) << crashed.output().toStdString();
        crashed.process().kill(); // SIGKILL: nothing of its own runs at the end
        // Waiting here also means the destructor finds the process already ended and sends it
        // nothing more.
        ASSERT_TRUE(crashed.waitForEnd(10000));
    }
    // The file stays; the lock went with the process.
    EXPECT_TRUE(QFileInfo::exists(QDir(dataFolder(firstHome)).filePath(RZSingleInstance::LockFileName)));
    Program next(firstHome.path());
    EXPECT_TRUE(next.windowShown()) << next.output().toStdString();
}

TEST(SingleInstanceLock, IsHeldOnceAndTheBusNameFollowsTheCanonicalFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data/Quorvane"));
    RZSingleInstance first(folder);
    ASSERT_EQ(first.acquire(), RZSingleInstance::Lock::Acquired);
    EXPECT_TRUE(first.holdsLock());
    {
        // Another open of the file (as another process would) finds it taken.
        RZSingleInstance second(folder);
        EXPECT_EQ(second.acquire(), RZSingleInstance::Lock::HeldByAnother);
        EXPECT_FALSE(second.holdsLock());
    }
    // Reached through a link, the folder is the same profile.
    const QString link = home.filePath(QStringLiteral("link"));
    // The link replaces the parent folder "data", so the two paths differ as text and become equal
    // once resolved.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("data")), link));
    const QString name = RZSingleInstance::busNameForDataFolder(folder);
    EXPECT_EQ(RZSingleInstance::busNameForDataFolder(link + QStringLiteral("/Quorvane")), name);
    EXPECT_EQ(RZSingleInstance::busNameForDataFolder(folder + QStringLiteral("/../Quorvane")), name);
    // Two or more elements joined by dots, none starting with a digit: a path put into the name
    // unchanged, with its slashes, would fail here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)+$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    // D-Bus allows at most 255 characters in a bus name, however long the folder's path is.
    EXPECT_LE(name.size(), 255);
    {
        RZSingleInstance other(home.filePath(QStringLiteral("other/Quorvane")));
        // The first lock is still held at this point, so the lock belongs to a folder and not to
        // the process.
        EXPECT_EQ(other.acquire(), RZSingleInstance::Lock::Acquired);
        EXPECT_NE(RZSingleInstance::busNameForDataFolder(home.filePath(QStringLiteral("other/Quorvane"))), name);
    }
}

} // namespace
