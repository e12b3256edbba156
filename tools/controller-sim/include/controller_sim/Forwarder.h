// A TCP forwarder on loopback: every connection taken at one address and port is joined to a new connection to
// another, and the bytes go both ways until either side closes. A DDS side is reached so at an address that the DDS
// engine cannot listen on (DdsConfig).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Varnix::ControllerSim {

class Forwarder {
public:
    // Null, with the reason, when it cannot listen at `address`:`port`.
    static std::unique_ptr<Forwarder> Start(const std::string& address, std::uint16_t port, const std::string& target,
                                            std::uint16_t targetPort, std::string& error);
    // Closes the listener and every connection; waits for the threads.
    ~Forwarder();
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

private:
    struct Joined {
        int client = -1;
        int server = -1;
        bool done = false;  // guarded by the mutex
        std::thread pump;
    };

    Forwarder() = default;
    void AcceptLoop();
    void Pump(Joined& joined);
    void ReapDone();

    std::string mTarget;
    std::uint16_t mTargetPort = 0;
    int mListener = -1;
    int mWake = -1;  // eventfd that ends every loop
    std::thread mAcceptThread;
    std::mutex mMutex;
    std::list<Joined> mJoined;
};

}  // namespace Varnix::ControllerSim
