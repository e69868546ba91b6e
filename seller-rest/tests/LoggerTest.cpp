// The debug logger: silent when off, whole entries, literal bodies, its file.

#include "RestTestSupport.h"

#include <seller-rest/framework/ERAC.h>

#include <QFile>
#include <QFileInfo>
#include <mutex>

using namespace rest_test;

namespace {

// Collects what goes to the system log while it lives.
class SystemLog
{
public:
    // The list is set before the handler is installed, so the first message already finds it.
    // There is one list for the class, so just one SystemLog may live at a time.
    SystemLog()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&SystemLog::handle);
    }
    ~SystemLog()
    {
        // The former handler goes back in before the list is let go.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines() const
    {
        // Messages may come from another thread, so the copy is made under the lock that the
        // handler takes too.
        std::lock_guard<std::mutex> lock(s_mutex);
        return m_lines;
    }

private:
    // Static, because Qt takes a plain function pointer; hence the static list. Messages of other
    // categories are dropped here and not passed on to the former handler.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_lines && QByteArray(context.category) == "quorvane.seller-rest")
            s_lines->append(message);
    }
    static inline std::mutex s_mutex;
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The shared logger of the tests' prefix, switched back off afterwards.
class LoggerTest : public RestTest
{
protected:
    // The shared logger outlives the test, so its switch and its file are reset before the fixture
    // is taken down; otherwise later tests would log too.
    void TearDown() override
    {
        ERTSLogger::sharedLogger()->setEnabled(false);
        ERTSLogger::sharedLogger()->setLoggingFile(std::nullopt);
        RestTest::TearDown();
    }

    // Sends one offer and waits for the answer, which makes one request and response to log. The
    // id holds %, %@ and %d, so a logger that used the body as a format string would change it.
    void pauseOnce()
    {
        ERTSThingApi api(client);
        auto out = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
        ERTSThing offer;
        offer.setThingId(QStringLiteral("100% %@ %d"));
        api.sendOfferWithXEBAYCMARKETPLACEID(QStringLiteral("EBAY_US"), offer, capture<ERTSThing>(out));
        ASSERT_TRUE(out->wait());
    }
};

} // namespace

TEST_F(LoggerTest, OffWritesNothing)
{
    server.on("POST", "/sell/test/v1/offer", FakeResponse::json(200, R"({"thingId":"x"})"));
    const QString file = home.path() + QStringLiteral("/traffic.log");
    // A file is set although the logger is off: the file alone must not start the logging.
    ERTSLogger::sharedLogger()->setLoggingFile(file);
    SystemLog log;
    pauseOnce();
    ERTSLogger::sharedLogger()->setLoggingFile(std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty());
    // The size is 0 for an empty file and also for one that was never created, so both are
    // accepted.
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

TEST_F(LoggerTest, EntriesToTheSystemLogAreWholeAndLiteral)
{
    server.on("POST", "/sell/test/v1/offer", FakeResponse::json(200, R"({"thingId":"50% %@"})"));
    configuration->setDebug(true);
    EXPECT_TRUE(ERTSLogger::sharedLogger()->isEnabled()); // the shared one, through the configuration
    SystemLog log;
    pauseOnce();
    // Request and response bodies share one entry, so that entries of requests running at once
    // can't mix. The check must also come before first(), which needs a line to be there.
    ASSERT_EQ(log.lines().size(), 1);
    const QString entry = log.lines().first();
    EXPECT_TRUE(entry.startsWith(QStringLiteral(
        "-[ERTSLogger logResponse:responseObject:request:error:]: \n[DEBUG] HTTP request body \n~BEGIN~\n ")))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral(R"("thingId":"100% %@ %d")"))) << entry.toStdString();
    EXPECT_TRUE(entry.endsWith(
        QStringLiteral("[DEBUG] HTTP response body \n~BEGIN~\n {\"thingId\":\"50% %@\"}\n~END~\n")))
        << entry.toStdString();
    EXPECT_FALSE(entry.contains(QStringLiteral("token-1")));
}

TEST_F(LoggerTest, TheConfigurationsOwnLoggerIsUsed)
{
    server.on("POST", "/sell/test/v1/offer", FakeResponse::json(200, "{}"));
    auto own = std::make_shared<ERTSLogger>();
    own->setEnabled(true);
    const QString file = home.path() + QStringLiteral("/own.log");
    own->setLoggingFile(file);
    configuration->setLogger(own);
    SystemLog log;
    pauseOnce();
    // With a file set the entries go there instead of to the system log.
    EXPECT_TRUE(log.lines().isEmpty());
    // The logger still has the file open, so the entry must have been written through by now and
    // not held in a buffer.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("[DEBUG] HTTP request body"));
}

TEST_F(LoggerTest, TheLogFileIsPrivateAndAppendedTo)
{
    const QString fresh = home.path() + QStringLiteral("/fresh.log");
    const QString existing = home.path() + QStringLiteral("/existing.log");
    // A file with earlier content, to show that logging adds to it and does not cut it off.
    QFile e(existing);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.write("earlier\n");
    e.close();

    ERACLogger logger;
    logger.setEnabled(true);
    logger.setLoggingFile(fresh);
    ASSERT_NE(logger.loggingFileHandler(), nullptr);
    // Masks out reading and writing by the owner and the current user; any bit left over, such as
    // access for the group or others, fails the check.
    EXPECT_EQ(QFileInfo(fresh).permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    logger.debugLog(QStringLiteral("m"), QStringLiteral("one %@"));
    // Without a method name there is no "m: " in front, and no line break is added, so the two
    // calls give "m: one %@two".
    logger.debugLog(QString(), QStringLiteral("two"));
    // Switching files while logging is on: "three" must land in the new file alone.
    logger.setLoggingFile(existing);
    logger.debugLog(QStringLiteral("m"), QStringLiteral("three"));
    // Lets go of the file before both are read back.
    logger.setLoggingFile(std::nullopt);
    EXPECT_EQ(logger.loggingFileHandler(), nullptr);

    QFile f(fresh);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "m: one %@two");
    QFile g(existing);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), "earlier\nm: three");
}
