// Waiting in tests for something another thread or process makes true, up to a deadline.
#pragma once

#include <chrono>
#include <functional>

namespace Varnix::Testing {

// Asks `ready` until it answers true or `timeout` has passed; its last answer.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

}  // namespace Varnix::Testing
