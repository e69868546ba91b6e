#pragma once

// The program's own launch as its main runs it (delegate, main window,
// menus, the real stores, operation manager and slots), in a temporary
// home, with a keyring and a desktop calendar on a private session bus and
// every eBay service on one loopback fake.
#include <app/shell/QuorvaneApplication.h>
#include <app/shell/RZAppDelegate.h>
#include <app/detail/RZItemDetailSecondaryView.h>
#include <app/shell/RZDetailEntries.h>
#include <app/shell/RZLaunchSteps.h>
#include <app/shell/RZMainWindowControls.h>

#include <MVKit/MVAlertPanel.h>
#include <core/items/RZCCalendarFavorites.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItemServices.h>
#include <core/items/RZCItemUpdaterServices.h>
#include <core/operations/MVEbayPreferencesManager.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <platform/Keychain.h>
#include <platform/SecretServiceKeychain.h>
#include <platform/UserDefaults.h>
#include <testing/ConnectorTestSupport.h>
#include <testing/DesktopCalendarSession.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/SecretServiceSession.h>
#include <testing/TempHome.h>
#include <testing/core/AccountsSettled.h>
#include <trading-records/MVEbayConnector.h>
#include <xml-services/MVGenericEbayConnector.h>

#include <QDateTime>
#include <QMap>
#include <cxxabi.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <typeinfo>

namespace qv::test {

// Every slot of the core's *Services.h headers emptied, as a fresh process
// has them.
inline void emptyCoreServiceSlots()
{
    RZCFavoritesServices::setSynchronizer(nullptr);
    RZCFavoritesServices::setMyEbayRefresh(nullptr);
    RZCFavoritesServices::setAnalytics(nullptr);
    RZCItemServices::setWatchListOperations(nullptr);
    RZCItemServices::setFavorites(nullptr);
    RZCCalendarServices::setFavorites(nullptr);
    RZCItemUpdaterServices::setPictures(nullptr);
    RZCItemUpdaterServices::setAffiliateLinks(nullptr);
    RZCItemUpdaterServices::setSiteTable(nullptr);
    RZCPurchasingServices::setTradingCalls(nullptr);
    RZCPurchasingServices::setItemDetailsDownloader(nullptr);
    RZCPurchasingServices::setNotificationSubscriber(nullptr);
    RZCPurchasingServices::setSavedSearchImportTarget(nullptr);
}

// The class of the object itself, as the compiler spells it ("" for none).
template <typename T> QString classOf(const std::shared_ptr<T>& object)
{
    if (!object)
        return {};
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name ? name : typeid(*object).name());
    std::free(name);
    return text;
}

// A GetUser answer in eBay's form for the user.
inline QByteArray getUserAnswer(const QString& userID)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<GetUserResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                          "<Timestamp>2026-03-01T10:00:00.000Z</Timestamp><Ack>Success</Ack>"
                          "<Version>1131</Version><Build>E1131_CORE_API_1</Build>"
                          "<User><EIASToken>eias-%1</EIASToken><UserID>%1</UserID></User>"
                          "</GetUserResponse>")
        .arg(userID)
        .toUtf8();
}

inline QByteArray tradingAck(const char* call)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<%1Response xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                          "<Timestamp>2026-03-01T10:00:00.000Z</Timestamp><Ack>Success</Ack>"
                          "<Version>1131</Version><Build>E1131_CORE_API_1</Build></%1Response>")
        .arg(QString::fromLatin1(call))
        .toUtf8();
}

// The program's launch steps, with the detail pane's pages kept off the web
// engine: these tests read the pane's controls, not its pages.
class LaunchStepsWithoutPages : public RZLaunchSteps
{
protected:
    RZItemDetailSecondaryView* detailPagesView() override { return &m_pages; }

private:
    class Pages : public RZItemDetailSecondaryView
    {
    public:
        QWidget* widget() override { return m_widget; } // the pane's view owns it
        void loadHTMLString(const QString&, const QUrl&) override {}
        void loadFileURL(const QUrl&, const QUrl&) override {}

    private:
        QWidget* m_widget = new QWidget;
    };
    Pages m_pages;
};

class ProgramLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QV_REQUIRE_SECRET_SERVICE();
        QV_REQUIRE_DESKTOP_CALENDAR();
        emptyCoreServiceSlots();
        UserDefaults::resetStandard();
        MVEbayPreferencesManager::forgetSharedInstance();

        // Every eBay call goes to the loopback fake; Trading answers by call name.
        ebay.on("*", "*", FakeResponse::text(500, "no such service here"));
        ebay.on("POST", "/ws/api.dll", [this](const FakeRequest& request) {
            const QByteArray call = request.header("X-EBAY-API-CALL-NAME");
            std::lock_guard lock(m_answersMutex);
            if (m_answers.contains(call))
                return FakeResponse::text(200, m_answers.value(call), "text/xml");
            if (call == "GetUser")
                return FakeResponse::text(200, getUserAnswer(m_users.value(request.header("X-EBAY-API-IAF-TOKEN"))),
                                          "text/xml");
            return FakeResponse::text(200, tradingAck(call.constData()), "text/xml");
        });
        ASSERT_TRUE(ebay.start());
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setObject(ebay.baseUrl() + QStringLiteral("/ws/api.dll"), kMVEbayAPIURLDefaultsKey);
        defaults.setObject(ebay.baseUrl() + QStringLiteral("/services/search/FindingService/v1"),
                           kMVEFAPIURLDefaultsKey);
        defaults.setObject(ebay.baseUrl() + QStringLiteral("/shopping"), kMVESAPIURLDefaultsKey);
        // Online: the fake answers on its port.
        defaults.setObject(QStringLiteral("127.0.0.1:%1").arg(ebay.port()), kRZReachabilityHostKey);

        m_previousKeychain = keychain();
        m_keyring = std::make_shared<SecretServiceKeychain>();
        setKeychain(m_keyring);
        // The keyring may hold a call as long as a prompt would: never on the main thread.
        ASSERT_TRUE(runOffMainThread([this] {
            QStringList names;
            if (m_keyring->accountNames(kRZCAccountKeychainService, &names) == Keychain::Success)
                for (const QString& name : names)
                    m_keyring->remove(kRZCAccountKeychainService, name);
        }));

        RZAppDelegate::initialize();
        makeDelegate();
    }
    void makeDelegate()
    {
        delegate = std::make_shared<RZAppDelegate>(std::make_unique<LaunchStepsWithoutPages>());
        delegate->awakeFromNib();
        RZCSetAppDelegate(delegate);
    }

    void TearDown() override
    {
        if (delegate) {
            delegate->applicationWillTerminate();
            // Let what the launch queued end before the stores go.
            processEventsFor(50);
        }
        window.reset();
        RZCSetAppDelegate(nullptr);
        if (delegate)
            delegate->setAccountManager(nullptr);
        delegate.reset();
        emptyCoreServiceSlots();
        if (m_keyring)
            setKeychain(m_previousKeychain);
        MVEbayPreferencesManager::forgetSharedInstance();
    }

    // A signed-in account in the keyring; without a token it is not valid.
    void addAccount(const QString& id, const QString& user, bool withToken = true)
    {
        auto account = std::make_shared<RZCAccount>(id, QStringLiteral("eias-") + id);
        account->setEbayUserID(user);
        if (withToken) {
            const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(300);
            const QString token = QStringLiteral("access-") + id;
            account->updateAccessToken(token, expiry, QStringLiteral("refresh-") + id, expiry.addDays(300));
            std::lock_guard lock(m_answersMutex);
            m_users.insert(token.toUtf8(), user);
        }
        auto writer = std::make_shared<RZCAccountManager>();
        bool written = false;
        ASSERT_TRUE(writer->addAccount(account, true, [&](bool ok) { written = ok; }));
        settleAccounts(*writer);
        ASSERT_TRUE(written);
    }

    // What the fake Trading service answers to a call (the others: GetUser
    // of the account's user, a plain success).
    void answerTrading(const QByteArray& call, const QByteArray& body)
    {
        std::lock_guard lock(m_answersMutex);
        m_answers.insert(call, body);
    }

    QList<FakeRequest> tradingCalls(const QByteArray& call) const
    {
        QList<FakeRequest> found;
        for (const FakeRequest& r : ebay.requests())
            if (r.path == "/ws/api.dll" && r.header("X-EBAY-API-CALL-NAME") == call)
                found.append(r);
        return found;
    }
    bool waitForTradingCalls(const QByteArray& call, qsizetype count)
    {
        return waitFor([&] { return tradingCalls(call).size() >= count; }, 10000);
    }

    // As the program's main: accounts from the keyring, the window with its
    // menus, the launch, the window shown.
    void launch()
    {
        accounts = std::make_shared<RZCAccountManager>();
        accounts->loadAccounts();
        delegate->setAccountManager(accounts);
        window = std::make_unique<RZMainWindow>();
        delegate->setWindow(window.get());
        RZInstallDetailEntries();
        controls = RZInstallMainWindowControls(*window, *delegate);
        delegate->applicationDidFinishLaunching();
        window->show();
        // The accounts come from the keyring in the background; the launch
        // goes on when they are in.
        ASSERT_TRUE(waitFor([&] { return delegate->launchFinished(); }, 10000));
        drainMainThread();
    }

    TempHome home;
    FakeHttpServer ebay;
    std::shared_ptr<RZAppDelegate> delegate;
    std::unique_ptr<RZMainWindow> window;
    RZMainWindowControls controls;
    std::shared_ptr<RZCAccountManager> accounts;

private:
    KeychainPtr m_previousKeychain;
    std::shared_ptr<SecretServiceKeychain> m_keyring;
    std::mutex m_answersMutex;
    QMap<QByteArray, QByteArray> m_answers;
    QMap<QByteArray, QString> m_users; // access token -> eBay user
};

} // namespace qv::test
