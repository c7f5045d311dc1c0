// The tests' one way to wait for a condition: polled with a short sleep (never a spin,
// the waiter may run at real-time priority) up to a generous limit.
#pragma once

#include <chrono>
#include <functional>

namespace nubrix::test {

// Returns done(), once it holds or the limit has passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace nubrix::test
