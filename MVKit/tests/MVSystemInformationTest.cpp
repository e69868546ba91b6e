/*
 * Tests version parsing and comparison, the hardware identity readers and MVGetUserIP, the lookup
 * of the user's public address. The hardware readers run on the real machine, and the one for MAC
 * addresses also on a folder tree laid out like the network interfaces in Linux sysfs. MVGetUserIP
 * receives its fetch function and endpoints from outside, so ScriptedFetch can give prepared
 * answers and record each request. The lookup works in the background; tests call
 * waitUntilFinished before they read the address it stored in UserDefaults.
 */
#include <MVKit/MVGetUserIP.h>
#include <MVKit/MVHardwareInfo.h>
#include <MVKit/MVMacOSXVersion.h>

#include <platform/Clock.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using qv::UserDefaults;

TEST(MVMacOSXVersion, ParsesVersionTexts)
{
    // Each component is read up to its first character that is not a digit, and one without
    // leading digits counts as 0 without stopping the parse: "10.x.3" gives 10, 0, 3 and
    // "10.13beta" gives 10, 13, 0. Missing components are 0, and a fourth is ignored.
    const struct
    {
        const char* text;
        MVOperatingSystemVersion version;
    } cases[] = {
        {"10.15.7", {10, 15, 7}}, {"11", {11, 0, 0}},       {"10.x.3", {10, 0, 3}},      {"", {0, 0, 0}},
        {"12.4.1.9", {12, 4, 1}}, {"6.1.0-18-amd64", {6, 1, 0}}, {"10.13beta", {10, 13, 0}}, {"x.y", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(systemVersionFromString(QString::fromLatin1(c.text)), c.version) << c.text;
        EXPECT_EQ(MVMacOSXVersion::systemVersionFromString(QString::fromLatin1(c.text)), c.version) << c.text;
    }
}

TEST(MVMacOSXVersion, ComparesVersions)
{
    // The first component that differs decides: 11.0.0 is above 10.15.0 although 0 is below 15. A
    // short list is read as if filled with zeros, so 10.12 satisfies 10.12.0.
    const struct
    {
        QList<qint64> current, required;
        bool atLeast;
    } cases[] = {
        {{10, 15, 7}, {10, 12, 0}, true}, {{10, 12, 0}, {10, 12, 0}, true}, {{10, 11, 6}, {10, 12, 0}, false},
        {{11, 0, 0}, {10, 15, 0}, true},  {{10, 15, 0}, {11, 0, 0}, false}, {{10, 12, 1}, {10, 12, 2}, false},
        {{10, 12}, {10, 12, 0}, true},    {{12}, {10, 15, 7}, true},
    };
    // The failure message uses value(), which returns 0 for a missing component; indexing would go
    // out of range on the short lists.
    for (const auto& c : cases)
        EXPECT_EQ(MVMacOSXVersion::systemVersion(c.current, c.required), c.atLeast)
            << c.current.value(0) << "." << c.current.value(1) << "." << c.current.value(2);
}

TEST(MVMacOSXVersion, RunningSystem)
{
    EXPECT_FALSE(MVMacOSXVersion::systemVersion().isEmpty());
    const MVOperatingSystemVersion v = MVMacOSXVersion::runningVersion();
    // From major version 11 on, each of the 10.x checks has to be true. On a lower version this
    // part checks nothing.
    if (v.majorVersion >= 11) {
        for (bool b : {OSVersionIsHigherOrEqual_10_3(), OSVersionIsHigherOrEqual_10_4(), OSVersionIsHigherOrEqual_10_5(),
                       OSVersionIsHigherOrEqual_10_5_7(), OSVersionIsHigherOrEqual_10_6(),
                       OSVersionIsHigherOrEqual_10_7(), OSVersionIsHigherOrEqual_10_8(),
                       OSVersionIsHigherOrEqual_10_9(), OSVersionIsHigherOrEqual_10_10(),
                       OSVersionIsHigherOrEqual_10_10_3(), OSVersionIsHigherOrEqual_10_11(),
                       OSVersionIsHigherOrEqual_10_12(), OSVersionIsHigherOrEqual_10_13(),
                       OSVersionIsHigherOrEqual_10_14(), OSVersionIsHigherOrEqual_10_15()})
            EXPECT_TRUE(b);
    }
#if defined(__x86_64__)
    EXPECT_EQ(MVMacOSXVersion::architecture(), QStringLiteral("Intel 64 Bit"));
#endif
}

namespace {

// Writes one interface as a folder with a one-line text file for each attribute. An entry named
// device marks it as hardware; here it is a plain folder, and its existence is what matters.
void makeInterface(const QDir& root, const QString& name, int type, const QString& address, bool withDevice,
                   const QString& flags = QStringLiteral("0x1003"))
{
    ASSERT_TRUE(root.mkpath(name));
    auto put = [&](const QString& file, const QString& text) {
        QFile f(root.filePath(name + "/" + file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toLatin1() + "\n");
    };
    put("type", QString::number(type));
    put("address", address);
    put("flags", flags);
    if (withDevice) {
        ASSERT_TRUE(root.mkpath(name + "/device"));
    }
}

} // namespace

TEST(MVCopyMacAddress, SixBytesOfThePrimaryEthernetInterface)
{
    const std::optional<QByteArray> mac = MVCopyMacAddress();
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->size(), 6);

    QTemporaryDir dir;
    const QDir root(dir.path());
    // A folder that is missing gives nullopt, while one that exists but holds no interface gives
    // six bytes, so callers can tell the two apart.
    EXPECT_EQ(MVCopyMacAddressFromFolder(root.filePath("missing")), std::nullopt);
    EXPECT_EQ(MVCopyMacAddressFromFolder(root.path()), QByteArray(6, '\0')) << "no interface: zeros";

    makeInterface(root, "lo", 772, "00:00:00:00:00:00", false, "0x9");
    makeInterface(root, "br0", 1, "02:00:00:00:00:0b", false);
    makeInterface(root, "wlan0", 801, "02:00:00:00:00:0c", true);
    // The interfaces lo and wlan0 have another type, so br0 is chosen even though wlan0 has a
    // device entry and br0 has none: the type counts before the hardware.
    EXPECT_EQ(MVCopyMacAddressFromFolder(root.path()), QByteArray::fromHex("02000000000b"))
        << "a virtual Ethernet link when nothing physical exists";
    makeInterface(root, "eth1", 1, "aa:bb:cc:dd:ee:02", true);
    makeInterface(root, "eth0", 1, "AA:BB:CC:DD:EE:01", true);
    makeInterface(root, "eth2", 1, "not a mac", true);
    // Once Ethernet hardware exists it goes before br0, and eth0 wins although eth1 was created
    // first. Upper-case digits in the file give the same bytes.
    EXPECT_EQ(MVCopyMacAddressFromFolder(root.path()), QByteArray::fromHex("aabbccddee01"));
}

TEST(MVCopySerial, MachineIdentityWhereTheFirmwareHidesItsSerial)
{
    const std::optional<QString> serial = MVCopySerial();
    QFile firmware(QStringLiteral("/sys/class/dmi/id/product_serial"));
    QFile machineId(QStringLiteral("/etc/machine-id"));
    // What can be expected depends on the rights of the process, as Linux commonly lets only root
    // read the firmware serial. The second file is opened only when the first cannot be.
    if (!firmware.open(QIODevice::ReadOnly) && machineId.open(QIODevice::ReadOnly)) {
        ASSERT_TRUE(serial);
        // The file ends with a line break, which is not part of the identity.
        EXPECT_EQ(*serial, QString::fromLatin1(machineId.readAll()).trimmed());
    } else if (serial) {
        EXPECT_FALSE(serial->isEmpty());
    }
}

namespace {

// Answers the lookup's requests from a script and records them.
class ScriptedFetch
{
public:
    explicit ScriptedFetch(std::vector<MVGetUserIPFetchResult> answers) : m_answers(std::move(answers)) {}

    // The function captures this object, so a ScriptedFetch has to outlive the lookup that uses
    // it; the tests declare it first. It is called from the lookup's thread while the test reads
    // the records, hence the mutex.
    MVGetUserIP::FetchFunction function()
    {
        return [this](const QString& url) {
            std::lock_guard lock(m_mutex);
            m_urls.push_back(url);
            m_times.push_back(qv::nowMSecs());
            // The address is already in the list, so its index is the size minus one. Requests
            // beyond the script get status 500, which makes an empty script an endpoint that keeps
            // failing.
            const size_t i = m_urls.size() - 1;
            return i < m_answers.size() ? m_answers[i] : MVGetUserIPFetchResult{500, {}, {}};
        };
    }
    std::vector<QString> urls()
    {
        // The caller gets a copy made under the lock, since the list may grow while the lookup is
        // running.
        std::lock_guard lock(m_mutex);
        return m_urls;
    }
    std::vector<qint64> times()
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }

private:
    std::mutex m_mutex;
    std::vector<MVGetUserIPFetchResult> m_answers;
    std::vector<QString> m_urls;
    std::vector<qint64> m_times; // on the platform clock
};

const QStringList kCGIs{"https://a.test/cgi-bin/get_ip.cgi", "https://b.test/cgi-bin/get_ip.cgi",
                        "https://c.test/cgi-bin/get_ip.cgi"};

} // namespace

