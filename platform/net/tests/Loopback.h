// Loopback sockets for the socket-layer tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace Varnix::Platform::Net::Testing {

// An owned descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : mFd(fd) {}
    Fd(Fd&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // The source gives up its descriptor before Reset runs, so moving an object onto itself
        // finds mFd at -1, closes nothing and gets its descriptor back.
        Reset(std::exchange(other.mFd, -1));
        return *this;
    }
    ~Fd() { Reset(); }
    int Get() const { return mFd; }
    void Reset(int fd = -1) {
        if (mFd >= 0) {
            close(mFd);
        }
        mFd = fd;
    }

private:
    int mFd;
};

// A TCP listener on 127.0.0.1 with an ephemeral port.
inline Fd Listen(int backlog = 8) {
    Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0 from the zero initialisation, which makes the kernel pick a free one;
    // PortOf reads it back. A failed step returns an Fd holding -1.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.Get(), backlog) != 0) {
        return Fd();
    }
    return listener;
}

inline std::uint16_t PortOf(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A port on 127.0.0.1 where nothing listens.
inline std::uint16_t ClosedPort() {
    Fd listener = Listen();
    // The port is read before the listener's destructor closes it on return, so a later connect to
    // that number is refused.
    return PortOf(listener.Get());
}

// Both ends of one blocking loopback TCP connection.
struct Connection {
    Fd client;
    Fd server;
};

inline Connection Connect() {
    Fd listener = Listen();
    Connection connection{Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), Fd()};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(PortOf(listener.Get()));
    // The kernel completes the connection through the listener's backlog, so a blocking connect
    // returns before accept4 runs on this same thread. If connect fails, server stays -1, which
    // callers can test.
    if (connect(connection.client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        connection.server.Reset(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    return connection;
}

}  // namespace Varnix::Platform::Net::Testing
