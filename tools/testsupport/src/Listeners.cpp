#include "testsupport/Listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/Socket.h"

namespace Varnix::Testing {
namespace Net = Platform::Net;

namespace {

// Connections that the queue of a listener with backlog 0 holds before it drops further attempts.
constexpr int kQueueFillers = 2;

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
