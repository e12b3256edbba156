// The simulated controller in a child process of the test's, for tests that stop it as a whole (SIGSTOP), let it go on
// (SIGCONT) or kill it and start it again: its session server and its DDS side stop and go together, as a controller
// program's do. Made before the test's process makes any DDS participant: the child runs the controller's threads on
// its own.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "controller_sim/Server.h"

namespace Varnix::PF::External::Testing {

class ControllerChild {
public:
    // Starts the controller that `start` makes (its session port, DDS port and certificate fingerprint are the
    // child's); false when it did not start within a few seconds.
    using Start = std::function<std::unique_ptr<ControllerSim::Server>(std::uint16_t port, std::uint16_t ddsPort)>;

    explicit ControllerChild(Start start) : m_start(std::move(start)) {}
    ~ControllerChild() { End(); }
    ControllerChild(const ControllerChild&) = delete;
    ControllerChild& operator=(const ControllerChild&) = delete;

    // Starts the child; once it ended, again on the ports it had.
    bool Launch() {
        int pipeEnds[2];
        if (m_pid > 0 || pipe(pipeEnds) != 0) {
            return false;
        }
        m_pid = fork();
        if (m_pid == 0) {
            RunChild(pipeEnds[1]);
        }
        close(pipeEnds[1]);
        std::string line;
        pollfd ready{pipeEnds[0], POLLIN, 0};
        char text[512];
        while (line.find('\n') == std::string::npos && poll(&ready, 1, kStartWaitMs) == 1) {
            const ssize_t got = read(pipeEnds[0], text, sizeof text);
            if (got <= 0) {
                break;
            }
            line.append(text, static_cast<std::size_t>(got));
        }
        close(pipeEnds[0]);
        std::istringstream fields(line);
        if (!(fields >> m_port >> m_ddsPort >> m_fingerprint)) {
            End();
            return false;
        }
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
    // Kills it, also a stopped one, and reaps it: its connections close.
    void End() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    std::uint16_t Port() const { return m_port; }
    std::uint16_t DdsPort() const { return m_ddsPort; }
    const std::string& Fingerprint() const { return m_fingerprint; }

private:
    static constexpr int kStartWaitMs = 20000;

    [[noreturn]] void RunChild(int out) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::unique_ptr<ControllerSim::Server> server = m_start(m_port, m_ddsPort);
        if (!server) {
            _exit(2);
        }
        const std::string line = std::to_string(server->Port()) + " " + std::to_string(server->Dds()->Port()) + " " +
                                 server->Fingerprint() + "\n";
        if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            _exit(3);
        }
        for (;;) {
            pause();
        }
    }

    Start m_start;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    std::uint16_t m_ddsPort = 0;
    std::string m_fingerprint;
};

}  // namespace Varnix::PF::External::Testing
