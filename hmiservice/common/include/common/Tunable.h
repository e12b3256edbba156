// A value of the library that tests may replace, such as its timing; the library's threads read it while a test
// sets it, so it is copied in and out under a lock.
#pragma once

#include <mutex>

namespace Varnix::PF::Utility {

template <class Value>
class Tunable {
public:
    explicit Tunable(const Value& initial) : m_value(initial) {}

    Value Get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void Set(const Value& value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    Value m_value;
};

}  // namespace Varnix::PF::Utility
