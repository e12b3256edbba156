// The simulated controller as a program of its own on loopback, for tests that stop it as a whole (SIGSTOP): a
// controller that keeps its connections open and answers nothing. The program ends (SIGKILL) with the object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace MardelTesting {

// A loopback port that nothing listens on now, for the program's DDS side.
std::uint16_t FreePort();

class ControllerProcess {
public:
    ControllerProcess() = default;
    ~ControllerProcess();
    ControllerProcess(const ControllerProcess&) = delete;
    ControllerProcess& operator=(const ControllerProcess&) = delete;

    // Starts the program on 127.0.0.1 with a port of its own, `user` and `password` and no DDS side, followed by
    // `options`, and waits until it listens; false with the reason when it does not.
    bool Start(const std::string& user, const std::string& password, std::string& error,
               const std::vector<std::string>& options = {});
    std::uint16_t Port() const { return mPort; }
    // SHA-256 fingerprint of its certificate, for the client to pin.
    const std::string& Fingerprint() const { return mFingerprint; }

    // Stops the program and returns once the kernel reports it stopped; false when it is no longer there.
    bool Stop();
    // Lets a stopped program go on.
    void Continue();
    // Sends the program a signal; false when it is no longer there.
    bool Signal(int signal);
    // Kills the program, also a stopped one, and waits for its end; its connections close.
    void End();

private:
    Varnix::Testing::TempDir mFolder;  // its working folder: its log and its output
    pid_t mPid = -1;
    std::uint16_t mPort = 0;
    std::string mFingerprint;
};

}  // namespace MardelTesting
