// While it lives, a test may change what the library keeps for the whole process: the configuration's settings and
// key map, the console echo, the mode, and the environment variables it reads; it puts back what it found.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "LogConfig.h"
#include "RingControl.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG::testing {

class SavedSettings {
public:
    SavedSettings() = default;
    SavedSettings(const SavedSettings&) = delete;
    SavedSettings& operator=(const SavedSettings&) = delete;
    ~SavedSettings() {
        Settings() = m_settings;
        ConfigKeyMap() = m_keys;
        SetConsoleEcho(m_consoleEcho);
        SetUPEnvironment(m_processLocal);
        Restore("ZV_VARNIX_HOME", m_home);
        Restore("ZV_VARNIX_DATA", m_data);
    }

private:
    static std::optional<std::string> Variable(const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value.has_value()) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    const LogSettings m_settings = Settings();
    const std::map<std::string, std::string> m_keys = ConfigKeyMap();
    const bool m_consoleEcho = ConsoleEchoOn();
    const bool m_processLocal = IsUPEnvironment();
    const std::optional<std::string> m_home = Variable("ZV_VARNIX_HOME");
    const std::optional<std::string> m_data = Variable("ZV_VARNIX_DATA");
};

}  // namespace PF::Utils::LOG::testing
