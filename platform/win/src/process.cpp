/*
 * Lists, kills, starts and awaits Linux processes behind a Windows-style interface. Windows paths
 * become Linux ones on the way into StartProgram and are turned back on the way out of
 * ListProcesses. The id StartProgram returns is what WaitForProgram expects, since waitpid accepts
 * nothing but children of the calling process. Failed kills and spawns leave a translated errno as
 * the last error. SplitCommandLine stands apart and turns one parameter string into an argument
 * list of the type StartProgram takes.
 */
#include "zv/win/process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "zv/win/error.h"
#include "zv/win/path.h"

extern char** environ;

namespace zv::win {

std::optional<std::vector<ProcessEntry>> ListProcesses() {
    std::vector<ProcessEntry> out;
    DIR* d = opendir("/proc");
    if (!d) return std::nullopt;
    const uid_t me = getuid();
    const pid_t self = getpid();
    // The closing slash keeps out sibling folders: with a root of "/a/zv", a bare prefix test
    // would also accept "/a/zv2/tool".
    const std::string root = RootFolder() + "/";
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Entries such as "self" or "meminfo" leave end on a non-digit and are skipped.
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        std::string dir = std::string("/proc/") + e->d_name;
        struct stat st {};
        // A process may end between readdir and stat, so a failed stat means skip, not error.
        if (stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
        std::string exe(PATH_MAX, '\0');
        ssize_t n = readlink((dir + "/exe").c_str(), exe.data(), exe.size());
        // readlink writes no terminator and gives -1 on failure; the resulting empty text then
        // fails the prefix test.
        exe.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (exe.compare(0, root.size(), root) != 0) continue;  // not a program of the Windows side
        out.push_back({static_cast<int>(pid), ToWindowsPath(exe)});
    }
    closedir(d);
    return out;
}

bool TerminateProcess(int pid) {
    // To kill(), 0 and negative numbers mean process groups, so they must not get through.
    if (pid <= 0 || pid == getpid()) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (kill(pid, SIGKILL) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    return true;
}

std::optional<int> StartProgram(std::string_view program, const std::vector<std::string>& args,
                                std::string_view workingFolder) {
    std::string file = ToLinuxPath(program);
    std::vector<char*> argv;
    argv.push_back(file.data());
    // posix_spawn wants writable char pointers. The copies must outlive the call, and the vector
    // must not grow once its pointers are taken.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string folder = workingFolder.empty() ? std::string() : ToLinuxPath(workingFolder);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // There is no PATH search here, and the error comes back as the result rather than in errno.
    int rc = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        SetLastError(ErrorFromErrno(rc));
        return std::nullopt;
    }
    return pid;
}

// Polls with WNOHANG unless the timeout is kInfinite, which blocks in waitpid. The child is
// checked before the clock, so a timeout of 0 still notices one that has ended. Death by signal is
// reported as 128 plus the signal: SIGKILL (9) gives 137.
WaitResult WaitForProgram(int pid, uint32_t timeoutMs, uint32_t* exitCode) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, timeoutMs == kInfinite ? 0 : WNOHANG);
        if (r == pid) {
            if (exitCode)
                *exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 128u + WTERMSIG(status);
            return WaitResult::Exited;
        }
        if (r < 0 && errno != EINTR) return WaitResult::Failed;
        if (timeoutMs != kInfinite) {
            if (Clock::now() >= deadline) return WaitResult::TimedOut;
            std::this_thread::sleep_for(pause);
            // Sleeps run 200, 400, 800 microseconds and so on up to 6400, then stay at 10000.
            pause = std::min(pause * 2, std::chrono::microseconds(10000));
        }
    }
}

std::vector<std::string> SplitCommandLine(std::string_view params) {
    std::vector<std::string> args;
    std::string cur;
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < params.size();) {
        char c = params[i];
        if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg) args.push_back(std::move(cur));
            // A moved-from string has unspecified content, so it must be cleared before reuse.
            cur.clear();
            inArg = false;
            ++i;
            continue;
        }
        // Set even for a bare quote, so that "" yields an empty argument.
        inArg = true;
        if (c == '\\') {
            size_t n = 0;
            while (i < params.size() && params[i] == '\\') ++n, ++i;
            if (i < params.size() && params[i] == '"') {
                // Three backslashes before a quote give one backslash and a literal quote; two
                // give one backslash and leave the quote to open or close quoting in the next
                // round.
                cur.append(n / 2, '\\');
                if (n % 2) cur += '"', ++i;
            } else {
                cur.append(n, '\\');
            }
        } else if (c == '"') {
            quoted = !quoted;
            ++i;
        } else {
            cur += c;
            ++i;
        }
    }
    if (inArg) args.push_back(std::move(cur));
    return args;
}

}  // namespace zv::win
