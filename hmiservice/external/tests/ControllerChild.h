// The simulated controller in a process of its own, for tests that stop it as a whole (SIGSTOP), let it go on
// (SIGCONT) or kill it and start it again: its session server and its DDS side stop and go together, as a controller
// program's do. The object is made before the test's process makes any DDS participant: it forks a launcher then,
// which makes each controller process afresh, so that every controller starts as the first DDS participant of a
// process whose engine never ran (the engine reaches a controller only as one of the first four of its process).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "controller_sim/Server.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::PF::External::Testing {

class ControllerChild {
public:
    // Makes the controller of a process at the ports given (0: free ones).
    using Start = std::function<std::unique_ptr<ControllerSim::Server>(std::uint16_t port, std::uint16_t ddsPort)>;

    explicit ControllerChild(Start start) : m_start(std::move(start)) {
        int requests[2];
        int replies[2];
        if (pipe(requests) != 0 || pipe(replies) != 0) {
            return;
        }
        m_launcher = fork();
        if (m_launcher == 0) {
            close(requests[1]);
            close(replies[0]);
            RunLauncher(requests[0], replies[1]);
        }
        close(requests[0]);
        close(replies[1]);
        m_requests = requests[1];
        m_replies = replies[0];
    }
    ~ControllerChild() {
        End();
        close(m_requests);  // the launcher ends
        close(m_replies);
        if (m_launcher > 0) {
            waitpid(m_launcher, nullptr, 0);
        }
    }
    ControllerChild(const ControllerChild&) = delete;
    ControllerChild& operator=(const ControllerChild&) = delete;

    // Starts the controller's process; once it ended, again on the ports it had. False when it did not start within
    // a few seconds.
    bool Launch() {
        const std::string request = std::to_string(m_port) + " " + std::to_string(m_ddsPort) + "\n";
        if (m_pid > 0 || write(m_requests, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            return false;
        }
        std::string line;
        pollfd ready{m_replies, POLLIN, 0};
        char text[512];
        while (line.find('\n') == std::string::npos && poll(&ready, 1, kStartWaitMs) == 1) {
            const ssize_t got = read(m_replies, text, sizeof text);
            if (got <= 0) {
                break;
            }
            line.append(text, static_cast<std::size_t>(got));
        }
        std::istringstream fields(line);
        return static_cast<bool>(fields >> m_pid >> m_port >> m_ddsPort >> m_fingerprint) && m_pid > 0;
    }
    // Stops it; true once the kernel shows it stopped.
    bool Stop() {
        return m_pid > 0 && kill(m_pid, SIGSTOP) == 0 &&
               Varnix::Testing::WaitUntil([&] { return State() == 'T'; }, std::chrono::seconds(10));
    }
    void Continue() {
        if (m_pid > 0) {
            kill(m_pid, SIGCONT);
        }
    }
    // Kills it, also a stopped one, and returns once it has gone: its connections close.
    void End() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Varnix::Testing::WaitUntil([&] { return State() == 0; }, std::chrono::seconds(10));
            m_pid = -1;
        }
    }

    std::uint16_t Port() const { return m_port; }
    std::uint16_t DdsPort() const { return m_ddsPort; }
    const std::string& Fingerprint() const { return m_fingerprint; }

private:
    static constexpr int kStartWaitMs = 20000;

    // The process's state letter ('T' stopped); 0 once it has gone (the launcher leaves no zombie).
    char State() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t name = text.rfind(')');
        return name == std::string::npos || name + 2 >= text.size() ? 0 : text[name + 2];
    }

    // Makes a controller process for each request ("port ddsPort"), until the test's process ends or lets it go.
    [[noreturn]] void RunLauncher(int requests, int replies) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        signal(SIGCHLD, SIG_IGN);  // the controllers ended are reaped at once
        FILE* in = fdopen(requests, "r");
        unsigned port = 0;
        unsigned ddsPort = 0;
        while (in != nullptr && std::fscanf(in, "%u %u", &port, &ddsPort) == 2) {
            if (fork() == 0) {
                RunController(static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(ddsPort), replies);
            }
        }
        _exit(0);
    }

    [[noreturn]] void RunController(std::uint16_t port, std::uint16_t ddsPort, int replies) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::unique_ptr<ControllerSim::Server> server = m_start(port, ddsPort);
        if (!server) {
            _exit(2);
        }
        const std::string line = std::to_string(getpid()) + " " + std::to_string(server->Port()) + " " +
                                 std::to_string(server->Dds()->Port()) + " " + server->Fingerprint() + "\n";
        if (write(replies, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            _exit(3);
        }
        for (;;) {
            pause();
        }
    }

    Start m_start;
    pid_t m_launcher = -1;
    int m_requests = -1;
    int m_replies = -1;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    std::uint16_t m_ddsPort = 0;
    std::string m_fingerprint;
};

}  // namespace Varnix::PF::External::Testing
