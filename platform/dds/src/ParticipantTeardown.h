// The last part of participants' deletions, on threads of their own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace Varnix::dds::fast {

// Runs `teardown` on a thread of its own and waits for it until `deadline`: its result, or none when it is still
// running then (it goes on, and its thread is joined once it has ended). The engine may hold a participant's
// deletion up for as long as a peer stops reading, so no caller waits for it past its deadline; what still runs when
// the program ends is waited for then.
std::optional<int> TearDownWithin(std::function<int()> teardown, std::chrono::steady_clock::time_point deadline);

// Waits until every teardown has ended, or until `deadline`; true when none runs.
bool AwaitTeardowns(std::chrono::steady_clock::time_point deadline);

}  // namespace Varnix::dds::fast
