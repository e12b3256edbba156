// Request round trips of a session over TLS on loopback: a read of 1 value, a write of 1 value and a read of
// 100 values, each with the default log settings and with logging off, beside a plain TLS ping-pong that
// moves the same bytes each way. The controller answers from bytes it kept (ReplayController.h), so its
// own work per round trip is that of the ping-pong's peer and the comparison measures the session alone.
// At the end the ratios are printed: ping-pong time over session time (1 would be as fast as ping-pong).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "runtimelog/RingHead.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ReplayController.h"
#include "testsupport/Certificates.h"
#include "ddsagent/ClientSubDriver.h"
#include "service/SessionBaseService.h"

namespace {

namespace Sim = Varnix::ControllerSim;
using namespace Varnix::PF::Service;
using Varnix::Bench::ReplayController;

const auto kDomain = static_cast<eRequestDomain>(0);
// No round trip waits longer: a benchmark that cannot finish fails.
constexpr std::uint16_t kWaitSeconds = 5;

enum class Operation { Read1, Write1, Read100 };
constexpr const char* kOperationNames[] = {"Read1", "Write1", "Read100"};

struct Sizes {
    std::size_t request = 0;
    std::size_t reply = 0;
};
// The bytes each way of each operation, learnt by its session benchmark, used by its ping-pong.
std::map<Operation, Sizes> gSizes;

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
    Sizes Bytes() const { return {m_peer->RequestBytes(), m_peer->AnswerBytes()}; }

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

void SessionRoundTrip(benchmark::State& state, Operation operation, bool logging) {
    Road road(operation);
    if (!road.Ready()) {
        state.SkipWithError("session set-up failed");
        return;
    }
    gSizes[operation] = road.Bytes();
    std::unique_ptr<LoggingOff> off = logging ? nullptr : std::make_unique<LoggingOff>();
    for (auto _ : state) {
        if (!road.RoundTrip()) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

bool ReadAll(SSL* ssl, std::vector<char>& buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const int n = SSL_read(ssl, buffer.data() + done, static_cast<int>(size - done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A TLS server that answers every request of the operation's size with a reply of its size.
void PingPong(benchmark::State& state, Operation operation) {
    const Sizes sizes = gSizes[operation];
    if (sizes.request == 0 || sizes.reply == 0) {
        state.SkipWithError("the session benchmark of the operation has not run");
        return;
    }
    Varnix::Testing::KeyPtr key = Varnix::Testing::MakeKey();
    Varnix::Testing::CertificatePtr certificate =
        Varnix::Testing::MakeCertificate(key.get(), {"bench", {"IP:127.0.0.1"}});
    SSL_CTX* serverContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(serverContext, certificate.get());
    SSL_CTX_use_PrivateKey(serverContext, key.get());
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    std::thread peer([&] {
        const int connection = accept(listener, nullptr, nullptr);
        SSL* ssl = SSL_new(serverContext);
        SSL_set_fd(ssl, connection);
        std::vector<char> request(sizes.request);
        const std::vector<char> reply(sizes.reply, 'r');
        if (SSL_accept(ssl) == 1) {
            while (ReadAll(ssl, request, sizes.request) &&
                   SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) > 0) {
            }
        }
        SSL_free(ssl);
        close(connection);
    });

    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const timeval wait{kWaitSeconds, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(clientContext);
    SSL_set_fd(ssl, client);
    SSL_connect(ssl);
    const std::vector<char> request(sizes.request, 'q');
    std::vector<char> reply(sizes.reply);
    for (auto _ : state) {
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        if (!ReadAll(ssl, reply, sizes.reply)) {
            state.SkipWithError("ping-pong failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["request_bytes"] = static_cast<double>(sizes.request);
    state.counters["reply_bytes"] = static_cast<double>(sizes.reply);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    close(client);
    peer.join();
    close(listener);
    SSL_CTX_free(clientContext);
    SSL_CTX_free(serverContext);
}

// Prints the usual table, then the ratio of each session row to the ping-pong of its operation.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                m_seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatio to the plain TLS ping-pong of the same bytes (ping-pong time / session time):\n");
        for (const char* operation : kOperationNames) {
            const auto pingPong = m_seconds.find(std::string(operation) + "/TlsPingPong");
            for (const char* logs : {"DefaultLog", "LogOff"}) {
                const auto session = m_seconds.find(std::string(operation) + "/Session/" + logs);
                if (pingPong != m_seconds.end() && session != m_seconds.end() && session->second > 0) {
                    std::printf("  %-8s %-10s %.2f\n", operation, logs, pingPong->second / session->second);
                }
            }
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ClientSubDriver::GetInstance();
    for (Operation operation : {Operation::Read1, Operation::Write1, Operation::Read100}) {
        const std::string name = kOperationNames[static_cast<int>(operation)];
        benchmark::RegisterBenchmark((name + "/Session/DefaultLog").c_str(), SessionRoundTrip, operation, true)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "/Session/LogOff").c_str(), SessionRoundTrip, operation, false)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "/TlsPingPong").c_str(), PingPong, operation)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
