/*
 * Reads the standard steady clock as whole milliseconds, so readings never go backwards.
 */
#include "zv/ui/clock.h"

#include <chrono>

namespace zv::ui {

uint64_t SteadyClock::NowMs() const {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace zv::ui
