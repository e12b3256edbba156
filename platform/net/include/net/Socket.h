// TCP sockets for the session connector.
//
// One function per socket call the connector makes, so that each step of opening a connection maps onto
// one call here: create, switch to non-blocking, start the connect, wait until it is writable, read the
// pending error, switch back to blocking, then set the receive time-out and keep-alive; shut the receive
// side down to wake a blocked reader, and close. Sockets are plain descriptors (-1 when there is none).
// Every failing call leaves errno set; TestHook.h can force each of them to fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace Varnix::Platform::Net {

constexpr int kNoSocket = -1;

// A new IPv4 TCP socket, close-on-exec. kNoSocket on failure.
int CreateTcpSocket();

// Switches the socket between non-blocking (true) and blocking (false) mode.
bool SetNonBlocking(int socket, bool nonBlocking);

// Starts connecting to a dotted IPv4 address ("127.0.0.1"; no name look-up). Returns 0 when the
// connection is up at once, -1 otherwise: errno EINPROGRESS while a non-blocking connect goes on,
// EINVAL for a text that is not a dotted IPv4 address (nothing is dialled then).
int StartConnect(int socket, std::string_view dottedAddress, std::uint16_t port);

enum class WaitResult {
    Writable,  // the socket is writable or has an error pending (read it with GetPendingError)
    NoEvent,   // the wait ended without the socket being writable
    TimedOut,
    Failed,  // the wait itself failed; errno tells why
};

// Waits with poll until the socket is writable, as a non-blocking connect needs. Signals that interrupt
// the wait do not shorten or lengthen it.
WaitResult WaitWritable(int socket, std::chrono::milliseconds timeout);

// Reads (and clears) the socket's pending error into `error`; false when the query fails.
bool GetPendingError(int socket, int& error);

// Receive time-out of blocking reads; a read that waits longer fails with EAGAIN/EWOULDBLOCK.
bool SetReceiveTimeout(int socket, std::chrono::milliseconds timeout);

// Switches TCP keep-alive on.
bool EnableKeepAlive(int socket);

// Idle time before the first keep-alive probe and the time between probes. The kernel counts whole
// seconds: each value is rounded up, to at least one second. The probe count stays the system's.
bool SetKeepAliveTiming(int socket, std::chrono::milliseconds idle, std::chrono::milliseconds interval);

// Sends every write at once (TCP_NODELAY). Messages are combined into whole requests above the socket,
// so holding small segments back for an acknowledgement only delays the tail of a request.
bool SetNoDelay(int socket);

// Shuts the receive side down: a read blocked on the socket, now or later, returns at once.
void ShutdownReceive(int socket);

// Closes the socket; kNoSocket is ignored.
void CloseSocket(int socket);

}  // namespace Varnix::Platform::Net
