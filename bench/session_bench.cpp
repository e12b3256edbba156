// Request round trips of a session over TLS on loopback: a read of 1 value, a write of 1 value and a read of
// 100 values, each with the default log settings and with logging off, beside two plain TLS ping-pongs that
// move the same bytes each way: one writes each request at once, the other paces its writes as the session
// must (PacedWriter.h). Every socket sends at once (TCP_NODELAY), as the session's does. The controller
// answers from bytes it kept (ReplayController.h) and the ping-pongs' peer runs on the same TLS server, so
// the peer's work per round trip is the same on both sides and the comparison measures the session alone.
// At the end the ratios are printed: ping-pong time over session time (1 would be as fast as the ping-pong).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "runtimelog/RingHead.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PacedWriter.h"
#include "PeerRatio.h"
#include "ReplayController.h"
#include "ddsagent/ClientSubDriver.h"
#include "net/Socket.h"
#include "service/SessionBaseService.h"
#include "testsupport/TlsPeer.h"

namespace {

namespace Sim = Varnix::ControllerSim;
using namespace Varnix::PF::Service;
using Varnix::Bench::PacedWriter;
using Varnix::Bench::ReplayController;

const auto kDomain = static_cast<eRequestDomain>(0);
// No round trip or set-up step waits longer: a benchmark that cannot finish fails.
constexpr std::uint16_t kWaitSeconds = 5;

enum class Operation { Read1, Write1, Read100 };
constexpr const char* kOperationNames[] = {"Read1", "Write1", "Read100"};

// The bytes each way of each operation, learnt by its session benchmark, used by its ping-pongs.
std::map<Operation, ReplayController::Sizes> gSizes;

// A logged-in session against a replay controller that holds 100 values; the first round trip of
// `operation` has been answered through the controller's model.
class Road {
public:
    explicit Road(Operation operation) : m_operation(operation) {
        Sim::ControllerConfig config;
        config.userManagementActive = false;
        m_peer = std::make_unique<ReplayController>(config);
        for (int i = 0; i < 100; ++i) {
            AttributeData value;
            value.Name = "V" + std::to_string(i);
            value.DataType = "uint32_t";
            value.Value = {static_cast<std::uint8_t>(i), 0, 0, 0};
            m_peer->Model().Store("Bench", value.Name, {value.DataType, value.Value});
            AttributeData wanted;
            wanted.Name = value.Name;
            if (i == 0 || operation == Operation::Read100) {
                m_wanted.push_back(wanted);
            }
            if (i == 0) {
                m_write.push_back(value);
            }
        }
        setenv("ZV_TLS_PIN_SHA256", m_peer->Fingerprint().c_str(), 1);
        SessionData data;
        data.Type = static_cast<eObjectType>(SessionData::kClassId);
        data.Address = "127.0.0.1";
        data.ModelVersion = 11;
        m_session = SessionBaseService::CreateSessionBase(data);
        m_session->GetHeartBeatSettings().enabled = 0;  // the replayed stream takes requests of one size
        m_session->GetTimeOutData() = {kWaitSeconds, 0, kWaitSeconds, 0};
        m_session->SetPort(m_peer->Port(), m_peer->Port() + 1);
        m_ready = m_session->Connect(10).Msg >= 0 && RoundTrip();
    }
    ~Road() { SessionBaseService::DestroySessionBase(m_session); }

    bool Ready() const { return m_ready; }
    // The controller learns the sizes when it has answered the first round trip, which the session may have
    // read before the controller's thread notes them.
    std::optional<ReplayController::Sizes> Sizes() { return m_peer->WaitForSizes(std::chrono::seconds(kWaitSeconds)); }

