#include "Keychain.h"

#include "SecretServiceKeychain.h"

#include <mutex>

namespace qv {

namespace {

std::mutex g_mutex;
KeychainPtr g_installed;

} // namespace

Keychain::~Keychain() = default;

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
