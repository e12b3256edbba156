// Runs a program in a child process with a given environment and working directory.
#pragma once

#include <string>
#include <vector>

namespace PF::Utils::LOG::testing {

struct ChildResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                     const std::string& workingDir);

}  // namespace PF::Utils::LOG::testing
