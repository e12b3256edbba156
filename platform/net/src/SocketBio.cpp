#include "net/SocketBio.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/TestHook.h"

namespace Varnix::Platform::Net {
namespace {

using TestHook::Operation;

struct SocketState {
    int socket;
    bool atEnd = false;  // the peer has ended the stream
    Deadline deadline;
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

// Waits until the socket is ready for `events` or the deadline passes (false, errno EAGAIN). Signals
// neither shorten nor lengthen the wait.
bool WaitReady(int socket, short events, std::chrono::steady_clock::time_point deadline) {
    pollfd entry{socket, events, 0};
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            errno = EAGAIN;
            return false;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        const int result = ppoll(&entry, 1, &wait, nullptr);
        if (result > 0) {
            return true;  // ready, or an error or hang-up that the transfer itself reports
        }
        if (result < 0 && errno != EINTR) {
            return false;
        }
    }
}

// One transfer: at once without a deadline; with one, at once when the socket is ready, otherwise after
// a wait for readiness that takes only what is left of the deadline.
template <class Transfer>
ssize_t Bounded(const SocketState& state, short events, Transfer&& transfer) {
    if (!state.deadline) {
        return transfer(0);
    }
    for (;;) {
        if (std::chrono::steady_clock::now() >= *state.deadline) {
            errno = EAGAIN;
            return -1;
        }
        const ssize_t result = transfer(MSG_DONTWAIT);
        if (result >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return result;
        }
        if (!WaitReady(state.socket, events, *state.deadline)) {
            return -1;
        }
    }
}

int Write(BIO* bio, const char* data, int length) {
    SocketState* state = State(bio);
    if (auto error = TestHook::TakeFailure(Operation::Send, state->socket)) {
        errno = *error;
        return Finish(bio, -1, false);
    }
    const ssize_t result = Bounded(*state, POLLOUT, [&](int flags) {
        return send(state->socket, data, static_cast<size_t>(length), MSG_NOSIGNAL | flags);
    });
    return Finish(bio, result, false);
}

int Read(BIO* bio, char* data, int length) {
    SocketState* state = State(bio);
    if (auto error = TestHook::TakeFailure(Operation::Receive, state->socket)) {
        errno = *error;
        return Finish(bio, -1, true);
    }
    const ssize_t result = Bounded(
        *state, POLLIN, [&](int flags) { return recv(state->socket, data, static_cast<size_t>(length), flags); });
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

// The type of this binding's BIOs, fixed on first use.
int Type() {
    static const int type = BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR;
    return type;
}

const BIO_METHOD* Method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* created = BIO_meth_new(Type(), "socket without SIGPIPE");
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
    BIO_set_data(bio, new SocketState{socket, false, std::nullopt});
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

void SetDeadline(BIO* bio, Deadline deadline) {
    if (bio != nullptr && BIO_method_type(bio) == Type()) {
        State(bio)->deadline = deadline;
    }
}

void SetDeadline(SSL* ssl, Deadline deadline) {
    if (ssl != nullptr) {
        SetDeadline(SSL_get_rbio(ssl), deadline);
    }
}

}  // namespace Varnix::Platform::Net
