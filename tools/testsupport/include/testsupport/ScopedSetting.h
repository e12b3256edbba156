// Sets a value that a library lets tests replace (an object with Get and Set, such as its timing) for the
// helper's own lifetime, then puts back the one it found.
#pragma once

#include <utility>

namespace Varnix::Testing {

template <class Setting>
class ScopedSetting {
public:
    using Value = decltype(std::declval<Setting&>().Get());

    ScopedSetting(Setting& setting, const Value& value) : m_setting(setting), m_saved(setting.Get()) {
        m_setting.Set(value);
    }
    ~ScopedSetting() { m_setting.Set(m_saved); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    Setting& m_setting;
    Value m_saved;
};

}  // namespace Varnix::Testing
