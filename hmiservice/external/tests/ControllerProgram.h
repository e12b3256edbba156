// The simulated controller program (controller-sim) in a process of its own, for tests that stop it as a whole
// (SIGSTOP), let it go on (SIGCONT) or kill it and start it again: its session server and its DDS side stop and go
// together, as a controller program's do.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "testsupport/Listeners.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

extern char** environ;

namespace Varnix::PF::External::Testing {

class ControllerProgram {
public:
    // The program on 127.0.0.1 with the certificate and key of the PEM files given, the user and password, a DDS port
    // of its own and `options` besides (--family, --dds-period and the like).
    ControllerProgram(const std::string& certificateFile, const std::string& keyFile, const std::string& user,
                      const std::string& password, std::vector<std::string> options)
        : m_password(password) {
        const std::uint16_t ddsPort = Varnix::Testing::ReusablePort();
        m_arguments = {ZV_CONTROLLER_SIM_PATH,
                       "--address",
                       "127.0.0.1",
                       "--cert",
                       certificateFile,
                       "--key",
                       keyFile,
                       "--user",
                       user,
                       "--dds-port",
                       std::to_string(ddsPort)};
        m_arguments.insert(m_arguments.end(), options.begin(), options.end());
    }
    ~ControllerProgram() { End(); }
    ControllerProgram(const ControllerProgram&) = delete;
    ControllerProgram& operator=(const ControllerProgram&) = delete;

    // Starts the program, once it has ended again on the session port it had; false when it does not listen within a
    // few seconds.
    bool Launch() {
        std::vector<std::string> arguments = m_arguments;
        arguments.insert(arguments.end(), {"--port", std::to_string(m_port)});
        std::vector<std::string> environment{"ZV_SIM_PASSWORD=" + m_password};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "ZV_SIM_PASSWORD=", 16) != 0) {
                environment.emplace_back(*entry);
            }
        }
        const std::string output = m_folder / "out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, m_folder.Path().c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawn(&m_pid, arguments.front().c_str(), &actions, nullptr,
                                        Pointers(arguments).data(), Pointers(environment).data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_pid = -1;
            return false;
        }
        std::string text;
        const bool started = Varnix::Testing::WaitUntil(
            [&] {
                text = Varnix::Testing::ReadFile(output);
                return !Field(text, "DDS on 127.0.0.1:").empty() || Ended();
            },
            std::chrono::seconds(30));
        const std::string port = Field(text, "controller-sim listening on 127.0.0.1:");
        m_fingerprint = Field(text, "certificate SHA-256: ");
        const std::string ddsPort = Field(text, "DDS on 127.0.0.1:");
        if (!started || port.empty() || ddsPort.empty() || m_fingerprint.empty()) {
            End();
            return false;
        }
        m_port = static_cast<std::uint16_t>(std::stoul(port));
        m_ddsPort = static_cast<std::uint16_t>(std::stoul(ddsPort));
        return true;
    }
    // Stops it; true once the kernel reports it stopped.
    bool Stop() {
        int status = 0;
        return m_pid > 0 && kill(m_pid, SIGSTOP) == 0 && waitpid(m_pid, &status, WUNTRACED) == m_pid &&
               WIFSTOPPED(status);
    }
    void Continue() {
        if (m_pid > 0) {
            kill(m_pid, SIGCONT);
        }
    }
    // Kills it, also a stopped one, and reaps it: its connections close. How it ended, when it ended of itself, and
    // what a sanitizer reported in it go to the test's standard error, as the test's own reports do.
    void End() {
        if (m_pid <= 0) {
            return;
        }
        int status = 0;
        const bool endedItself = waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (!endedItself) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        const std::string output = Varnix::Testing::ReadFile(m_folder / "out");
        if (endedItself || output.find("Sanitizer") != std::string::npos) {
            std::cerr << "controller-sim " << (endedItself ? "ended of itself" : "was ended") << " (wait status "
                      << status << "), its output:\n"
                      << output << std::endl;
        }
        if (endedItself) {
            const std::string log = Varnix::Testing::ReadFile(m_folder / "controller-sim.log");
            std::size_t from = log.size();
            for (int lines = 0; lines <= kLogLines && from != std::string::npos && from > 0; ++lines) {
                from = log.rfind('\n', from - 1);
            }
            std::cerr << "the end of its log:\n" << log.substr(from == std::string::npos ? 0 : from + 1) << std::endl;
        }
    }

    // Whether the program started has ended of itself (a crash, say); End reaps it and tells how.
    bool Ended() const {
        siginfo_t info{};
        return m_pid > 0 &&
               (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0);
    }

    std::uint16_t Port() const { return m_port; }
    std::uint16_t DdsPort() const { return m_ddsPort; }
    const std::string& Fingerprint() const { return m_fingerprint; }

private:
    static constexpr int kLogLines = 40;  // of its log told when it ended of itself

    // The rest of the whole line of `text` that begins with `start`; empty when there is none.
    static std::string Field(const std::string& text, const std::string& start) {
        const std::size_t at = text.find(start);
        const std::size_t end = at == std::string::npos ? at : text.find('\n', at);
        return end == std::string::npos ? std::string() : text.substr(at + start.size(), end - at - start.size());
    }
    static std::vector<char*> Pointers(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    const Varnix::Testing::TempDir m_folder;  // its working folder: its log and its output
    const std::string m_password;
    std::vector<std::string> m_arguments;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    std::uint16_t m_ddsPort = 0;
    std::string m_fingerprint;
};

}  // namespace Varnix::PF::External::Testing
