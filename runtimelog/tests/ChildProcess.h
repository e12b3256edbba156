// Runs a program in a child process with a given environment and working directory.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace PF::Utils::LOG::testing {

struct ChildResult {
    int exitCode = -1;
    bool timedOut = false;  // the child was still running at the deadline and was killed
    std::string out;
    std::string err;
};

// Runs the program and waits for its end, at most `timeout`.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                     const std::string& workingDir, std::chrono::seconds timeout = std::chrono::seconds(120));

}  // namespace PF::Utils::LOG::testing