    bool RoundTrip() {
        if (m_operation == Operation::Write1) {
            return m_session->SetAttributes("Bench", m_write, kDomain).Msg >= 0;
        }
        std::vector<AttributeData> values = m_wanted;
        return m_session->GetAttributes("Bench", values, kDomain).Msg >= 0 && values.size() == m_wanted.size();
    }

private:
    Operation m_operation;
    std::unique_ptr<ReplayController> m_peer;
    SessionBase* m_session = nullptr;
    std::vector<AttributeData> m_wanted;
    std::vector<AttributeData> m_write;
    bool m_ready = false;
};

// Switches every log statement of the process off for the lifetime of the object.
class LoggingOff {
public:
    LoggingOff() : m_ring(PF::Utils::LOG::RingHead::GetInstance()) {
        if (m_ring != nullptr) {
            m_active = m_ring->ActiveWord();
            m_ring->SetActive(0);
        }
    }
    ~LoggingOff() {
        if (m_ring != nullptr) {
            m_ring->SetActive(m_active);
        }
    }

private:
    PF::Utils::LOG::RingHead* m_ring;
    unsigned int m_active = 0;
};

// Waits until the archiver has taken every waiting log line, within kWaitSeconds; the time it took.
std::chrono::duration<double, std::micro> DrainLog() {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(kWaitSeconds);
    const PF::Utils::LOG::RingHead* ring = PF::Utils::LOG::RingHead::GetInstance();
    while (ring != nullptr && ring->Count() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return std::chrono::steady_clock::now() - start;
}

// The clock starts once the archiver has taken the log lines of the set-up (and of the rows before), so their
// archiving shares no core with the round trips, and stops once it has taken every line the round trips made:
// log_drain_us is what it still needed after the last one, inside the last one's time.
void SessionRoundTrip(benchmark::State& state, Operation operation, bool logging) {
    Road road(operation);
    const std::optional<ReplayController::Sizes> sizes = road.Ready() ? road.Sizes() : std::nullopt;
    if (!sizes) {
        state.SkipWithError("session set-up failed");
        return;
    }
    gSizes[operation] = *sizes;
    std::unique_ptr<LoggingOff> off = logging ? nullptr : std::make_unique<LoggingOff>();
    DrainLog();
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        if (!road.RoundTrip()) {
            state.SkipWithError("round trip failed");
            break;
        }
        if (++done == state.max_iterations) {
            state.counters["log_drain_us"] = DrainLog().count();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

bool ReadAll(SSL* ssl, std::vector<char>& buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const int n = SSL_read(ssl, buffer.data() + done, static_cast<int>(buffer.size() - done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A plain OpenSSL client on a loopback socket that sends at once and waits for no read longer than
// kWaitSeconds.
class TlsClient {
public:
    explicit TlsClient(std::uint16_t port)
        : m_socket(socket(AF_INET, SOCK_STREAM, 0)), m_context(SSL_CTX_new(TLS_client_method())) {
        const timeval wait{kWaitSeconds, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        Varnix::Platform::Net::SetNoDelay(m_socket);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_socket);
        m_connected =
            connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && SSL_connect(m_ssl) == 1;
    }
    ~TlsClient() {
        if (m_connected) {
            SSL_shutdown(m_ssl);
        }
        SSL_free(m_ssl);
        close(m_socket);
        SSL_CTX_free(m_context);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool Connected() const { return m_connected; }
    SSL* Ssl() const { return m_ssl; }

private:
    int m_socket;
    SSL_CTX* m_context;
    SSL* m_ssl = nullptr;
    bool m_connected = false;
};

// Every request of the operation's size answered with a reply of its size, the requests written at once or
// paced as the session paces its writes.
void PingPong(benchmark::State& state, Operation operation, bool paced) {
    const auto known = gSizes.find(operation);
    if (known == gSizes.end()) {
        state.SkipWithError("the session benchmark of the operation has not run");
        return;
    }
    const ReplayController::Sizes sizes = known->second;
    Varnix::Testing::TlsPeer peer([&](SSL* ssl) {
        Varnix::Platform::Net::SetNoDelay(SSL_get_fd(ssl));
        std::vector<char> request(sizes.request);
        const std::vector<char> reply(sizes.answer, 'r');
        while (ReadAll(ssl, request) &&
               SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) == static_cast<int>(reply.size())) {
        }
    });
    TlsClient client(peer.Port());
    if (!client.Connected()) {
        state.SkipWithError("ping-pong set-up failed");
        return;
    }
    PacedWriter pacing;
    const std::vector<char> request(sizes.request, 'q');
    std::vector<char> reply(sizes.answer);
    for (auto _ : state) {
        const bool sent = paced ? pacing.Write(client.Ssl(), request)
                                : SSL_write(client.Ssl(), request.data(), static_cast<int>(request.size())) ==
                                      static_cast<int>(request.size());
        if (!sent || !ReadAll(client.Ssl(), reply)) {
            state.SkipWithError("ping-pong failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["request_bytes"] = static_cast<double>(sizes.request);
    state.counters["reply_bytes"] = static_cast<double>(sizes.answer);
}

std::string RowName(const std::string& operation, const std::string& row) {
    return operation + "/" + row + "/real_time";
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ClientSubDriver::GetInstance();
    std::vector<zvbench::PeerRatio> ratios;
    for (Operation operation : {Operation::Read1, Operation::Write1, Operation::Read100}) {
        const std::string name = kOperationNames[static_cast<int>(operation)];
        for (const char* logs : {"DefaultLog", "LogOff"}) {
            const std::string session = std::string("Session/") + logs;
            benchmark::RegisterBenchmark((name + "/" + session).c_str(), SessionRoundTrip, operation,
                                         logs == std::string("DefaultLog"))
                ->UseRealTime();
            for (const char* pingPong : {"TlsPingPong", "PacedTlsPingPong"}) {
                ratios.push_back({name + " " + logs + ", " + pingPong + " time / session time", RowName(name, session),
                                  RowName(name, pingPong), "", true});
            }
        }
        benchmark::RegisterBenchmark((name + "/TlsPingPong").c_str(), PingPong, operation, false)->UseRealTime();
        benchmark::RegisterBenchmark((name + "/PacedTlsPingPong").c_str(), PingPong, operation, true)->UseRealTime();
    }
    zvbench::Initialize(&argc, argv);
    zvbench::RunBesidePeers(ratios);
    benchmark::Shutdown();
    return 0;
}
