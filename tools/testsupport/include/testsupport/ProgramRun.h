// A program run to its end in a process of its own, for a test that watches a program whose crash would end the
// test's own process: how it ended and what it printed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace Varnix::Testing {

struct ProgramEnd {
    bool ended = false;  // of itself within the time given; one that had not was killed
    int status = 0;      // its wait status
    std::string output;  // its standard output and error

    // Whether it ended of itself with the exit status 0.
    bool Succeeded() const;
    // How it ended ("exit 3", "signal 11", "killed: it had not ended"), and its output.
    std::string Told() const;
};

// Runs `arguments`, the program first, in the environment of the test, with `folder` as its working folder and its
// output in a file there, and waits for its end up to `timeout`.
ProgramEnd RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                      std::chrono::milliseconds timeout);

}  // namespace Varnix::Testing
