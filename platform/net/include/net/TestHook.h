// Lets a test force the socket layer to fail where a real network would not fail on demand.
//
// An armed failure makes the next calls of one operation fail with a chosen errno instead of calling the
// system, for any socket or for one socket only. Forced failures are process-wide and thread-safe; when
// none is armed the cost to each call is one atomic load.
#pragma once

#include <optional>

namespace Varnix::Platform::Net::TestHook {

enum class Operation {
    CreateSocket,
    SetNonBlocking,
    StartConnect,
    WaitWritable,     // errno ETIMEDOUT makes the wait time out, any other errno makes it fail
    GetPendingError,  // the query fails
    PendingError,     // the query succeeds and reports the errno as the socket's pending error
    SetReceiveTimeout,
    EnableKeepAlive,
    SetKeepAliveTiming,
    Receive,  // a read of the TLS binding (SocketBio.h)
    Send,     // a write of the TLS binding
};

constexpr int kAnySocket = -1;

// The next `times` calls of `operation` on `socket` (or on any socket) fail with `error`.
void FailNext(Operation operation, int error, int times = 1, int socket = kAnySocket);

// Drops every armed failure.
void Clear();

// For the socket layer: the errno armed for this call of `operation` on `socket`, using it up; nothing when
// the call is to run normally.
std::optional<int> TakeFailure(Operation operation, int socket);

}  // namespace Varnix::Platform::Net::TestHook
