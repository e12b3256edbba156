// The simulated controller as a program of its own on loopback, for tests that stop it as a whole (SIGSTOP): a
// controller that keeps its connections open and answers nothing; or that end it and start it again, as a controller
// that restarts. The program ends (SIGKILL) with the object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace MardelTesting {

class ControllerProcess {
public:
    ControllerProcess() = default;
    ~ControllerProcess();
    ControllerProcess(const ControllerProcess&) = delete;
    ControllerProcess& operator=(const ControllerProcess&) = delete;

    // Starts the program on 127.0.0.1 with a port of its own, `user` and `password`, no DDS side and a certificate
    // for 127.0.0.1 and 127.0.0.2, followed by `options`, and waits until it listens; false with the reason when it
    // does not.
    bool Start(const std::string& user, const std::string& password, std::string& error,
               const std::vector<std::string>& options = {});
    // Kills the program and starts it again as Start did, on the port it had, with the same certificate: its sessions
    // end, and the new program numbers its sessions afresh. False with the reason when it does not listen again.
    bool Restart(std::string& error);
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
    // Starts the program with `options` and waits until it listens; false with the reason when it does not.
    bool Launch(const std::vector<std::string>& options, std::string& error);

    Varnix::Testing::TempDir mFolder;     // its working folder: its log, its output and its certificate
    std::vector<std::string> mArguments;  // those Start gave the program
    std::string mPassword;
    pid_t mPid = -1;
    std::uint16_t mPort = 0;
    std::string mFingerprint;
};

}  // namespace MardelTesting
