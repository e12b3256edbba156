/*
 * Serves the simulated controller over TLS, with one thread that accepts and one thread for each
 * connection. Start binds the address, makes the TLS context and connects the model to DDS before
 * it lets clients in. A connection's thread makes the handshake, then reads requests one by one,
 * records each, looks for a script that matches it and sends the model's or the scripted replies.
 * The mutex guards the lists and flags these threads share with the callers, and one condition
 * variable announces their changes. Stop ends accepting first, then the connections, and joins
 * every thread.
 */
#include "controller_sim/Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "controller_sim/TlsSource.h"
#include "filereading/ReadRegularFile.h"
#include "net/Socket.h"
#include "net/SocketBio.h"
#include "net/TlsTrust.h"
#include "testsupport/Listeners.h"

namespace Varnix::ControllerSim {
namespace Net = Platform::Net;

// One accepted client. The server's list owns it, and its thread holds a reference to it, so it is
// destroyed only after that thread has been joined.
struct Server::Connection {
    int number = 0;
    int socket = -1;
    bool closing = false;  // this and `finished`: guarded by the server's mutex
    bool finished = false;
    std::thread thread;
};

namespace {

// Ports chosen in turn before a server without a configured port gives up listening.
constexpr int kBindTries = 20;
// Where a datagram socket that sends nothing is connected to learn what the system makes of an address.
constexpr std::uint16_t kProbePort = 9;
// The largest certificate or key file read: a chain of a few certificates takes some KiB.
constexpr std::size_t kPemFileLimit = 1 << 20;
constexpr std::string_view kPemFile = "a PEM file of a key or certificate";

std::string LastTlsError() {
    char text[256] = "no detail";
    // Takes the oldest error off this thread's queue, which is why the handshake and each write
    // clear the queue first: a leftover would be reported in place of the real cause.
    if (unsigned long error = ERR_get_error(); error != 0) {
        ERR_error_string_n(error, text, sizeof text);
    }
    return text;
}

// What kind of address a listener could be bound to but no client connect to: a multicast or a broadcast address;
// empty for any other.
std::string UnreachableKind(const in_addr& address) {
    if (IN_MULTICAST(ntohl(address.s_addr))) {
        return "a multicast address";
    }
    // The system refuses a datagram socket that may not broadcast a connect to a broadcast address, whether the
    // limited one or that of a network an interface is on (127.255.255.255 for one).
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = address;
    target.sin_port = htons(kProbePort);
    // Connecting a datagram socket only sets its peer, so the probe sends nothing.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool broadcast =
        probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 && errno == EACCES;
    Net::CloseSocket(probe);
    return broadcast ? "a broadcast address" : "";
}

// A script without a signal type matches each request of its request type.
bool Matches(const ScriptedAnswer& script, const Request& request) {
    return script.requestType == request.requestType &&
           (!script.signalType || *script.signalType == request.signalType);
}

}  // namespace

Server::Server(ServerConfig config) : mConfig(std::move(config)), mController(mConfig.controller) {}

// Gives a server that already accepts clients, or null with the reason in `error`; the destructor
// then clears up whatever had been made.
std::unique_ptr<Server> Server::Start(ServerConfig config, std::string& error) {
    std::unique_ptr<Server> server(new Server(std::move(config)));
    // The address is checked before any key is made.
    if (!server->Listen(error) || !server->MakeTlsContext(error)) {
        return nullptr;
    }
    // A DDS side handed in by the configuration is used as it is, as each member of a pair does,
    // so it carries on when the member's server is replaced. One is started here only when none
    // was handed in.
    server->mDds = server->mConfig.ddsSide;
    if (!server->mDds && server->mConfig.dds) {
        server->mDds = DdsPublisher::Start(*server->mConfig.dds, error);
        if (!server->mDds) {
            return nullptr;
        }
    }
    // The observers keep the bare pointer, so the publisher must live as long as the model can
    // call them; mDds holds it.
    if (DdsPublisher* dds = server->mDds.get()) {
        server->mController.SetSubscriptionObserver(
            [dds](const std::string& topic, const std::string& sampleType, bool live, Controller::SampleSource source) {
                live ? dds->AddSubscription(topic, sampleType, std::move(source.current), source.list, source.cyclic)
                     : dds->RemoveSubscription(topic);
            });
        server->mController.SetValueObserver([dds](const std::string& topic) { dds->PublishImage(topic); });
        server->mAlive = std::make_unique<AlivePublisher>(server->mController, *dds, server->mConfig.alivePeriod);
    }
    // Started last, so that no client is served before the observers are set.
    server->mAcceptThread = std::thread(&Server::AcceptLoop, server.get());
    return server;
}

Server::~Server() {
    // Joins the threads before the context and the wake descriptor they use are released. It also
    // copes with a server that never got as far as its accept thread.
    Stop();
    SSL_CTX_free(mTls);
    Net::CloseSocket(mListener);
    Net::CloseSocket(mWake);
}

bool Server::MakeTlsContext(std::string& error) {
    Testing::KeyPtr key;
    // A key and certificate are made only when neither file is named; with just one named, both
    // are still read from files.
    if (mConfig.certificateFile.empty() && mConfig.keyFile.empty()) {
        key = Testing::MakeKey();
        std::vector<std::string> altNames = {"IP:127.0.0.1"};
        if (mConfig.address != "127.0.0.1") {
            altNames.push_back("IP:" + mConfig.address);
        }
        mCertificate = key ? Testing::MakeCertificate(key.get(), {"controller-sim", altNames}) : nullptr;
        if (!key || !mCertificate) {
            error = "cannot make a key and a self-signed certificate: " + LastTlsError();
            return false;
        }
    } else {
        std::string keyPem;
        std::string certificatePem;
        if (!FileReading::ReadRegularFile(mConfig.keyFile, kPemFileLimit, kPemFile, keyPem, error) ||
            !FileReading::ReadRegularFile(mConfig.certificateFile, kPemFileLimit, kPemFile, certificatePem, error)) {
            return false;
        }
        key = Testing::KeyFromPem(keyPem);
        mCertificate = Testing::CertificateFromPem(certificatePem);
        if (!key || !mCertificate) {
            error = !key ? mConfig.keyFile + " holds no private key in PEM"
                         : mConfig.certificateFile + " holds no certificate in PEM";
            return false;
        }
    }
    mTls = SSL_CTX_new(TLS_server_method());
    // The last of these checks refuses a key that does not belong to the certificate, at the start
    // rather than at the first handshake.
    if (mTls == nullptr || SSL_CTX_set_min_proto_version(mTls, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(mTls, mCertificate.get()) != 1 || SSL_CTX_use_PrivateKey(mTls, key.get()) != 1 ||
        SSL_CTX_check_private_key(mTls) != 1) {
        error = "TLS server context: " + LastTlsError();
        return false;
    }
    mFingerprint = Net::CertificateSha256(mCertificate.get());
    return true;
}

// With no port configured, the listener takes one that it can take again when the server comes back after a stop.
bool Server::Listen(std::string& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, mConfig.address.c_str(), &address.sin_addr) != 1) {
        error = "cannot listen on " + mConfig.address + ": not a dotted IPv4 address (127.0.0.1, for one)";
        return false;
    }
    if (const std::string kind = UnreachableKind(address.sin_addr); !kind.empty()) {
        error = "cannot listen on " + mConfig.address + ": " + kind + ", which no client can connect to";
        return false;
    }
    mListener = Net::CreateTcpSocket();
    // Becomes readable when Stop writes to it, which wakes the accept thread from a poll that has
    // no timeout.
    mWake = eventfd(0, EFD_CLOEXEC);
    int reuse = 1;
    // SO_REUSEADDR lets a member that comes back bind its old port while connections from before
    // the stop still linger in the system.
    bool ready = mListener >= 0 && mWake >= 0 && Net::SetNonBlocking(mListener, true) &&
                 setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0;
    std::uint16_t port = mConfig.port;
    // A configured port is tried once. Without one, each round takes a new port, and only
    // EADDRINUSE leads to another round; any other error ends the search.
    for (int attempt = 0; ready; ++attempt) {
        if (mConfig.port == 0 && (port = Testing::ReusablePort()) == 0) {
            // Set by hand because the message below is made from errno, and no failed system call
            // has set it here.
            errno = EADDRINUSE;
            ready = false;
            break;
        }
        address.sin_port = htons(port);
        if (bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            ready = listen(mListener, 64) == 0;
            mPort = port;
            break;
        }
        // Another program may take a port chosen for this one before it is bound.
        ready = mConfig.port == 0 && errno == EADDRINUSE && attempt < kBindTries;
    }
    if (!ready) {
        error = "cannot listen on " + mConfig.address + ":" + std::to_string(port) + ": " +
                (errno == EADDRNOTAVAIL ? "no interface of this machine carries " + mConfig.address
                                        : std::string(std::strerror(errno)));
        return false;
    }
    return true;
}

