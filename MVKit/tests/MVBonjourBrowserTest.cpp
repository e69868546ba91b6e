/*
 * Checks Bonjour browsing, socket address formatting and extended file attributes. The discovery
 * tests hand the browser a fake search backend that stores the browser's callbacks in a log owned
 * by the test. A test then calls those callbacks itself to play a service being found, resolved or
 * failing, and looks at the maps that reach a target object through a method given by name. The
 * attribute tests work on a real file in a temporary directory and use raw setxattr calls where
 * the editor's own writer would not produce the wanted bytes.
 */
#include <MVKit/MVBonjourBrowser.h>
#include <MVKit/MVXattrEditor.h>

#include <platform/Assert.h>
#include <testing/EventLoop.h>

#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/xattr.h>
#include <vector>

namespace {

// Packs an address into the raw sockaddr_in bytes that a service's address list holds. The port is
// given in host order and converted here, so callers can write 8080 as it is later printed.
QByteArray ipv4(const char* address, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address, &sa.sin_addr);
    return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
}

// IPv6 counterpart of ipv4. The zero initialisation leaves the scope id at 0, which is why a
// link-local address such as fe80::1 is expected back without a zone suffix.
QByteArray ipv6(const char* address, quint16 port)
{
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    inet_pton(AF_INET6, address, &sa.sin6_addr);
    return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
}

// Stands in for the DNS-SD daemon: the test decides what is found and how
// each service resolves.
class FakeDiscovery : public MVServiceDiscovery
{
public:
    // Kept outside the fake because the browser takes ownership of the fake through a unique_ptr.
    // The log must outlive the browser, so the tests declare it first.
    struct Log
    {
        QString type;
        QString domain;
        std::vector<QString> resolved;
        // Empty until searchForServices has run, so a test may call into it only once the browser
        // has started its search.
        Delegate delegate;
    };
    explicit FakeDiscovery(Log* log) : m_log(log) {}

    // Stores the request and the callbacks without calling any of them, so nothing is found until
    // the test says so.
    bool searchForServices(const QString& type, const QString& domain, Delegate delegate) override
    {
        m_log->type = type;
        m_log->domain = domain;
        m_log->delegate = std::move(delegate);
        return true;
    }
    // Only notes the name. The answer comes later, when the test calls didResolveAddress or
    // didNotResolve, which lets it answer out of order or not at all.
    void resolve(const MVNetService& service, double timeout) override
    {
        EXPECT_EQ(timeout, 0);
        m_log->resolved.push_back(service.name);
    }

private:
    Log* m_log;
};

// Receives reports through Qt's meta-object system: the browser gets the method as the string
// "serviceFound", so the method must stay Q_INVOKABLE and keep that name. As the class is defined
// in a .cpp file, the moc include at the end is needed too.
class Target : public QObject
{
    Q_OBJECT
public:
    std::vector<QVariantMap> reports;
    Q_INVOKABLE void serviceFound(const QVariantMap& report) { reports.push_back(report); }
};

// Describes a service as it looks when just found. Tests set addresses on such a copy to turn it
// into a resolved one.
MVNetService service(const QString& name)
{
    return {name, QStringLiteral("_quorvane._tcp"), QStringLiteral("local."), 2, 0, {}};
}

} // namespace

// A bare name is wrapped as a TCP type, while a name already in the underscore form passes through
// untouched, including its protocol and a trailing dot.
TEST(MVBonjourBrowser, ServiceTypes)
{
    FakeDiscovery::Log log;
    MVBonjourBrowser browser(std::make_unique<FakeDiscovery>(&log));
    EXPECT_EQ(browser.serviceTypeFromServiceName("http"), QStringLiteral("_http._tcp"));
    EXPECT_EQ(browser.serviceTypeFromServiceName("_ipp._tcp"), QStringLiteral("_ipp._tcp"));
    EXPECT_EQ(browser.serviceTypeFromServiceName("_daap._udp."), QStringLiteral("_daap._udp."));
}

