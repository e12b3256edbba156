// The makings of participants, and the last part of their deletions, on threads of their own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace Varnix::dds::fast {

// Runs `work` on a thread of its own and waits for it until `deadline`: its result, or none when it is still running
// then (it goes on, and its thread is joined once it has ended). The engine may hold a participant's making or
// deletion up for as long as a peer stops reading, so no caller waits for it past its deadline; what still runs when
// the program ends is waited for then.
std::optional<int> RunWithin(std::function<int()> work, std::chrono::steady_clock::time_point deadline);

// Waits until every work of RunWithin has ended, or until `deadline`; true when none runs.
bool AwaitRunning(std::chrono::steady_clock::time_point deadline);

}  // namespace Varnix::dds::fast
