#include "net/SocketBio.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "net/TestHook.h"

namespace Varnix::Platform::Net {
namespace {

using TestHook::Operation;

// The binding's own control command, which sets a BIO's deadline; BIOs of other kinds ignore it. OpenSSL's commands
// stay far below it.
constexpr int kSetDeadline = 0x5A5600;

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

long Control(BIO* bio, int command, long, void* pointer) {
    switch (command) {
        case BIO_C_GET_FD:
            return State(bio)->socket;
        case BIO_CTRL_EOF:
            return State(bio)->atEnd ? 1 : 0;
        case BIO_CTRL_FLUSH:
            return 1;
        case kSetDeadline:
            State(bio)->deadline = *static_cast<const Deadline*>(pointer);
            return 1;
        default:
            return 0;
    }
}

// The binding's method, made by its first BIO and shared by the BIOs after it. Nothing else of OpenSSL's refers to it,
// and it is freed as the library that holds this code unloads (or the program ends) where no BIO of it is left: a
// program that ends with BIOs of it still open (sessions it did not close) keeps it, as their threads may still use it
// while its statics go. Its state has no destructor, so it serves until the process has gone.
std::mutex gMethodMutex;
BIO_METHOD* gMethod = nullptr;  // guarded by gMethodMutex
std::size_t gBios = 0;          // BIOs of the method not yet freed; guarded by gMethodMutex
static_assert(std::is_trivially_destructible_v<std::mutex>);

struct MethodRelease {
    ~MethodRelease() {
        std::lock_guard lock(gMethodMutex);
        if (gBios == 0) {
            BIO_meth_free(gMethod);
            gMethod = nullptr;
        }
    }
} gMethodRelease;

int Destroy(BIO* bio) {
    delete State(bio);
    BIO_set_data(bio, nullptr);
    std::lock_guard lock(gMethodMutex);
    --gBios;
    return 1;
}

// A new BIO of the method, made first where there is none; null when OpenSSL cannot allocate either.
BIO* NewBio() {
    std::lock_guard lock(gMethodMutex);
    if (gMethod == nullptr) {
        // A source and sink on a descriptor; no type index of its own, which OpenSSL hands out once per process each.
        gMethod = BIO_meth_new(BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket without SIGPIPE");
        if (gMethod == nullptr) {
            return nullptr;
        }
        BIO_meth_set_write(gMethod, Write);
        BIO_meth_set_read(gMethod, Read);
        BIO_meth_set_puts(gMethod, Puts);
        BIO_meth_set_ctrl(gMethod, Control);
        BIO_meth_set_destroy(gMethod, Destroy);
    }
    BIO* bio = BIO_new(gMethod);
    gBios += bio != nullptr ? 1 : 0;
    return bio;
}

}  // namespace

BIO* NewSocketBio(int socket) {
    BIO* bio = NewBio();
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
    if (bio != nullptr) {
        BIO_ctrl(bio, kSetDeadline, 0, &deadline);
    }
}

void SetDeadline(SSL* ssl, Deadline deadline) {
    if (ssl != nullptr) {
        SetDeadline(SSL_get_rbio(ssl), deadline);
    }
}

}  // namespace Varnix::Platform::Net
