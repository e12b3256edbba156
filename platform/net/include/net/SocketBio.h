// Binds a TLS session to a connected socket.
//
// OpenSSL's own socket binding writes with write(2), which raises SIGPIPE in the host process when the
// peer has gone. This binding sends with MSG_NOSIGNAL instead, so a write to a dead peer fails with EPIPE
// and nothing else. Reads behave like OpenSSL's socket binding: errno is left as recv(2) set it (EAGAIN
// after a receive time-out), and an end of stream is reported as such.
#pragma once

#include <openssl/types.h>

namespace Varnix::Platform::Net {

// A new BIO over the socket; the socket stays open when the BIO is freed. Null when OpenSSL cannot
// allocate it.
BIO* NewSocketBio(int socket);

// Makes the socket the session's transport for reading and writing, in place of SSL_set_fd.
bool AttachSocket(SSL* ssl, int socket);

}  // namespace Varnix::Platform::Net
