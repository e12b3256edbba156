// Running processes (from /proc) and programs started with an argument vector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::win {

struct ProcessEntry {
    int pid = 0;
    std::string imagePath;  // Windows form of the program file
};

// Processes of the calling user whose programs lie below the root folder (path.h), the calling
// process left out; nothing when /proc cannot be read.
std::optional<std::vector<ProcessEntry>> ListProcesses();
// Ends a process; the calling process itself is refused.
bool TerminateProcess(int pid);

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Starts a program directly (no shell) with its arguments in the given working folder.
// Empty optional, with the last error set, when it cannot be started.
std::optional<int> StartProgram(std::string_view program, const std::vector<std::string>& args,
                                std::string_view workingFolder);

enum class WaitResult { Exited, TimedOut, Failed };
// Waits for a started program; its exit code is stored when it ended.
WaitResult WaitForProgram(int pid, uint32_t timeoutMs, uint32_t* exitCode);

// Splits a command-line parameter text into arguments by the Windows rules (blanks separate,
// double quotes group, backslashes escape only quotes).
std::vector<std::string> SplitCommandLine(std::string_view params);

}  // namespace zv::win
