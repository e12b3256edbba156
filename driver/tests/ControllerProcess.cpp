/*
 * Runs the simulated controller as a child process and learns its port and certificate fingerprint
 * from what it prints. Start makes the certificate and keeps the arguments and password; Restart
 * reuses them, and both go through Launch, which spawns the program and polls its output file. A
 * positive mPid means there is a child to signal and to wait for; once it has been reaped there,
 * mPid goes back to -1 so that a process that later gets the same id is not hit.
 */
#include "ControllerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "testsupport/Certificates.h"
#include "testsupport/WaitUntil.h"

extern char** environ;

namespace MardelTesting {

namespace {

constexpr std::chrono::seconds kStartWait{30};
constexpr const char* kPasswordVariable = "ZV_SIM_PASSWORD";
constexpr const char* kListening = "controller-sim listening on 127.0.0.1:";
constexpr const char* kFingerprint = "certificate SHA-256: ";

// The rest of the line that begins with `start` in `text`; empty when there is no such whole line.
std::string LineAfter(const std::string& text, const std::string& start) {
    const std::size_t at = text.find(start);
    // Only the first occurrence is looked at, and it must stand at the start of a line.
    if (at == std::string::npos || (at != 0 && text[at - 1] != '\n')) {
        return {};
    }
    const std::size_t from = at + start.size();
    const std::size_t end = text.find('\n', from);
    // A line without its newline counts as absent: the file is read while the program writes it,
    // and a port 50123 could otherwise be read as 50.
    return end == std::string::npos ? std::string() : text.substr(from, end - from);
}

// This process's environment with the simulated controller's password.
std::vector<std::string> EnvironmentWith(const std::string& password) {
    std::vector<std::string> variables;
    const std::string prefix = std::string(kPasswordVariable) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited password is left out, so the variable appears once. The prefix includes the
        // equals sign, so longer names that begin alike are kept.
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) {
            variables.emplace_back(*entry);
        }
    }
    variables.push_back(prefix + password);
    return variables;
}

// The pointers lead into `texts`, which must outlive them unchanged. The null at the end is how
// posix_spawn finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ControllerProcess::~ControllerProcess() { End(); }

bool ControllerProcess::Start(const std::string& user, const std::string& password, std::string& error,
                              const std::vector<std::string>& options) {
    const Varnix::Testing::KeyPtr key = Varnix::Testing::MakeKey();
    const Varnix::Testing::CertificatePtr certificate =
        key ? Varnix::Testing::MakeCertificate(key.get(), {"controller", {"IP:127.0.0.1", "IP:127.0.0.2"}}) : nullptr;
    if (!certificate) {
        error = "no certificate for the simulated controller";
        return false;
    }
    // The program serves 127.0.0.1 unless told otherwise; a pair serves it and 127.0.0.2.
    mArguments = {"--port",     "0",
                  "--dds-port", "0",
                  "--user",     user,
                  "--cert",     mFolder.Write("cert.pem", Varnix::Testing::ToPem(certificate.get())).string(),
                  "--key",      mFolder.Write("key.pem", Varnix::Testing::ToPem(key.get())).string()};
    // The caller's options follow the defaults, so that they can override them where the program
    // takes the last of a repeated option.
    mArguments.insert(mArguments.end(), options.begin(), options.end());
    mPassword = password;
    return Launch(mArguments, error);
}

bool ControllerProcess::Restart(std::string& error) {
    // End leaves mPort as it is, so the old port is still known below.
    End();
    // Works on a copy, so repeated restarts do not pile up port options. The added port follows
    // the "0" from Start and relies on the later one counting.
    std::vector<std::string> arguments = mArguments;
    arguments.insert(arguments.end(), {"--port", std::to_string(mPort)});
    return Launch(arguments, error);
}

bool ControllerProcess::Launch(const std::vector<std::string>& options, std::string& error) {
    std::vector<std::string> arguments = {ZV_CONTROLLER_SIM_PATH};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<std::string> environment = EnvironmentWith(mPassword);
    const std::string output = mFolder / "out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, mFolder.Path().c_str());
    // Truncating matters on a restart: the lines of the previous run would otherwise pass for
    // those of the new one.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&mPid, arguments.front().c_str(), &actions, nullptr, Pointers(arguments).data(),
                                    Pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the text is made from the result and not
    // from errno.
    if (spawned != 0) {
        mPid = -1;
        error = std::string("cannot start ") + ZV_CONTROLLER_SIM_PATH + ": " + std::strerror(spawned);
        return false;
    }
    std::string text;
    bool ended = false;
    Varnix::Testing::WaitUntil(
        [&] {
            text = Varnix::Testing::ReadFile(output);
            // With WNOHANG the result is 0 while the child runs; anything else means that it has
            // ended and is already reaped.
            ended = ::waitpid(mPid, nullptr, WNOHANG) != 0;
            return ended || !LineAfter(text, kFingerprint).empty();
        },
        kStartWait);
    if (ended) {
        mPid = -1;
    }
    // The wait above ends on the fingerprint line alone, so the port line must be in the output by
    // then; without it the start counts as failed.
    mFingerprint = LineAfter(text, kFingerprint);
    const std::string port = LineAfter(text, kListening);
    if (mFingerprint.empty() || port.empty()) {
        error = "the simulated controller did not start: " + text;
        // Also ends a program that still runs but did not report in time; for one already reaped
        // it does nothing.
        End();
        return false;
    }
    mPort = static_cast<std::uint16_t>(std::stoul(port));
    return true;
}

bool ControllerProcess::Stop() {
    int status = 0;
    // kill only sends the signal. WUNTRACED lets the wait return on a stop as well as on an end,
    // and WIFSTOPPED tells the two apart.
    return mPid > 0 && ::kill(mPid, SIGSTOP) == 0 && ::waitpid(mPid, &status, WUNTRACED) == mPid && WIFSTOPPED(status);
}

bool ControllerProcess::Signal(int signal) { return mPid > 0 && ::kill(mPid, signal) == 0; }

void ControllerProcess::Continue() {
    if (mPid > 0) {
        ::kill(mPid, SIGCONT);
    }
}

void ControllerProcess::End() {
    // The wait reaps the child, so no zombie is left. Resetting mPid makes a second call harmless,
    // such as the destructor's after an explicit End.
    if (mPid > 0) {
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
}

}  // namespace MardelTesting
