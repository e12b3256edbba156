/*
 * Writes a rising counter into the ValueActual-style keys that WrittenKey yields for the
 * configured variables, on each controller passed in. It has no thread of its own: the caller's
 * loop drives it through Step, which acts at most once per period.
 */
#include "controller_sim/Ticker.h"

#include <cstring>

namespace Varnix::ControllerSim {

namespace {

constexpr const char* kCounterType = "int32_t";

}  // namespace

Ticker::Ticker(const std::vector<std::string>& variables, std::chrono::milliseconds period) : mPeriod(period) {
    for (const std::string& variable : variables) {
        mKeys.push_back(WrittenKey(variable));
    }
}

void Ticker::Step(const std::vector<Controller*>& controllers) {
    const auto now = std::chrono::steady_clock::now();
    if (mKeys.empty() || now < mNext) {
        return;
    }
    // Counted from now and not from the previous due time, so a late call shifts the following
    // ticks and missed ones are not made up.
    mNext = now + mPeriod;
    ++mCount;
    std::vector<std::uint8_t> bytes(sizeof mCount);
    std::memcpy(bytes.data(), &mCount, sizeof mCount);
    for (Controller* controller : controllers) {
        for (const StoredKey& key : mKeys) {
            controller->Store(key.first, key.second, {kCounterType, bytes});
        }
    }
}

}  // namespace Varnix::ControllerSim
