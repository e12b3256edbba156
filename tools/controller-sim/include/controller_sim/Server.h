// The simulated controller on the network: a TLS server that answers the session protocol.
//
// It serves each connection on a thread of its own, reads requests with the version the connection has
// settled, answers them through the Controller, and records every request as it came. Tests script it:
// per request they can change result codes and texts, delay or withhold the answer, close the
// connection, answer with another reply class, send a stray reply first, or cut every reply into TLS
// records of one byte.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim/AlivePublisher.h"
#include "testsupport/Certificates.h"
#include "controller_sim/Controller.h"
#include "controller_sim/DdsPublisher.h"
#include "controller_sim/Messages.h"
#include "controller_sim/Script.h"

namespace Varnix::ControllerSim {

struct ServerConfig {
    std::string address = "127.0.0.1";  // dotted IPv4 of this machine, not a multicast or broadcast one
    std::uint16_t port = 0;             // 0: an ephemeral port
    // PEM files of the certificate and its key; both empty: a new key and self-signed certificate.
    std::string certificateFile;
    std::string keyFile;
    ControllerConfig controller;
    // The DDS side; none unless set.
    std::optional<DdsConfig> dds;
    // A DDS side made already, which outlives the controller (a pair member's, kept when the member comes back);
    // `dds` is then not used.
    std::shared_ptr<DdsPublisher> ddsSide;
    // How often the DDS side publishes the alive flag to those who subscribe it.
    std::chrono::milliseconds alivePeriod{200};
};

struct RecordedRequest {
    int connection = 0;         // 1 for the first connection accepted, and so on
    std::uint32_t version = 0;  // the project version it was read with
    std::vector<std::uint8_t> raw;
    Request request;
    std::chrono::steady_clock::time_point received;
};

class Server {
public:
    // Starts listening and serving; null, with the reason, when it cannot. The address is checked before a key is
    // made or read.
    static std::unique_ptr<Server> Start(ServerConfig config, std::string& error);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& Address() const { return mConfig.address; }
    std::uint16_t Port() const { return mPort; }
    // SHA-256 of the server certificate's DER encoding, in hex: what a client pins.
    const std::string& Fingerprint() const { return mFingerprint; }
    // The server certificate in PEM, for a client that trusts it as its own CA.
    std::string CertificatePem() const;
    Controller& Model() { return mController; }
    // The DDS side, null when the configuration has none.
    DdsPublisher* Dds() { return mDds.get(); }
    // The alive flag's publisher, null without a DDS side.
    AlivePublisher* Alive() { return mAlive.get(); }

    // Stops listening, so that new connections are refused, and ends every connection at once, without close
    // notices, with the subscriptions made on it; waits for the threads. Also done by the destructor.
    void Stop();

    // Scripts apply in the order given; each request takes the first that matches it.
    void Script(ScriptedAnswer answer);
    void ClearScripts();
    // Sends every reply byte in a TLS record of its own.
    void SetOneByteRecords(bool enabled);
    // Ends the TLS handshake of new connections never: they stay open and silent until closed or stopped.
    void SetStallHandshakes(bool enabled);
    // Closes every open connection now, each with a TLS close notice.
    void CloseConnections();
    // Lets one held answer go, the one waiting or the next one to come.
    void ReleaseHeld();

    std::vector<RecordedRequest> Requests() const;
    // Waits until the recorded requests satisfy `ready`; false when the time-out passed first.
    bool WaitForRequests(const std::function<bool(const std::vector<RecordedRequest>&)>& ready,
                         std::chrono::milliseconds timeout) const;
    int AcceptedConnections() const;
    int OpenConnections() const;
    // Handshakes that failed, and requests that could not be read, each with its reason.
    std::vector<std::string> Failures() const;
    bool WaitForFailures(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Connection;

    explicit Server(ServerConfig config);
    bool Listen(std::string& error);
    bool MakeTlsContext(std::string& error);
    void AcceptLoop();
    void Serve(Connection& connection);
    void ServeRequests(Connection& connection, SSL* ssl, ConnectionState& state);
    std::optional<ScriptedAnswer> TakeScript(const Request& request);
    bool Answer(SSL* ssl, const Request& request, ConnectionState& state, const ScriptedAnswer* script);
    bool Closing(const Connection& connection) const;
    bool WaitFor(Connection& connection, std::chrono::milliseconds delay);
    bool WaitForRelease(Connection& connection);
    bool Send(SSL* ssl, const std::vector<std::uint8_t>& bytes);
    void Record(RecordedRequest request);
    void RecordFailure(std::string reason);
    void ReapFinished();
    void EndConnections(int how);

    const ServerConfig mConfig;
    Controller mController;
    std::shared_ptr<DdsPublisher> mDds;
    std::unique_ptr<AlivePublisher> mAlive;  // goes before the DDS side it publishes on
    int mListener = -1;
    int mWake = -1;  // eventfd that ends the accept loop
    std::uint16_t mPort = 0;
    std::string mFingerprint;
    SSL_CTX* mTls = nullptr;
    Testing::CertificatePtr mCertificate;
    std::thread mAcceptThread;

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    bool mStopping = false;
    bool mOneByteRecords = false;
    bool mStallHandshakes = false;
    int mReleases = 0;  // held answers let go, not yet sent
    std::list<std::unique_ptr<Connection>> mConnections;
    int mAccepted = 0;
    std::vector<ScriptedAnswer> mScripts;
    std::vector<RecordedRequest> mRequests;
    std::vector<std::string> mFailures;
};

}  // namespace Varnix::ControllerSim
