// The settings of the log library: the configuration file RUNTIMELOG.cfg and the paths taken from the environment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace PF::Utils::LOG {

struct LogSettings {
    int logActive = 1;
    int logLevel = 2;
    std::string configPath;
    std::uint64_t componentMask = ~std::uint64_t{0};
};

// Process-wide settings, written by the thread that configures logging.
LogSettings& Settings();

// Key to value, filled by every read of a configuration file and never cleared.
std::map<std::string, std::string>& ConfigKeyMap();

// The console echo of finished lines, switched on by the console key.
bool ConsoleEchoOn();
void SetConsoleEcho(bool on);

// (configuration file path, log directory of shared mode) from ZV_VARNIX_HOME and ZV_VARNIX_DATA.
std::pair<std::string, std::string> GetLogPaths();

// True when `path` names a regular file that opens for reading.
bool ConfigFileOpens(const std::string& path);

// Reads the file into the key map and takes over its settings; false (nothing changed) when it cannot be read.
bool ApplyConfig(const std::string& path);

// Fills the key map from the file; false when the path is empty or the file cannot be opened.
bool ReadConfigFile(const std::string& path);

struct ConfigLine {
    std::string key;
    std::string value;
    bool accepted = false;
};

// Splits and tests one key line ("key = value") of a section.
ConfigLine ParseConfigLine(const std::string& line);

// Removes leading and trailing space characters (only blanks).
std::string TrimSpaces(const std::string& text);

// The text as a hexadecimal unsigned 64-bit number; "-1" gives all ones, unreadable text 0.
std::uint64_t ParseMaskValue(const std::string& text);

// The leading decimal number of a text, 0 when there is none.
int LeadingNumber(const std::string& text);

}  // namespace PF::Utils::LOG