// Only the first call does the work; a later one returns at once, even if the first is still
// joining threads.
void Server::Stop() {
    {
        std::lock_guard lock(mMutex);
        if (mStopping) {
            return;
        }
        mStopping = true;
    }
    if (mWake >= 0) {
        // The accept loop never reads the count back, so the descriptor stays readable and the
        // wake-up cannot be missed, even if it comes before the poll.
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(mWake, &one, sizeof one);  // fails only on counter overflow
    }
    if (mAcceptThread.joinable()) {
        // After this join no connection can be added, so EndConnections and the swap below reach
        // all of them. It also keeps the listener open for as long as the loop uses it.
        mAcceptThread.join();
    }
    Net::CloseSocket(mListener);  // connections that the listener still queued are reset with it
    mListener = -1;
    EndConnections(SHUT_RDWR);  // also wakes a reply stuck in a write to a client that reads no more
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(mMutex);
        // Moved out under the lock but joined without it, since each thread needs the mutex to
        // finish.
        connections.swap(mConnections);
    }
    for (auto& connection : connections) {
        connection->thread.join();
    }
}

void Server::AcceptLoop() {
    pollfd waits[2] = {{mListener, POLLIN, 0}, {mWake, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Looked at before the listener, so that a stop wins over clients still waiting.
        if (waits[1].revents != 0) {
            return;
        }
        if ((waits[0].revents & POLLIN) == 0) {
            continue;
        }
        // The listener does not block, so a client that gave up after the poll yields an error
        // here instead of holding up the thread. On Linux the accepted socket does not inherit
        // that mode, and the connection's reads and writes wait as they should.
        int socket = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        ReapFinished();
        // Held until the thread is stored. Serve begins by taking the same mutex, so it cannot go
        // on with a half-filled entry.
        std::lock_guard lock(mMutex);
        auto& connection = mConnections.emplace_back(std::make_unique<Connection>());
        connection->number = ++mAccepted;
        connection->socket = socket;
        connection->thread = std::thread(&Server::Serve, this, std::ref(*connection));
    }
}

// Called before each new connection is added, so ended threads do not pile up while clients come
// and go.
void Server::ReapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(mMutex);
        for (auto it = mConnections.begin(); it != mConnections.end();) {
            // Taken before the splice, which moves the node into the other list; stepping on from
            // it afterwards would walk that list.
            auto next = std::next(it);
            if ((*it)->finished) {
                finished.splice(finished.end(), mConnections, it);
            }
            it = next;
        }
    }
    for (auto& connection : finished) {
        connection->thread.join();
    }
}

