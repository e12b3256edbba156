// Waiting in tests for something another thread or process makes true, up to a deadline, and watching that
// something stays true for a while.
#pragma once

#include <chrono>
#include <functional>

namespace Varnix::Testing {

// Asks `ready` until it answers true or `timeout` has passed; its last answer.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

// Asks `holds` until `span` has passed; false as soon as it answers false. For what must not happen within a span
// that the code under test defines (a period, an age), so the test fails at the first sign of it.
bool HoldsFor(const std::function<bool()>& holds, std::chrono::milliseconds span);

// Does `act`, then asks `ready` for up to `period`, again and again until `ready` answers true or `timeout` has
// passed; false as well when `act` fails. For a peer that sends again what a best-effort reader may have missed,
// or a host whose timer must run for the awaited result to be taken.
bool RepeatUntil(const std::function<bool()>& act, const std::function<bool()>& ready, std::chrono::milliseconds period,
                 std::chrono::milliseconds timeout);

}  // namespace Varnix::Testing
