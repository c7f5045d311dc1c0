/*
 * Polls a condition every 5 ms against the steady clock, which changes of the system time do not
 * move.
 */
#include "tests/support/wait_until.h"

#include <thread>

namespace nubrix::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Asked once more, as it may have come true since the last poll.
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace nubrix::test