void Server::Serve(Connection& connection) {
    bool stall;
    {
        std::lock_guard lock(mMutex);
        stall = mStallHandshakes;
    }
    if (stall) {
        // The client's TCP connection stands, but its handshake gets no answer until the server
        // stops, the connection is closed or a day has passed.
        WaitFor(connection, std::chrono::hours(24));
    } else if (SSL* ssl = SSL_new(mTls); ssl != nullptr) {
        ERR_clear_error();
        if (Net::AttachSocket(ssl, connection.socket) && SSL_accept(ssl) == 1) {
            ConnectionState state;
            ServeRequests(connection, ssl, state);
            // Reached however the request loop ended, so the model can let go of the session even
            // when the client just vanished.
            mController.EndSession(state);
            SSL_shutdown(ssl);  // the close notice; the socket is closed below either way
        } else if (!Closing(connection)) {
            RecordFailure("handshake of connection " + std::to_string(connection.number) + ": " + LastTlsError());
        }
        SSL_free(ssl);
    }
    // Closing the socket and setting `finished` under one lock keeps EndConnections from shutting
    // down a descriptor number that the system has already given to something else.
    std::lock_guard lock(mMutex);
    close(connection.socket);
    connection.socket = -1;
    connection.finished = true;
    mChanged.notify_all();
}

