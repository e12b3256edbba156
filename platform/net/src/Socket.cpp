/*
 * Wraps the system calls that open, tune and close a TCP socket. Most functions first ask TestHook
 * for a forced failure and return it before they touch the socket. Nothing is kept between calls,
 * so the caller owns the descriptor and the order of the steps. A refused non-blocking connect
 * shows in two of them: WaitWritable reports Writable, and GetPendingError then tells why.
 */
#include "net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "net/TestHook.h"

namespace Varnix::Platform::Net {
namespace {

using TestHook::Operation;

// True, with errno set, when a test has forced this call to fail.
bool Forced(Operation operation, int socket) {
    // Asking uses up one armed failure, so each operation may ask only once per call.
    if (auto error = TestHook::TakeFailure(operation, socket)) {
        errno = *error;
        return true;
    }
    return false;
}

bool SetIntOption(int socket, int level, int name, int value) {
    return setsockopt(socket, level, name, &value, sizeof value) == 0;
}

// Whole seconds, rounded up, at least one.
int CeilSeconds(std::chrono::milliseconds value) {
    // 1500 ms becomes 2 s; zero and negative values become 1, as the kernel refuses a keep-alive
    // time of 0.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(value).count();
    return seconds < 1 ? 1 : static_cast<int>(seconds);
}

}  // namespace

int CreateTcpSocket() {
    // There is no descriptor yet to match, so only a failure armed for any socket applies here.
    if (Forced(Operation::CreateSocket, kNoSocket)) {
        return kNoSocket;
    }
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return socket < 0 ? kNoSocket : socket;
}

bool SetNonBlocking(int socket, bool nonBlocking) {
    if (Forced(Operation::SetNonBlocking, socket)) {
        return false;
    }
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK is changed.
    int flags = fcntl(socket, F_GETFL);
    if (flags < 0) {
        return false;
    }
    int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || fcntl(socket, F_SETFL, wanted) == 0;
}

int StartConnect(int socket, std::string_view dottedAddress, std::uint16_t port) {
    if (Forced(Operation::StartConnect, socket)) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The copy supplies the terminator that inet_pton needs and a string_view may lack. A
    // malformed text makes it return 0 without setting errno, hence the EINVAL.
    if (inet_pton(AF_INET, std::string(dottedAddress).c_str(), &address.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    if (errno == EINTR) {
        errno = EINPROGRESS;  // the connect goes on in the background; calling it again would not restart it
    }
    return -1;
}

WaitResult WaitWritable(int socket, std::chrono::milliseconds timeout) {
    if (auto error = TestHook::TakeFailure(Operation::WaitWritable, socket)) {
        errno = *error;
        return *error == ETIMEDOUT ? WaitResult::TimedOut : WaitResult::Failed;
    }
    // Fixed once, so that a poll restarted after a signal waits only for the rest.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd entry{socket, POLLOUT, 0};
    for (;;) {
        // Rounded up, since 0.4 ms cut to 0 would end the wait early. Once the deadline has
        // passed, poll gets 0 for a last look: a negative value would make it wait forever.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int result = poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (result > 0) {
            // Like a write set: a socket whose connect failed counts as writable, its error pending.
            return (entry.revents & (POLLOUT | POLLERR | POLLHUP)) != 0 ? WaitResult::Writable : WaitResult::NoEvent;
        }
        if (result == 0) {
            return WaitResult::TimedOut;
        }
        if (errno != EINTR) {
            return WaitResult::Failed;
        }
    }
}

bool GetPendingError(int socket, int& error) {
    if (Forced(Operation::GetPendingError, socket)) {
        return false;
    }
    if (auto forced = TestHook::TakeFailure(Operation::PendingError, socket)) {
        error = *forced;
        return true;
    }
    // A true result only means that the query worked; the connection is up when `error` is 0.
    socklen_t length = sizeof error;
    return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0;
}

bool SetReceiveTimeout(int socket, std::chrono::milliseconds timeout) {
    if (Forced(Operation::SetReceiveTimeout, socket)) {
        return false;
    }
    // tv_usec must stay below one million, so 1500 ms is split into 1 s and 500000 us. A zero
    // time-out makes reads wait without limit.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timeval value{};
    value.tv_sec = static_cast<time_t>(seconds.count());
    value.tv_usec = static_cast<suseconds_t>(std::chrono::microseconds(timeout - seconds).count());
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0;
}

bool EnableKeepAlive(int socket) {
    if (Forced(Operation::EnableKeepAlive, socket)) {
        return false;
    }
    return SetIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
}

bool SetNoDelay(int socket) { return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1); }

bool SetKeepAliveTiming(int socket, std::chrono::milliseconds idle, std::chrono::milliseconds interval) {
    if (Forced(Operation::SetKeepAliveTiming, socket)) {
        return false;
    }
    // When the idle time is refused the interval is not tried; when only the interval fails, the
    // new idle time stays set.
    return SetIntOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, CeilSeconds(idle)) &&
           SetIntOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, CeilSeconds(interval));
}

// The descriptor stays open, so its number cannot be reused while a woken reader still holds it.
void ShutdownReceive(int socket) {
    if (socket >= 0) {
        shutdown(socket, SHUT_RD);
    }
}

// The caller's copy keeps its old number, which the system may give to the next descriptor opened,
// so it must not be used again.
void CloseSocket(int socket) {
    if (socket >= 0) {
        close(socket);
    }
}

}  // namespace Varnix::Platform::Net
