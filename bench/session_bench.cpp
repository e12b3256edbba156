// Request round trips of a session over TLS on loopback against the simulated controller: a read of 1 and
// of 100 values and a write, each beside a plain TLS ping-pong that moves the same bytes each way, the
// bound that the session's encoding, reply matching and decoding add to.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim/Certificates.h"
#include "controller_sim/Server.h"
#include "ddsagent/ClientSubDriver.h"
#include "service/SessionBaseService.h"

namespace {

namespace Sim = Varnix::ControllerSim;
using namespace Varnix::PF::Service;

const auto kDomain = static_cast<eRequestDomain>(0);

struct Sizes {
    std::size_t request = 0;
    std::size_t reply = 0;
};

// The simulated controller with 100 stored values and a session logged in to it.
struct Road {
    std::unique_ptr<Sim::Server> server;
    SessionBase* session = nullptr;
    std::vector<AttributeData> one;
    std::vector<AttributeData> hundred;
    std::vector<AttributeData> write;

    Road() {
        Sim::ServerConfig config;
        config.controller.users.push_back({"admin", "admin", 1});
        std::string error;
        server = Sim::Server::Start(config, error);
        setenv("ZV_TLS_PIN_SHA256", server->Fingerprint().c_str(), 1);
        SessionData data;
        data.Type = static_cast<eObjectType>(SessionData::kClassId);
        data.Address = "127.0.0.1";
        data.ModelVersion = 11;
        session = SessionBaseService::CreateSessionBase(data);
        session->SetPort(server->Port(), server->Port() + 1);
        session->Connect(10);
        session->AcquireAccess("admin", Sim::PasswordDigestText("admin"));
        for (int i = 0; i < 100; ++i) {
            AttributeData value;
            value.Name = "V" + std::to_string(i);
            value.DataType = "uint32_t";
            value.Value = {static_cast<std::uint8_t>(i), 0, 0, 0};
            server->Model().Store("Bench", value.Name, {value.DataType, value.Value});
            AttributeData wanted;
            wanted.Name = value.Name;
            hundred.push_back(wanted);
            if (i == 0) {
                one.push_back(wanted);
                write.push_back(value);
            }
        }
    }
    ~Road() { SessionBaseService::DestroySessionBase(session); }

    // The bytes of the last request and of the controller's answer to it.
    Sizes LastExchange() {
        const Sim::RecordedRequest last = server->Requests().back();
        Sim::ConnectionState state;
        state.version = last.version;
        state.granted = true;
        Sizes sizes{last.raw.size(), 0};
        for (const Sim::Reply& reply : server->Model().Answer(last.request, state, nullptr)) {
            sizes.reply += Sim::EncodeReply(reply).size();
        }
        return sizes;
    }
};

Road* road = nullptr;

void SessionRead(benchmark::State& state, std::vector<AttributeData>* wanted) {
    for (auto _ : state) {
        std::vector<AttributeData> values = *wanted;
        if (road->session->GetAttributes("Bench", values, kDomain).Msg < 0) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void SessionWrite(benchmark::State& state) {
    for (auto _ : state) {
        if (road->session->SetAttributes("Bench", road->write, kDomain).Msg < 0) {
            state.SkipWithError("write failed");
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

// A TLS server that answers every `sizes.request` bytes with `sizes.reply` bytes.
void PingPong(benchmark::State& state, Sizes sizes) {
    Sim::KeyPtr key = Sim::MakeKey();
    Sim::CertificatePtr certificate = Sim::MakeCertificate(key.get(), {"bench", {"IP:127.0.0.1"}});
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

}  // namespace

int main(int argc, char** argv) {
    ClientSubDriver::GetInstance();
    Road shared;
    road = &shared;

    std::vector<AttributeData> values = shared.one;
    shared.session->GetAttributes("Bench", values, kDomain);
    const Sizes readOne = shared.LastExchange();
    values = shared.hundred;
    shared.session->GetAttributes("Bench", values, kDomain);
    const Sizes readHundred = shared.LastExchange();
    shared.session->SetAttributes("Bench", shared.write, kDomain);
    const Sizes writeOne = shared.LastExchange();

    benchmark::RegisterBenchmark("Session/Read1", SessionRead, &shared.one)->UseRealTime();
    benchmark::RegisterBenchmark("TlsPingPong/Read1", PingPong, readOne)->UseRealTime();
    benchmark::RegisterBenchmark("Session/Read100", SessionRead, &shared.hundred)->UseRealTime();
    benchmark::RegisterBenchmark("TlsPingPong/Read100", PingPong, readHundred)->UseRealTime();
    benchmark::RegisterBenchmark("Session/Write1", SessionWrite)->UseRealTime();
    benchmark::RegisterBenchmark("TlsPingPong/Write1", PingPong, writeOne)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