void Server::ServeRequests(Connection& connection, SSL* ssl, ConnectionState& state) {
    TlsSource source(ssl);
    for (;;) {
        // A new reader for each request takes up the version the session has by then, and its
        // consumed bytes are those of this request alone.
        WireReader reader(source, state.version);
        Request request;
        try {
            request = ReadRequest(reader);
        } catch (const StreamEnded&) {
            // A stream that ends is no failure; the other wire errors are recorded as one.
            return;
        } catch (const WireError& error) {
            RecordFailure("request on connection " + std::to_string(connection.number) + ": " + error.what());
            return;
        }
        // Recorded before any script or answer, so a caller can wait for a request that is then
        // held, delayed or left unanswered.
        Record({connection.number, state.version, reader.Consumed(), request, std::chrono::steady_clock::now()});
        if (Closing(connection)) {
            return;
        }
        std::optional<ScriptedAnswer> script = TakeScript(request);
        // The order matters: a held request first waits for its release, then for its delay, and
        // only then is the connection dropped if the script closes it.
        if (script &&
            ((script->held && !WaitForRelease(connection)) || !WaitFor(connection, script->delay) || script->close)) {
            return;
        }
        // A silent script leaves the model unasked and the connection open for the next request.
        if ((!script || !script->silent) && !Answer(ssl, request, state, script ? &*script : nullptr)) {
            return;
        }
    }
}

bool Server::Answer(SSL* ssl, const Request& request, ConnectionState& state, const ScriptedAnswer* script) {
    std::vector<Reply> replies;
    // A scripted reply class bypasses the model: one bare success reply is made here, and the
    // session's state stays as it was.
    if (script != nullptr && script->replyClass) {
        Reply& reply = replies.emplace_back();
        reply.responseType = *script->replyClass;
        reply.result = ResultCodes::Success();
        reply.signalType = request.signalType;
        reply.responseId = request.requestId;
    } else {
        replies = mController.Answer(request, state, script);
    }
    if (replies.empty()) {
        return true;
    }
    if (script != nullptr) {
        // Only the last reply takes the scripted values; those before it stay as the model made
        // them.
        Reply& last = replies.back();
        last.result = script->result.value_or(last.result);
        last.texts = script->texts.value_or(last.texts);
        last.count = script->count.value_or(last.count);
        if (script->strayResponseId) {
            // Copied after the changes above, so with a single reply the stray one carries the
            // scripted result too and differs only in its response id. It goes out ahead of the
            // real replies.
            Reply stray = replies.front();
            stray.responseId = *script->strayResponseId;
            replies.insert(replies.begin(), std::move(stray));
        }
    }
    std::vector<std::uint8_t> bytes;
    for (const Reply& reply : replies) {
        std::vector<std::uint8_t> encoded = EncodeReply(reply);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    return Send(ssl, bytes);
}

// The first script that matches decides, and later ones are not looked at even while it still
// skips. With skip 1 and times 2, the first matching request goes to the model, the next two get
// the script, and then it is gone. A script whose times is 0 stays until the scripts are cleared.
std::optional<ScriptedAnswer> Server::TakeScript(const Request& request) {
    std::lock_guard lock(mMutex);
    for (auto it = mScripts.begin(); it != mScripts.end(); ++it) {
        if (Matches(*it, request)) {
            if (it->skip > 0) {
                --it->skip;
                return std::nullopt;
            }
            ScriptedAnswer taken = *it;
            if (it->times > 0 && --it->times == 0) {
                mScripts.erase(it);
            }
            return taken;
        }
    }
    return std::nullopt;
}

bool Server::Closing(const Connection& connection) const {
    std::lock_guard lock(mMutex);
    return connection.closing;
}

// True once the delay has passed, false as soon as the server stops or the connection is closing;
// the caller must then give up the connection.
bool Server::WaitFor(Connection& connection, std::chrono::milliseconds delay) {
    std::unique_lock lock(mMutex);
    mChanged.wait_for(lock, delay, [&] { return mStopping || connection.closing; });
    return !mStopping && !connection.closing;
}

// Each release lets one held request go on. One made before any request waits is kept in the count
// and used by the next.
bool Server::WaitForRelease(Connection& connection) {
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [&] { return mStopping || connection.closing || mReleases > 0; });
    if (mStopping || connection.closing) {
        return false;
    }
    --mReleases;
    return true;
}