// Resolves the two services in the opposite order of their discovery, so a browser that matched
// answers by position would mix up names and addresses.
TEST(MVBonjourBrowser, ReportsTwoServicesSeparatelyEachWithItsOwnAddresses)
{
    FakeDiscovery::Log log;
    Target target;
    // The factory also starts the search: the log is already filled when it returns.
    auto browser = MVBonjourBrowser::browserForService("quorvane", &target, "serviceFound",
                                                       std::make_unique<FakeDiscovery>(&log));
    EXPECT_EQ(log.type, QStringLiteral("_quorvane._tcp"));
    EXPECT_TRUE(log.domain.isEmpty()) << "the default domains";

    log.delegate.didFindService(service("first"));
    log.delegate.didFindService(service("second"));
    // Finding a service has to trigger its resolution at once, one request per service and in
    // order of discovery.
    EXPECT_EQ(log.resolved, (std::vector<QString>{"first", "second"}));
    ASSERT_EQ(browser->services().size(), 2);
    EXPECT_EQ(browser->services()[0].name, QStringLiteral("first"));
    EXPECT_TRUE(target.reports.empty()) << "nothing is reported before resolution";

    MVNetService second = service("second");
    second.addresses = {ipv6("fe80::1", 8080)};
    log.delegate.didResolveAddress(second);
    MVNetService first = service("first");
    // The middle address has port 0. It is left out of the reported texts but still counts among
    // the stored addresses, hence two strings in the report and three entries in the service.
    first.addresses = {ipv4("192.168.1.20", 631), ipv4("10.0.0.1", 0), ipv6("::1", 631)};
    log.delegate.didResolveAddress(first);

    ASSERT_EQ(target.reports.size(), 2u);
    EXPECT_EQ(target.reports[0], (QVariantMap{{"ServiceName", "second"}, {"ServiceAddresses", QStringList{"[fe80::1]:8080"}}}));
    EXPECT_EQ(target.reports[1], (QVariantMap{{"ServiceName", "first"},
                                              {"ServiceAddresses", QStringList{"192.168.1.20:631", "[::1]:631"}}}))
        << "an address with port 0 has no text";
    // "first" keeps index 0 although it was resolved last: resolution updates the stored entry in
    // place instead of appending.
    EXPECT_EQ(browser->services()[0].addresses.size(), 3);

    // A failed resolution is only logged; a cleared target gets nothing.
    log.delegate.didNotResolve(service("third"), {{"NSNetServicesErrorCode", -72003}});
    // Resolving the same service again would otherwise add a third report, so the unchanged count
    // of 2 shows that the cleared target is respected.
    browser->setTarget(nullptr);
    log.delegate.didResolveAddress(first);
    EXPECT_EQ(target.reports.size(), 2u);
    EXPECT_TRUE(browser->description().startsWith("services: ("));
}

// The target dies without setTarget being called, so the browser itself has to notice the deletion
// and read back a null target instead of keeping a dangling pointer.
TEST(MVBonjourBrowser, TargetDestroyedBeforeTheReportIsNotCalled)
{
    FakeDiscovery::Log log;
    auto target = std::make_unique<Target>();
    auto browser = MVBonjourBrowser::browserForService("_quorvane._tcp", target.get(), "serviceFound",
                                                       std::make_unique<FakeDiscovery>(&log));
    target.reset();
    log.delegate.didFindService(service("late"));
    MVNetService late = service("late");
    late.addresses = {ipv4("192.168.1.2", 80)};
    log.delegate.didResolveAddress(late);
    EXPECT_EQ(browser->target(), nullptr);
}

TEST(MVBonjourBrowser, WithoutADaemonTheSystemBrowserStaysQuiet)
{
    // With a running daemon, real services on the network could be found, and the expectations of
    // emptiness below would depend on the machine.
    if (QFile::exists("/run/avahi-daemon/socket"))
        GTEST_SKIP() << "a DNS-SD daemon runs here";
    // Browsing fails softly: no crash, no reports, and the browser goes away cleanly.
    Target target;
    // No discovery object is passed here, so the browser falls back to its default backend.
    auto browser = MVBonjourBrowser::browserForService("http", &target, "serviceFound");
    // Lets pending callbacks arrive first. Without running the event loop the checks for emptiness
    // would prove little.
    qv::test::processEventsFor(200);
    EXPECT_TRUE(browser->services().isEmpty());
    EXPECT_TRUE(target.reports.empty());
    browser.reset();
}

// Covers the optional scheme prefix, the brackets around IPv6 hosts and the inputs for which there
// is no text at all.
TEST(MVSocketAddressString, FormatsAsHostAndPort)
{
    EXPECT_EQ(MVSocketAddressString(ipv4("127.0.0.1", 8080)), QStringLiteral("127.0.0.1:8080"));
    EXPECT_EQ(MVSocketAddressString(ipv6("::1", 8080), "http"), QStringLiteral("http://[::1]:8080"));
    // Port 0 yields no text even though the address itself is valid and a scheme is given.
    EXPECT_EQ(MVSocketAddressString(ipv6("::1", 0), "http"), std::nullopt);
    EXPECT_EQ(MVSocketAddressString(QByteArray()), std::nullopt);
    // Sixteen bytes are enough for a sockaddr_in, so the length alone does not rule this out. The
    // family field reads 0x0101, which is neither AF_INET nor AF_INET6.
    EXPECT_EQ(MVSocketAddressString(QByteArray(16, '\x01')), std::nullopt);
    // Four bytes still hold the family and the port but end before the address, so the length has
    // to be checked besides the family.
    EXPECT_EQ(MVSocketAddressString(ipv4("127.0.0.1", 80).left(4)), std::nullopt);
}

