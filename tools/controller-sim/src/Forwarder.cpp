/*
 * Relays TCP connections from a listening address to a fixed target. One thread accepts clients
 * and connects each to the target; every joined pair then gets a pump thread that copies bytes
 * both ways until either side ends. A pump marks its pair done under the mutex, and the accept
 * thread closes such pairs when the next connection is joined. The destructor stops all threads
 * through one shared event descriptor before it closes anything they use.
 */
#include "controller_sim/Forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/Socket.h"

namespace Varnix::ControllerSim {
namespace Net = Platform::Net;

namespace {

bool Address(const std::string& text, std::uint16_t port, sockaddr_in& address) {
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, text.c_str(), &address.sin_addr) == 1;
}

// Waits until one of `waits` is ready, again after a signal, so that their events are this wait's; false when the
// wait fails.
bool Wait(pollfd* waits, nfds_t count) {
    for (;;) {
        if (poll(waits, count, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Moves what `from` has to `to`; false when `from` ended or either failed.
bool Move(int from, int to) {
    char buffer[16384];
    const ssize_t got = recv(from, buffer, sizeof buffer, 0);
    // A send may take just part of the data, so the rest is sent until the whole block is out.
    // With got at 0 (end) or -1 (failure) the loop is skipped and the result is false.
    for (ssize_t sent = 0; got > 0 && sent < got;) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return; otherwise SIGPIPE could
        // end the process.
        const ssize_t now = send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
        if (now <= 0) {
            return false;
        }
        sent += now;
    }
    return got > 0;
}

}  // namespace

std::unique_ptr<Forwarder> Forwarder::Start(const std::string& address, std::uint16_t port, const std::string& target,
                                            std::uint16_t targetPort, std::string& error) {
    std::unique_ptr<Forwarder> forwarder(new Forwarder);
    forwarder->mTarget = target;
    forwarder->mTargetPort = targetPort;
    forwarder->mListener = Net::CreateTcpSocket();
    forwarder->mWake = eventfd(0, EFD_CLOEXEC);
    sockaddr_in where{};
    const int reuse = 1;
    if (forwarder->mListener < 0 || forwarder->mWake < 0 || !Address(address, port, where) ||
        setsockopt(forwarder->mListener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(forwarder->mListener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(forwarder->mListener, 64) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return nullptr;
    }
    // Started last, since the thread reads the listener, the wake descriptor and the target
    // without a lock.
    forwarder->mAcceptThread = std::thread(&Forwarder::AcceptLoop, forwarder.get());
    return forwarder;
}

Forwarder::~Forwarder() {
    if (mWake >= 0) {
        // No loop reads the event back, so it stays readable and this one write wakes the accept
        // loop and all pumps.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(mWake, &one, sizeof one);
    }
    if (mAcceptThread.joinable()) {
        // After this join no new pair can appear, so the list can be walked below without the
        // mutex.
        mAcceptThread.join();
    }
    for (Joined& joined : mJoined) {
        shutdown(joined.client, SHUT_RDWR);  // also ends a send to a side that reads no more
        shutdown(joined.server, SHUT_RDWR);
    }
    ReapDone();
    // The mutex must not be held here: a pump takes it to set done, and joining it under the lock
    // would deadlock.
    for (Joined& joined : mJoined) {
        joined.pump.join();
        close(joined.client);
        close(joined.server);
    }
    Net::CloseSocket(mListener);
    Net::CloseSocket(mWake);
}

void Forwarder::AcceptLoop() {
    pollfd waits[2] = {{mListener, POLLIN, 0}, {mWake, POLLIN, 0}};
    while (Wait(waits, 2) && waits[1].revents == 0) {
        // An event other than POLLIN gives -1 and goes back to waiting.
        const int client = (waits[0].revents & POLLIN) != 0 ? accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        if (client < 0) {
            continue;
        }
        const int server = Net::CreateTcpSocket();
        sockaddr_in target{};
        if (server < 0 || !Address(mTarget, mTargetPort, target) ||
            connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            Net::CloseSocket(server);
            close(client);
            continue;
        }
        ReapDone();
        std::lock_guard lock(mMutex);
        // The pump keeps a reference to its entry. List entries do not move when others are added
        // or removed, and splicing keeps them in place too.
        Joined& joined = mJoined.emplace_back();
        joined.client = client;
        joined.server = server;
        joined.pump = std::thread(&Forwarder::Pump, this, std::ref(joined));
    }
}

void Forwarder::Pump(Joined& joined) {
    pollfd waits[3] = {{joined.client, POLLIN, 0}, {joined.server, POLLIN, 0}, {mWake, POLLIN, 0}};
    while (Wait(waits, 3) && waits[2].revents == 0) {
        // Any event counts, not just POLLIN: on a hangup or error recv returns 0 or fails, which
        // ends the pump instead of polling again at once.
        if ((waits[0].revents != 0 && !Move(joined.client, joined.server)) ||
            (waits[1].revents != 0 && !Move(joined.server, joined.client))) {
            break;
        }
    }
    // Shut down but not closed: the descriptors stay reserved until the pump is joined, so the
    // destructor cannot hit a reused number.
    shutdown(joined.client, SHUT_RDWR);  // the other side learns of the end
    shutdown(joined.server, SHUT_RDWR);
    std::lock_guard lock(mMutex);
    joined.done = true;
}

// Joins the pumps that ended and closes their connections.
void Forwarder::ReapDone() {
    std::list<Joined> done;
    {
        std::lock_guard lock(mMutex);
        for (auto it = mJoined.begin(); it != mJoined.end();) {
            // Taken before the splice, after which the iterator would walk the other list.
            const auto next = std::next(it);
            if (it->done) {
                done.splice(done.end(), mJoined, it);
            }
            it = next;
        }
    }
    for (Joined& joined : done) {
        joined.pump.join();
        close(joined.client);
        close(joined.server);
    }
}

}  // namespace Varnix::ControllerSim