class MVGetUserIPTest : public qv::test::HomeTest
{
};

TEST_F(MVGetUserIPTest, FailedEndpointThenAnswerStoresTheAddressAndAsksNoFurther)
{
    // The first endpoint fails and the second answers, so the third is not asked and cgiIndex
    // stays at 1. The line break after the address is stripped before it is stored.
    ScriptedFetch fetch({{500, "oops", {}}, {200, "203.0.113.7\n", {}}});
    MVGetUserIP lookup(fetch.function(), kCGIs);
    EXPECT_EQ(lookup.cgiIndex(), 0u);
    lookup.startRetrievingUserIPAddress();
    lookup.waitUntilFinished();
    EXPECT_EQ(fetch.urls(), (std::vector<QString>{kCGIs[0], kCGIs[1]}));
    EXPECT_EQ(lookup.cgiIndex(), 1u);
    EXPECT_EQ(UserDefaults::standard().stringForKey(kMVLastUserIPAddressKey), QStringLiteral("203.0.113.7"));
}

TEST_F(MVGetUserIPTest, InvalidAnswersAreNotStoredAndTheNextEndpointIsAsked)
{
    // An address from before has to survive a lookup in which each answer is invalid.
    UserDefaults::standard().setString(QStringLiteral("198.51.100.1"), kMVLastUserIPAddressKey);
    // Six answers fill two rounds of three endpoints. Each is wrong in its own way: a web page
    // with status 200, no content, a network error, text after the address, an overlong body and a
    // byte that is not ASCII.
    ScriptedFetch fetch({{200, "<html>Service unavailable</html>", {}},
                         {204, "", {}},
                         {0, {}, qv::Error::withDescription("net", 1, "refused")},
                         {200, "203.0.113.7 and more", {}},
                         {200, QByteArray(100000, '1'), {}},
                         {200, "203.0.113.\xb7", {}}});
    MVGetUserIP lookup(fetch.function(), kCGIs);
    lookup.setRoundPause(0);
    lookup.setMaximumRounds(2);
    lookup.startRetrievingUserIPAddress();
    lookup.waitUntilFinished();
    EXPECT_EQ(fetch.urls().size(), 6u);
    EXPECT_EQ(UserDefaults::standard().stringForKey(kMVLastUserIPAddressKey), QStringLiteral("198.51.100.1"));

    // A later valid answer, and an IPv6 one, is stored.
    ScriptedFetch second({{200, "2001:db8::1", {}}});
    MVGetUserIP again(second.function(), kCGIs);
    again.startRetrievingUserIPAddress();
    again.waitUntilFinished();
    EXPECT_EQ(UserDefaults::standard().stringForKey(kMVLastUserIPAddressKey), QStringLiteral("2001:db8::1"));
}

