#pragma once

#include <memory>

class RZCAccountManager;

namespace qv::test {

// Main thread: runs the event loop until the manager's keychain work asked
// for so far (loads, saves, removals) has ended and its results reached the
// list. Fails the test when that takes longer than a few seconds.
void settleAccounts(RZCAccountManager& manager);

// A manager holding what the keychain holds now, loaded as the program
// loads it (in the background), and settled.
std::shared_ptr<RZCAccountManager> loadedAccountManager();

} // namespace qv::test
