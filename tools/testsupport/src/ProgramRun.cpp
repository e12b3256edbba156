/*
 * Runs a program as a child process in a given folder, sends what it prints to a file there and
 * reports how it ended. A child that outlasts the timeout is killed and reaped before the file is
 * read, so its output up to then is still returned.
 */
#include "testsupport/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

extern char** environ;

namespace Varnix::Testing {

bool ProgramEnd::Succeeded() const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string ProgramEnd::Told() const {
    // Tests ended first: after a kill, status would read as signal 9 and hide the timeout.
    std::string how = !ended                ? "killed: it had not ended"
                      : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                            : "exit " + std::to_string(WEXITSTATUS(status));
    return how + "\n" + output;
}

ProgramEnd RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                      std::chrono::milliseconds timeout) {
    // The pointers aim into these copies, so texts must not change before the spawn. The first
    // argument must be a path, as posix_spawn does not search PATH.
    std::vector<std::string> texts = arguments;
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    const std::string output = (folder / "output").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open, so that both streams share one file offset and neither overwrites the
    // other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, pointers.front(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramEnd end;
    if (spawned != 0) {
        end.output = "cannot start " + arguments.front();
        return end;
    }
    end.ended = WaitUntil([&] { return ::waitpid(pid, &end.status, WNOHANG) == pid; }, timeout);
    if (!end.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &end.status, 0);
    }
    end.output = ReadFile(output);
    return end;
}

}  // namespace Varnix::Testing
