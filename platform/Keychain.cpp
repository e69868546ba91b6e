#include "Keychain.h"

#include "Assert.h"
#include "MainThread.h"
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
        g_installed = std::make_shared<SecretServiceKeychain>();
    return g_installed;
}

void setKeychain(const KeychainPtr& keychain)
{
    std::lock_guard lock(g_mutex);
    g_installed = keychain;
}

} // namespace qv
