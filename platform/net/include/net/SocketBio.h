// Binds a TLS session to a connected socket.
//
// OpenSSL's own socket binding writes with write(2), which raises SIGPIPE in the host process when the
// peer has gone. This binding sends with MSG_NOSIGNAL instead, so a write to a dead peer fails with EPIPE
// and nothing else. Reads behave like OpenSSL's socket binding: errno is left as recv(2) set it (EAGAIN
// after a receive time-out), and an end of stream is reported as such.
//
// A deadline bounds every read and write of the binding together: each waits only for what is left of
// it, however the peer spreads its bytes, and once it has passed they fail with EAGAIN as a receive
// time-out does.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <optional>

namespace Varnix::Platform::Net {

// A new BIO over the socket; the socket stays open when the BIO is freed. Null when OpenSSL cannot
// allocate it.
BIO* NewSocketBio(int socket);

// Makes the socket the session's transport for reading and writing, in place of SSL_set_fd.
bool AttachSocket(SSL* ssl, int socket);

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Until when reads and writes through `bio` (or the session's binding) may wait; none waits as the
// socket's own receive time-out says. A BIO of another kind is left alone.
void SetDeadline(BIO* bio, Deadline deadline);
void SetDeadline(SSL* ssl, Deadline deadline);

}  // namespace Varnix::Platform::Net
