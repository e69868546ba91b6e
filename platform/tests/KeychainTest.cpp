// The keychain layer: the in-memory keychain and the Secret Service one
// (against a gnome-keyring-daemon of the test's own) answer the same.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <platform/Keychain.h>
#include <platform/MemoryKeychain.h>
#include <platform/SecretServiceKeychain.h>
#include <testing/ConnectorTestSupport.h>
#include <testing/SecretServiceSession.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <platform/Assert.h>

using qv::Keychain;

namespace {

// The explicit length keeps the bytes after the first NUL; without it the array would end after
// eight. The literal has 17 characters, so the 18th byte is its closing NUL, and the 0xff and 0xfe
// bytes are not valid UTF-8. A keychain that handles data as text would fail on this.
const QByteArray kBinary = QByteArray("bplist00\0\x01\xff\xfe data", 18);

// Both backend structs offer available, make and label, which is all the typed fixture uses. A
// further keychain joins the tests by offering the same three and being added to Backends.
struct MemoryBackend
{
    static bool available(QString*) { return true; }
    // Keeps the concrete pointer as well, because label() below asks the MemoryKeychain directly.
    // make() must therefore run before label().
    std::shared_ptr<Keychain> make() { return memory = std::make_shared<qv::MemoryKeychain>(); }
    QString label(const QString& service, const QString& account) const
    {
        return memory->label(service, account);
    }
    std::shared_ptr<qv::MemoryKeychain> memory;
};

struct SecretServiceBackend
{
    static bool available(QString* reason) { return qv::test::SecretServiceSession::start(reason); }
    std::shared_ptr<Keychain> make() { return std::make_shared<qv::SecretServiceKeychain>(); }
    // Read straight from the service: what a keyring browser would show.
    QString label(const QString& service, const QString& account) const
    {
        // Zeroing matters: libsecret finds the end of the attribute list by an entry with a null
        // name, and the remaining fields must not hold stray values.
        SecretSchema schema{};
        schema.name = qv::SecretServiceKeychain::kSchemaName;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // Named variables, because the search takes raw pointers into these arrays and they must
        // live until it returns.
        const QByteArray s = service.toUtf8(), a = account.toUtf8();
        // The attributes go in as name and value pairs closed by a null. No error pointer is
        // passed, so a failed search looks like one without a match and gives an empty label.
        GList* found = secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, nullptr, "service",
                                                   s.constData(), "account", a.constData(), nullptr);
        QString label;
        if (found) {
            // libsecret returns a newly allocated copy here, which is why it is freed after the
            // conversion.
            gchar* text = secret_retrievable_get_label(static_cast<SecretRetrievable*>(found->data));
            label = QString::fromUtf8(text);
            g_free(text);
        }
        // Frees the list and drops the reference held on each item; an empty list is a null
        // pointer, which this call accepts.
        g_list_free_full(found, g_object_unref);
        return label;
    }
};

template <typename Backend> class KeychainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString reason;
        if (!Backend::available(&reason))
            QV_DAEMON_UNAVAILABLE("No Secret Service for this test: " + reason.toStdString());
        // Runs after available(), so that the Secret Service session is up before a keychain is
        // made for it.
        keychain = backend.make();
        // A service per test: the daemon lives as long as the process.
        service =
            QStringLiteral("qv-test %1")
                .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    // Holds the body of the typed test as a member, so that it can be handed to another thread as
    // one call.
    void exerciseItems();

    Backend backend;
    std::shared_ptr<Keychain> keychain;
    QString service;
};

using Backends = ::testing::Types<MemoryBackend, SecretServiceBackend>;
TYPED_TEST_SUITE(KeychainTest, Backends);

} // namespace

TYPED_TEST(KeychainTest, StoresListsReplacesAndRemovesItemsOfOneService)
{
    // As the program calls it: off the main thread, which must not wait on a prompt.
    ASSERT_TRUE(qv::test::runOffMainThread([this] { this->exerciseItems(); }));
}

