// Runs programs in child processes with a given environment and working directory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace PF::Utils::LOG::testing {

struct ChildResult {
    int exitCode = -1;      // -1 unless the child exited
    int signal = 0;         // the signal that ended the child, 0 unless one did
    bool timedOut = false;  // the child was still running at the deadline and was killed
    std::string out;
    std::string err;
};

// A program started in a child process, its standard output and error going to files, that runs while the test acts
// beside it. A child still running when it is destroyed is killed.
class StartedChild {
public:
    StartedChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& workingDir);
    ~StartedChild();
    StartedChild(const StartedChild&) = delete;
    StartedChild& operator=(const StartedChild&) = delete;

    // True once the child has ended (it is reaped then); never blocks.
    bool Ended();
    // Sends the signal to a child still running.
    void Signal(int signal);
    // Waits for the child's end, at most `timeout`, killing it at the deadline; what it gave.
    ChildResult Wait(std::chrono::milliseconds timeout);

private:
    Varnix::Testing::TempDir m_streams;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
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
