// Runs programs in child processes with a given environment and working directory.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace PF::Utils::LOG::testing {

struct ChildResult {
    int exitCode = -1;      // -1 unless the child exited
    int signal = 0;         // the signal that ended the child, 0 unless one did
    bool timedOut = false;  // the child was still running at the deadline and was killed
    std::string out;
    std::string err;
};

// Runs the program and waits for its end, at most `timeout`.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                     const std::string& workingDir, std::chrono::seconds timeout = std::chrono::seconds(120));
// Starts every program at once and waits for all of them to end, at most `timeout`; their results in that order.
std::vector<ChildResult> RunChildren(const std::vector<std::vector<std::string>>& argvs,
                                     const std::vector<std::string>& environment, const std::string& workingDir,
                                     std::chrono::seconds timeout = std::chrono::seconds(120));

// A child's environment: the sanitizer settings of this process and the given variables, nothing else.
std::vector<std::string> ChildEnvironment(std::vector<std::string> variables);

}  // namespace PF::Utils::LOG::testing
