// Time for the timers of the user interface: the steady clock in the program, a clock that a
// test moves by hand in the headless tests.
#pragma once

#include <atomic>
#include <cstdint>

namespace zv::ui {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowMs() const = 0;
};

class SteadyClock final : public Clock {
public:
    uint64_t NowMs() const override;
};

class ManualClock final : public Clock {
public:
    uint64_t NowMs() const override { return now_.load(); }
    void Advance(uint64_t ms) { now_ += ms; }

private:
    std::atomic<uint64_t> now_{0};
};

}  // namespace zv::ui
