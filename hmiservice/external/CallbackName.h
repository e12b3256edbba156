#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>

namespace Varnix::PF::External {

// Draws the callback names of subscriptions: 12 lower-case hexadecimal characters (fewer when the drawn value
// is small) from one Mersenne Twister, seeded once.
class CallbackNameSource {
public:
    explicit CallbackNameSource(std::uint32_t seed) : m_engine(seed) {}

    // A name for which taken() is false; a name in use is drawn again.
    std::string Next(const std::function<bool(const std::string&)>& taken);

private:
    std::string Draw();

    std::mutex m_mutex;
    std::mt19937 m_engine;
};

// A fresh callback name that no subscription of the process holds. The process's source is seeded with the low
// 32 bits of the system time in 100-ns units since 1970.
std::string MakeCallbackName();

}  // namespace Varnix::PF::External
