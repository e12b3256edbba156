#include "testsupport/Listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <mutex>
#include <random>
#include <utility>

#include "net/Socket.h"

namespace Varnix::Testing {
namespace Net = Platform::Net;

namespace {

// Connections that the queue of a listener with backlog 0 holds before it drops further attempts.
constexpr int kQueueFillers = 2;
// The lowest port handed out: below it stand the ports that services are known by.
constexpr unsigned kLowestPort = 10000;
constexpr unsigned kHighestPort = 65535;
// Ports tried before giving up: on a machine this busy nothing would pass anyway.
constexpr int kPortTries = 500;

// The ports [first, last] that no outgoing connection is given: the larger stretch beside the system's range.
std::pair<unsigned, unsigned> PortsOutsideTheOutgoingRange() {
    unsigned low = 32768;
    unsigned high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    const unsigned below = low > kLowestPort ? low - kLowestPort : 0;
    const unsigned above = high < kHighestPort ? kHighestPort - high : 0;
    if (below == 0 && above == 0) {
        return {kLowestPort, kHighestPort};  // the whole range is the system's: any port may be taken meanwhile
    }
    return below >= above ? std::pair{kLowestPort, low - 1} : std::pair{high + 1, kHighestPort};
}

// True when a socket could be bound to `port` on every address, that is, nothing holds it on any.
bool NothingHolds(std::uint16_t port) {
    const int probe = Net::CreateTcpSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const bool bound = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    Net::CloseSocket(probe);
    return bound;
}

}  // namespace

int ListenOnLoopback(int backlog, std::uint16_t& port) {
    const int listener = Net::CreateTcpSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, backlog) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Net::CloseSocket(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

std::uint16_t ReusablePort() {
    static const std::pair<unsigned, unsigned> range = PortsOutsideTheOutgoingRange();
    static std::mutex mutex;
    static std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<unsigned> ports(range.first, range.second);
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        std::uint16_t port = 0;
        {
            std::lock_guard lock(mutex);
            port = static_cast<std::uint16_t>(ports(draw));
        }
        if (NothingHolds(port)) {
            return port;
        }
    }
    return 0;
}

FullListener::FullListener() {
    std::uint16_t port = 0;
    mListener = ListenOnLoopback(0, port);
    if (mListener < 0) {
        return;
    }
    for (int i = 0; i < kQueueFillers; ++i) {
        int socket = Net::CreateTcpSocket();
        if (socket < 0 || !Net::SetNonBlocking(socket, true)) {
            Net::CloseSocket(socket);
            return;
        }
        mQueued.push_back(socket);
        Net::StartConnect(socket, "127.0.0.1", port);
    }
    mPort = port;
}

FullListener::~FullListener() {
    for (int socket : mQueued) {
        Net::CloseSocket(socket);
    }
    Net::CloseSocket(mListener);
}

}  // namespace Varnix::Testing
