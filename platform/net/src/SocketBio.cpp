#include "net/SocketBio.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/TestHook.h"

namespace Varnix::Platform::Net {
namespace {

using TestHook::Operation;

struct SocketState {
    int socket;
    bool atEnd;  // the peer has ended the stream
};

SocketState* State(BIO* bio) { return static_cast<SocketState*>(BIO_get_data(bio)); }

// The errors after which OpenSSL tries the call again, as for its own socket binding.
bool ShouldRetry(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == EINPROGRESS;
}

int Finish(BIO* bio, ssize_t result, bool reading) {
    BIO_clear_retry_flags(bio);
    if (result < 0 && ShouldRetry(errno)) {
        reading ? BIO_set_retry_read(bio) : BIO_set_retry_write(bio);
    }
    return static_cast<int>(result);
}

int Write(BIO* bio, const char* data, int length) {
    SocketState* state = State(bio);
    if (auto error = TestHook::TakeFailure(Operation::Send, state->socket)) {
        errno = *error;
        return Finish(bio, -1, false);
    }
    return Finish(bio, send(state->socket, data, static_cast<size_t>(length), MSG_NOSIGNAL), false);
}

int Read(BIO* bio, char* data, int length) {
    SocketState* state = State(bio);
    if (auto error = TestHook::TakeFailure(Operation::Receive, state->socket)) {
        errno = *error;
        return Finish(bio, -1, true);
    }
    ssize_t result = recv(state->socket, data, static_cast<size_t>(length), 0);
    if (result == 0 && length > 0) {
        state->atEnd = true;
    }
    return Finish(bio, result, true);
}

int Puts(BIO* bio, const char* text) { return Write(bio, text, static_cast<int>(std::strlen(text))); }

long Control(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_C_GET_FD:
            return State(bio)->socket;
        case BIO_CTRL_EOF:
            return State(bio)->atEnd ? 1 : 0;
        case BIO_CTRL_FLUSH:
            return 1;
        default:
            return 0;
    }
}

int Destroy(BIO* bio) {
    delete State(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

const BIO_METHOD* Method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* created =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket without SIGPIPE");
        if (created != nullptr) {
            BIO_meth_set_write(created, Write);
            BIO_meth_set_read(created, Read);
            BIO_meth_set_puts(created, Puts);
            BIO_meth_set_ctrl(created, Control);
            BIO_meth_set_destroy(created, Destroy);
        }
        return created;
    }();
    return method;
}

}  // namespace

BIO* NewSocketBio(int socket) {
    const BIO_METHOD* method = Method();
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    if (bio == nullptr) {
        return nullptr;
    }
    BIO_set_data(bio, new SocketState{socket, false});
    BIO_set_init(bio, 1);
    return bio;
}

bool AttachSocket(SSL* ssl, int socket) {
    BIO* bio = NewSocketBio(socket);
    if (bio == nullptr) {
        return false;
    }
    SSL_set_bio(ssl, bio, bio);
    return true;
}

}  // namespace Varnix::Platform::Net
