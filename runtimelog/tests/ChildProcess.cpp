#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::ReadFile;
using Varnix::Testing::TempDir;

namespace {

std::vector<char*> NullEnded(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the program with its standard output and error going to the two files; -1 when it cannot be started.
pid_t StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& workingDir, const std::string& outPath, const std::string& errPath) {
    std::vector<char*> args = NullEnded(argv);
    std::vector<char*> env = NullEnded(environment);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(workingDir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                     const std::string& workingDir, std::chrono::seconds timeout) {
    return RunChildren({argv}, environment, workingDir, timeout).front();
}

std::vector<ChildResult> RunChildren(const std::vector<std::vector<std::string>>& argvs,
                                     const std::vector<std::string>& environment, const std::string& workingDir,
                                     std::chrono::seconds timeout) {
    TempDir streams;
    const auto stream = [&](std::size_t child, const char* name) { return streams / (name + std::to_string(child)); };
    std::vector<pid_t> pids;
    for (std::size_t child = 0; child < argvs.size(); ++child) {
        pids.push_back(StartChild(argvs[child], environment, workingDir, stream(child, "out"), stream(child, "err")));
    }
    std::vector<int> statuses(pids.size(), 0);
    std::vector<bool> ended(pids.size(), false);
    const auto allEnded = [&] {
        for (std::size_t child = 0; child < pids.size(); ++child) {
            ended[child] =
                ended[child] || (pids[child] > 0 && ::waitpid(pids[child], &statuses[child], WNOHANG) == pids[child]);
        }
        return std::all_of(ended.begin(), ended.end(), [](bool e) { return e; });
    };
    Varnix::Testing::WaitUntil(allEnded, timeout);
    std::vector<ChildResult> results(pids.size());
    for (std::size_t child = 0; child < pids.size(); ++child) {
        ChildResult& result = results[child];
        if (pids[child] > 0 && !ended[child]) {
            result.timedOut = true;
            ::kill(pids[child], SIGKILL);
            ::waitpid(pids[child], &statuses[child], 0);
        }
        if (ended[child] && WIFEXITED(statuses[child])) {
            result.exitCode = WEXITSTATUS(statuses[child]);
        }
        if (ended[child] && WIFSIGNALED(statuses[child])) {
            result.signal = WTERMSIG(statuses[child]);
        }
        result.out = ReadFile(stream(child, "out"));
        result.err = ReadFile(stream(child, "err"));
    }
    return results;
}

std::vector<std::string> ChildEnvironment(std::vector<std::string> variables) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            variables.push_back(std::string(name) + "=" + value);
        }
    }
    return variables;
}

}  // namespace PF::Utils::LOG::testing
