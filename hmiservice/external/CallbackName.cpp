/*
 * Draws random hexadecimal names and repeats the draw until the caller's check finds one free.
 * MakeCallbackName shares one clock-seeded source across the process and checks against the
 * subscription driver.
 */
#include "CallbackName.h"

#include <chrono>
#include <cstdio>

#include "ddsagent/ClientSubDriver.h"

namespace Varnix::PF::External {

namespace {

constexpr std::size_t kNameLength = 12;

std::uint32_t ClockSeed() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const auto ticks = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ticks.count());
}

}  // namespace

std::string CallbackNameSource::Draw() {
    const std::uint64_t high = m_engine();
    // The first draw fills the upper half; a separate statement fixes the order of the two draws.
    const std::uint64_t value = high << 32 | m_engine();
    // Room for 16 digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return std::string(text).substr(0, kNameLength);
}

std::string CallbackNameSource::Next(const std::function<bool(const std::string&)>& taken) {
    // Guards the engine's state. taken() runs under this lock, so it must not call Next on the
    // same source.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string name = Draw();
    while (taken(name)) {
        name = Draw();
    }
    return name;
}

std::string MakeCallbackName() {
    static CallbackNameSource source(ClockSeed());
    return source.Next(
        [](const std::string& name) { return Service::ClientSubDriver::GetInstance()->HoldsCallback(name); });
}

}  // namespace Varnix::PF::External