TEST_F(MVGetUserIPTest, EndpointsThatKeepFailingAreAskedAFewRoundsWithPausesBetween)
{
    // From here on platform time moves only through advance(), so the length of the pause can be
    // checked to the millisecond.
    qv::test::TestClock clock;
    UserDefaults::standard().setString(QStringLiteral("198.51.100.1"), kMVLastUserIPAddressKey);
    ScriptedFetch fetch({});
    MVGetUserIP lookup(fetch.function(), kCGIs);
    lookup.setRoundPause(150);
    lookup.setMaximumRounds(2);
    lookup.startRetrievingUserIPAddress();
    EXPECT_TRUE(lookup.isRunning());
    lookup.startRetrievingUserIPAddress(); // ignored while running
    // The pause after the first round lasts until the clock has moved 150 ms.
    ASSERT_TRUE(qv::test::waitFor([&] { return clock.waitingThreads() == 1; }));
    EXPECT_EQ(fetch.urls().size(), 3u);
    // 149 of the 150 ms leave the thread waiting, and the one millisecond after that ends the
    // pause.
    clock.advance(0.149);
    EXPECT_EQ(clock.waitingThreads(), 1);
    clock.advance(0.001);
    // Returns only if no pause follows the last round, because nothing moves the clock any more.
    lookup.waitUntilFinished();
    EXPECT_FALSE(lookup.isRunning());
    const std::vector<QString> urls = fetch.urls();
    EXPECT_EQ(urls, (std::vector<QString>{kCGIs[0], kCGIs[1], kCGIs[2], kCGIs[0], kCGIs[1], kCGIs[2]}));
    const std::vector<qint64> times = fetch.times();
    ASSERT_EQ(times.size(), 6u);
    // Request 3 is the first of the second round. Within a round the clock stands still, so the
    // first three requests carry the same time.
    EXPECT_EQ(times[3] - times[2], 150) << "a pause before starting over";
    EXPECT_EQ(times[2] - times[0], 0);
    EXPECT_EQ(UserDefaults::standard().stringForKey(kMVLastUserIPAddressKey), QStringLiteral("198.51.100.1"));
}

