/*
 * Waits for an account manager's keychain work by running the event loop until a callback
 * requested after that work has set a flag.
 */
#include "AccountsSettled.h"

#include <core/operations/RZCAccountManager.h>
#include <testing/EventLoop.h>

#include <gtest/gtest.h>

namespace qv::test {

void settleAccounts(RZCAccountManager& manager)
{
    // Shared with the callback, which may still run after the wait has timed out.
    auto settled = std::make_shared<bool>(false);
    manager.afterPendingKeychainWork([settled] { *settled = true; });
    EXPECT_TRUE(waitFor([&] { return *settled; })) << "the account manager's keychain work did not end";
}

std::shared_ptr<RZCAccountManager> loadedAccountManager()
{
    auto manager = std::make_shared<RZCAccountManager>();
    manager->loadAccounts();
    settleAccounts(*manager);
    return manager;
}

} // namespace qv::test