void Server::ReleaseHeld() {
    std::lock_guard lock(mMutex);
    ++mReleases;
    // All are woken because waits for other conditions share this variable; waking a single one
    // might pick a thread that cannot use the release.
    mChanged.notify_all();
}

bool Server::Send(SSL* ssl, const std::vector<std::uint8_t>& bytes) {
    bool oneByte;
    {
        std::lock_guard lock(mMutex);
        oneByte = mOneByteRecords;
    }
    // Each SSL_write starts a TLS record of its own, so in one-byte mode a reply of 300 bytes
    // arrives as 300 records, which tests whether a client puts its reads together.
    std::size_t piece = oneByte ? 1 : bytes.size();
    for (std::size_t done = 0; done < bytes.size(); done += piece) {
        ERR_clear_error();
        if (SSL_write(ssl, bytes.data() + done, static_cast<int>(std::min(piece, bytes.size() - done))) <= 0) {
            return false;
        }
    }
    return true;
}

void Server::Record(RecordedRequest request) {
    std::lock_guard lock(mMutex);
    mRequests.push_back(std::move(request));
    mChanged.notify_all();
}

void Server::RecordFailure(std::string reason) {
    std::lock_guard lock(mMutex);
    mFailures.push_back(std::move(reason));
    mChanged.notify_all();
}

std::string Server::CertificatePem() const { return Testing::ToPem(mCertificate.get()); }

void Server::Script(ScriptedAnswer answer) {
    std::lock_guard lock(mMutex);
    mScripts.push_back(std::move(answer));
}

void Server::ClearScripts() {
    std::lock_guard lock(mMutex);
    mScripts.clear();
}

void Server::SetOneByteRecords(bool enabled) {
    std::lock_guard lock(mMutex);
    mOneByteRecords = enabled;
}

void Server::SetStallHandshakes(bool enabled) {
    std::lock_guard lock(mMutex);
    mStallHandshakes = enabled;
}

void Server::CloseConnections() {
    EndConnections(SHUT_RD);  // wakes each reader; the close notice can still go out
}

void Server::EndConnections(int how) {
    std::lock_guard lock(mMutex);
    for (auto& connection : mConnections) {
        if (!connection->finished) {
            // Set before the shutdown, so a handshake that breaks off because of it is not
            // recorded as a failure.
            connection->closing = true;
            shutdown(connection->socket, how);
        }
    }
    mChanged.notify_all();
}

std::vector<RecordedRequest> Server::Requests() const {
    std::lock_guard lock(mMutex);
    return mRequests;
}

bool Server::WaitForRequests(const std::function<bool(const std::vector<RecordedRequest>&)>& ready,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mMutex);
    // `ready` runs with the mutex held, so it should look only at the list it is given and not
    // call the server.
    return mChanged.wait_for(lock, timeout, [&] { return ready(mRequests); });
}

int Server::AcceptedConnections() const {
    std::lock_guard lock(mMutex);
    return mAccepted;
}

int Server::OpenConnections() const {
    std::lock_guard lock(mMutex);
    int open = 0;
    for (const auto& connection : mConnections) {
        // A finished connection stays in the list until the next one is accepted, so the list's
        // size alone would count too many.
        open += connection->finished ? 0 : 1;
    }
    return open;
}

std::vector<std::string> Server::Failures() const {
    std::lock_guard lock(mMutex);
    return mFailures;
}

bool Server::WaitForFailures(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mMutex);
    // Returns at once when there are enough failures already, and false when the time runs out
    // first.
    return mChanged.wait_for(lock, timeout, [&] { return mFailures.size() >= count; });
}

}  // namespace Varnix::ControllerSim