TEST_F(MVGetUserIPTest, DestroyingTheLookupEndsItsPause)
{
    ScriptedFetch fetch({});
    QElapsedTimer clock;
    clock.start();
    {
        MVGetUserIP lookup(fetch.function(), kCGIs);
        // This test has no TestClock, so the pause would last a minute of real time unless the
        // destructor cuts it short.
        lookup.setRoundPause(60000);
        lookup.startRetrievingUserIPAddress();
        // The third request ends the first round, so the lookup is destroyed in its pause or just
        // before it.
        while (fetch.urls().size() < 3)
            std::this_thread::yield();
    }
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(fetch.urls().size(), 3u);
}

TEST(MVGetUserIP, OnlyAddressTextsAreValid)
{
    // The last text has 45 characters, the longest form an IPv6 address with an embedded IPv4 part
    // can take.
    for (const char* good : {"203.0.113.7", "0.0.0.0", "2001:db8::1", "::1", "::ffff:192.0.2.1",
                             "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"})
        EXPECT_TRUE(MVGetUserIP::isValidAddressText(QString::fromLatin1(good))) << good;
    // Some of these pass more lenient parsers: inet_aton accepts "1" and "127.1", and a zone such
    // as %eth0 is common on link-local addresses. Here only the complete plain form counts,
    // without spaces or further lines.
    for (const char* bad : {"", "1", "127.1", "256.1.1.1", "1.2.3.4.5", "1.2.3.4 ", "fe80::1%eth0", "abc",
                            "1.2.3.4\n5.6.7.8", "<html>", "2001:db8::1::2"})
        EXPECT_FALSE(MVGetUserIP::isValidAddressText(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(MVGetUserIP::isValidAddressText(QString(46, QLatin1Char('1'))));
    EXPECT_EQ(MVGetUserIP::getUserCGIs().size(), 4);
    for (const QString& url : MVGetUserIP::getUserCGIs())
        EXPECT_TRUE(url.startsWith("https://") && url.endsWith("/cgi-bin/get_ip.cgi")) << url.toStdString();
}

TEST_F(MVGetUserIPTest, RealRequestsReachTheEndpointsOverHttp)
{
    qv::test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.on("GET", "/first/cgi-bin/get_ip.cgi", qv::test::FakeResponse::text(500, "busy"));
    server.on("GET", "/second/cgi-bin/get_ip.cgi", qv::test::FakeResponse::text(200, "203.0.113.9"));
    // Uses the real fetch function, so status codes and bodies travel over HTTP before the lookup
    // judges them.
    MVGetUserIP lookup(MVGetUserIP::defaultFetch, {server.url("/first/cgi-bin/get_ip.cgi").toString(),
                                                   server.url("/second/cgi-bin/get_ip.cgi").toString()});
    lookup.startRetrievingUserIPAddress();
    lookup.waitUntilFinished();
    // The key is spelled out instead of taken from the constant, so a change to the stored name
    // makes this test fail.
    EXPECT_EQ(qv::UserDefaults::standard().stringForKey("lastUserIPAddress"), QStringLiteral("203.0.113.9"));
    EXPECT_EQ(server.requestCount(), 2);
}
