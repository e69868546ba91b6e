#include "Keychain.h"

#include "Assert.h"
#include "MainThread.h"
#include "ProgramModule.h"
#include "SecretServiceKeychain.h"

#include <atomic>
#include <mutex>

namespace qv {

namespace {

std::mutex g_mutex;
std::atomic<bool> g_strict{false};
KeychainPtr g_installed;

} // namespace

Keychain::~Keychain() = default;

void setKeychainMainThreadStrict(bool strict)
{
    g_strict.store(strict);
}

void checkKeychainCallOffMainThread(const char* call)
{
    if (!isMainThread())
        return;
    const QString text = QStringLiteral("Secret Service call on the main thread: %1").arg(QLatin1String(call));
    // Only tests refuse it: in the program the call still goes through (a
    // window that waits beats a lost secret), and the log names it.
    static const bool testing = qEnvironmentVariableIsSet("QV_TESTING");
    if (testing && g_strict.load())
        raiseAssertion(text);
    qWarning("%s", qPrintable(text));
}

KeychainPtr keychain()
{
    std::lock_guard lock(g_mutex);
    if (!g_installed)
        g_installed = std::make_shared<DesktopKeychain>();
    return g_installed;
}

void setKeychain(const KeychainPtr& keychain)
{
    std::lock_guard lock(g_mutex);
    g_installed = keychain;
}

Keychain* DesktopKeychain::target()
{
    std::call_once(m_loaded, [this] {
        using Make = void (*)(KeychainPtr*);
        QString why;
        if (const auto make = ProgramModule::entry<Make>("quorvane-secret-service.so",
                                                         "quorvaneMakeSecretServiceKeychain", &why))
            make(&m_target);
        else
            qWarning("The desktop keychain cannot be loaded: %s. Nothing is read from or stored in it.",
                     qPrintable(why));
    });
    return m_target.get();
}

qint64 DesktopKeychain::accountNames(const QString& service, QStringList* names)
{
    Keychain* keychain = target();
    return keychain ? keychain->accountNames(service, names) : NotAvailable;
}

qint64 DesktopKeychain::entry(const QString& service, const QString& account, QByteArray* data)
{
    Keychain* keychain = target();
    return keychain ? keychain->entry(service, account, data) : NotAvailable;
}

qint64 DesktopKeychain::store(const QString& service, const QString& account, const QString& label,
                              const QByteArray& data)
{
    Keychain* keychain = target();
    return keychain ? keychain->store(service, account, label, data) : NotAvailable;
}

qint64 DesktopKeychain::remove(const QString& service, const QString& account)
{
    Keychain* keychain = target();
    return keychain ? keychain->remove(service, account) : NotAvailable;
}

} // namespace qv
