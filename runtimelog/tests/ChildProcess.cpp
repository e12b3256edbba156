/*
 * Forks and executes programs with their standard output and error sent to files in a directory of
 * each child's own, then gathers exit code, ending signal and both texts. A child is reaped once,
 * by Ended, Wait or the destructor, and m_ended records it for the calls that follow. RunChildren
 * starts its whole batch before it waits, and RunChild is a batch of one.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::ReadFile;

namespace {

// The pointers borrow the strings' own buffers, so `texts` must outlive the result and stay
// unchanged. The closing null is how execve finds the end of each array.
std::vector<char*> NullEnded(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

StartedChild::StartedChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::string& workingDir) {
    // Paths and arrays are built before the fork: in a process with several threads, the child
    // could hang allocating memory if another thread held the allocator's lock at that moment.
    const std::string outPath = m_streams / "out";
    const std::string errPath = m_streams / "err";
    std::vector<char*> args = NullEnded(argv);
    std::vector<char*> env = NullEnded(environment);
    m_pid = ::fork();
    if (m_pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit code 126 means the setup failed, 127 that execve did. _exit leaves the parent's
        // exit handlers and copied stdio buffers alone.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(workingDir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
}

StartedChild::~StartedChild() {
    if (!Ended()) {
        Signal(SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
}

bool StartedChild::Ended() {
    // The order matters: once reaped, the pid is not waited for again, since the system may reuse
    // it. A failed fork counts as ended.
    m_ended = m_ended || m_pid <= 0 || ::waitpid(m_pid, &m_status, WNOHANG) == m_pid;
    return m_ended;
}

void StartedChild::Signal(int signal) {
    if (!Ended()) {
        ::kill(m_pid, signal);
    }
}

ChildResult StartedChild::Wait(std::chrono::milliseconds timeout) {
    ChildResult result;
    if (!Varnix::Testing::WaitUntil([&] { return Ended(); }, timeout)) {
        result.timedOut = true;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        m_ended = true;
    }
    // After a failed fork m_status is still 0, which would read as a clean exit; the pid check
    // keeps exitCode at -1.
    if (m_pid > 0 && WIFEXITED(m_status)) {
        result.exitCode = WEXITSTATUS(m_status);
    }
    if (m_pid > 0 && WIFSIGNALED(m_status)) {
        result.signal = WTERMSIG(m_status);
    }
    result.out = ReadFile(m_streams / "out");
    result.err = ReadFile(m_streams / "err");
    return result;
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                     const std::string& workingDir, std::chrono::seconds timeout) {
    return RunChildren({argv}, environment, workingDir, timeout).front();
}

std::vector<ChildResult> RunChildren(const std::vector<std::vector<std::string>>& argvs,
                                     const std::vector<std::string>& environment, const std::string& workingDir,
                                     std::chrono::seconds timeout) {
    std::vector<std::unique_ptr<StartedChild>> children;
    for (const std::vector<std::string>& argv : argvs) {
        children.push_back(std::make_unique<StartedChild>(argv, environment, workingDir));
    }
    // One deadline covers the batch. The result can be ignored because Wait(0) below kills
    // whatever still runs.
    Varnix::Testing::WaitUntil(
        [&] { return std::all_of(children.begin(), children.end(), [](const auto& child) { return child->Ended(); }); },
        timeout);
    std::vector<ChildResult> results;
    for (const auto& child : children) {
        results.push_back(child->Wait(std::chrono::milliseconds(0)));
    }
    return results;
}

std::vector<std::string> ChildEnvironment(std::vector<std::string> variables) {
    // execve replaces the whole environment, so sanitizer options reach the child only if copied
    // here.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            variables.push_back(std::string(name) + "=" + value);
        }
    }
    return variables;
}

}  // namespace PF::Utils::LOG::testing
