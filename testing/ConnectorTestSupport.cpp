/*
 * Runs a test's blocking call on a worker thread while the main event loop turns.
 */
#include "ConnectorTestSupport.h"

#include <testing/EventLoop.h>

#include <atomic>
#include <memory>

namespace qv::test {

bool runOffMainThread(const std::function<void()>& fn, int timeoutMs)
{
    // Shared, so a detached worker can still set it after return.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([fn, done] {
        fn();
        done->store(true);
    });
    const bool ended = qv::test::waitFor([&] { return done->load(); }, timeoutMs);
    if (ended)
        worker.join();
    else
        worker.detach();
    return ended;
}

} // namespace qv::test