// Gives each test a fresh file with some content in its own temporary directory, and skips the
// test where the file system cannot store user attributes.
class MVXattrEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("file.txt");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
        f.close();
        // Only ENOTSUP leads to a skip. The probe stays on the file, so tests should use other
        // attribute names.
        if (setxattr(QFile::encodeName(path).constData(), "user.probe", "x", 1, 0) != 0 && errno == ENOTSUP)
            GTEST_SKIP() << "the file system here keeps no user attributes";
    }
    QTemporaryDir dir;
    QString path;
};

// Walks one attribute through its life: absent, set, replaced, read through a link, removed. The
// steps build on each other, so their order matters.
TEST_F(MVXattrEditorTest, SetGetAndRemove)
{
    // Characters of one, two and three UTF-8 bytes show that the text survives the trip through
    // the byte-based attribute.
    const QString value = QStringLiteral("Grün, 緑 & blue");
    EXPECT_EQ(MVXattrEditor::valueForName("com.quorvane.tag", path), std::nullopt);
    EXPECT_TRUE(MVXattrEditor::setValue(value, "com.quorvane.tag", path));
    EXPECT_EQ(MVXattrEditor::valueForName("com.quorvane.tag", path), value);
    EXPECT_EQ(MVXattrEditor::valueForName("user.com.quorvane.tag", path), value) << "kept in the user namespace";
    EXPECT_TRUE(MVXattrEditor::setValue("replaced", "com.quorvane.tag", path));
    EXPECT_EQ(MVXattrEditor::valueForName("com.quorvane.tag", path), QStringLiteral("replaced"));

    // Through a symbolic link the file's own attribute is read.
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(MVXattrEditor::valueForName("com.quorvane.tag", link), QStringLiteral("replaced"));

    EXPECT_TRUE(MVXattrEditor::removeValueForName("com.quorvane.tag", path));
    EXPECT_EQ(MVXattrEditor::valueForName("com.quorvane.tag", path), std::nullopt);
    // A second removal reports failure, so callers can tell "removed" from "was not there".
    EXPECT_FALSE(MVXattrEditor::removeValueForName("com.quorvane.tag", path));
    EXPECT_FALSE(MVXattrEditor::setValue("v", "tag", dir.filePath("missing")));
    EXPECT_EQ(MVXattrEditor::valueForName("tag", dir.filePath("missing")), std::nullopt);
}

// Writes through setxattr directly, with the "user." prefix spelled out, and reads back through
// the editor by the short name.
TEST_F(MVXattrEditorTest, LongOrNonTextValuesReadAsNone)
{
    const QByteArray file = QFile::encodeName(path);
    // A value of 1024 bytes must still be read whole, while 2000 bytes give none rather than a
    // shortened text.
    const QByteArray exactly(1024, 'a');
    ASSERT_EQ(setxattr(file.constData(), "user.max", exactly.constData(), size_t(exactly.size()), 0), 0);
    EXPECT_EQ(MVXattrEditor::valueForName("max", path), QString::fromLatin1(exactly));
    const QByteArray tooLong(2000, 'a');
    ASSERT_EQ(setxattr(file.constData(), "user.long", tooLong.constData(), size_t(tooLong.size()), 0), 0);
    EXPECT_EQ(MVXattrEditor::valueForName("long", path), std::nullopt);
    // These two bytes are not valid UTF-8. The reader has to refuse them instead of returning
    // replacement characters.
    ASSERT_EQ(setxattr(file.constData(), "user.binary", "\xff\xfe", 2, 0), 0);
    EXPECT_EQ(MVXattrEditor::valueForName("binary", path), std::nullopt);
}

// Each call leaves one required argument empty and has to throw an assertion failure with exactly
// the listed text.
TEST_F(MVXattrEditorTest, EmptyArgumentsAreAssertions)
{
    const struct
    {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { MVXattrEditor::valueForName("n", QString()); }, "Invalid parameter not satisfying: 0 < [inPath length]"},
        {[&] { MVXattrEditor::valueForName(QString(), path); }, "Invalid parameter not satisfying: 0 < [inName length]"},
        {[&] { MVXattrEditor::setValue(QString(), "n", path); }, "Invalid parameter not satisfying: 0 < [inValue length]"},
        {[&] { MVXattrEditor::removeValueForName(QString(), path); },
         "Invalid parameter not satisfying: 0 < [inName length]"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only when the call did not throw. The loop goes on afterwards, so one
            // missing assertion does not hide the others.
            ADD_FAILURE() << "no assertion: " << c.text;
        } catch (const qv::AssertionFailure& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

#include "MVBonjourBrowserTest.moc"