// Takes one service from empty through filled and replaced back to empty. The steps build on each
// other, so their order counts, and the ASSERT macros need the void return type.
template <typename Backend> void KeychainTest<Backend>::exerciseItems()
{
    Keychain& k = *this->keychain;
    const QString service = this->service;
    // A marker value: when nothing is found, the output list must stay as the caller left it.
    QStringList names{"untouched"};
    EXPECT_EQ(k.accountNames(service, &names), Keychain::ItemNotFound);
    EXPECT_EQ(names, QStringList{"untouched"});

    ASSERT_EQ(k.store(service, "alice", service, kBinary), Keychain::Success);
    ASSERT_EQ(k.store(service, "bob (sandbox)", service, "second"), Keychain::Success);
    // This service name begins with the first one's, so the listing below also proves that names
    // are matched whole and not by prefix.
    ASSERT_EQ(k.store(service + " other", "carol", "another label", "third"), Keychain::Success);
    ASSERT_EQ(k.accountNames(service, &names), Keychain::Success);
    EXPECT_EQ(names, QStringList({"alice", "bob (sandbox)"}));

    QByteArray data;
    ASSERT_EQ(k.entry(service, "alice", &data), Keychain::Success);
    EXPECT_EQ(data, kBinary); // bytes as they were, NULs included
    EXPECT_EQ(this->backend.label(service, "alice"), service);
    EXPECT_EQ(this->backend.label(service + " other", "carol"), "another label");

    // Storing under a name that exists replaces that item's data.
    ASSERT_EQ(k.store(service, "alice", service, "replaced"), Keychain::Success);
    ASSERT_EQ(k.accountNames(service, &names), Keychain::Success);
    // Still two names: a second "alice" beside the first would make three.
    EXPECT_EQ(names.size(), 2);
    ASSERT_EQ(k.entry(service, "alice", &data), Keychain::Success);
    EXPECT_EQ(data, QByteArray("replaced"));

    EXPECT_EQ(k.entry(service, "nobody", &data), Keychain::ItemNotFound);
    // "alice" still exists under the first service at this point, so this shows that a lookup
    // needs both service and account to match.
    EXPECT_EQ(k.entry(service + " other", "alice", &data), Keychain::ItemNotFound);
    EXPECT_EQ(k.remove(service, "alice"), Keychain::Success);
    EXPECT_EQ(k.entry(service, "alice", &data), Keychain::ItemNotFound);
    EXPECT_EQ(k.remove(service, "alice"), Keychain::ItemNotFound);
    ASSERT_EQ(k.accountNames(service, &names), Keychain::Success);
    EXPECT_EQ(names, QStringList{"bob (sandbox)"});
    EXPECT_EQ(k.remove(service, "bob (sandbox)"), Keychain::Success);
    // With its last item gone, a service answers as it did at the start, when it had never held
    // one.
    EXPECT_EQ(k.accountNames(service, &names), Keychain::ItemNotFound);
}

TEST(SecretServiceKeychain, WithoutASessionBusEveryCallIsNotAvailableAndLoggedOnce)
{
    // A process that talked to a session bus keeps that connection.
    if (!qv::test::inFreshProcess())
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-bus");
    // D-Bus can also find a session bus through the X display, so that way is closed too.
    qunsetenv("DISPLAY");
    qv::SecretServiceKeychain keychain;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(qv::test::runOffMainThread([&] {
        QStringList names;
        QByteArray data;
        EXPECT_EQ(keychain.accountNames("Quorvane Account", &names), Keychain::NotAvailable);
        EXPECT_EQ(keychain.entry("Quorvane Account", "bob", &data), Keychain::NotAvailable);
        EXPECT_EQ(keychain.store("Quorvane Account", "bob", "Quorvane Account", "secret"),
                  Keychain::NotAvailable);
        EXPECT_EQ(keychain.remove("Quorvane Account", "bob"), Keychain::NotAvailable);
    }));
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "The desktop keychain (Secret Service) is not available";
    // The message must occur once in four failing calls: found from the start, then not again when
    // the search goes on one character later.
    const auto first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    // No log line may end in the value that was passed to store.
    EXPECT_EQ(log.find("secret\n"), std::string::npos);
}

TEST(Keychain, TheInstalledKeychainIsTheOneInUse)
{
    auto memory = std::make_shared<qv::MemoryKeychain>();
    qv::setKeychain(memory);
    EXPECT_EQ(qv::keychain(), memory);
    // Null brings back the default, which is the Secret Service keychain. The setting is shared by
    // the whole process, so this also undoes the installation for later tests.
    qv::setKeychain(nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<qv::SecretServiceKeychain>(qv::keychain()), nullptr);
}

TEST(SecretServiceKeychain, ACallOnTheMainThreadIsReportedAndStrictlyRefused)
{
    qv::SecretServiceKeychain keychain;
    QStringList names;
    // Every test program runs strict.
    try {
        // Comes before the session is started below, so this half needs no service and still
        // counts when the rest is skipped.
        keychain.accountNames(QStringLiteral("com.quorvane.test.thread"), &names);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Secret Service call on the main thread: accountNames"));
    }
    // Off the main thread the call goes to the service: the test's own.
    QString why;
    if (!qv::test::SecretServiceSession::start(&why))
        GTEST_SKIP() << why.toStdString();
    // Not strict, as in the program (the test's own service): the call goes on, and the log names it.
    qv::setKeychainMainThreadStrict(false);
    testing::internal::CaptureStderr();
    QByteArray data;
    EXPECT_NO_THROW(keychain.entry(QStringLiteral("com.quorvane.test.thread"), QStringLiteral("nobody"), &data));
    const std::string log = testing::internal::GetCapturedStderr();
    // The switch is process-wide, so strict mode is restored as soon as the one lenient call is
    // done.
    qv::setKeychainMainThreadStrict(true);
    EXPECT_NE(log.find("Secret Service call on the main thread: entry"), std::string::npos) << log;

    // Written by the worker and read after join(), so it needs no lock. The worker catches the
    // assertion itself because an exception that leaves a thread's function ends the process.
    bool raised = false;
    std::thread worker([&] {
        try {
            QByteArray data;
            keychain.entry(QStringLiteral("com.quorvane.test.thread"), QStringLiteral("nobody"), &data);
        } catch (const qv::AssertionFailure&) {
            raised = true;
        }
    });
    worker.join();
    EXPECT_FALSE(raised);
}
