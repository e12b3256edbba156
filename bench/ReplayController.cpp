#include "ReplayController.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "controller_sim/Listeners.h"
#include "controller_sim/Messages.h"
#include "controller_sim/TlsSource.h"
#include "net/TlsTrust.h"

namespace Varnix::Bench {
namespace {

namespace Sim = Varnix::ControllerSim;

// Where a request's id sits: behind its class, signal type and count.
constexpr std::size_t kRequestIdOffset = 12;

bool Send(SSL* ssl, const std::vector<std::uint8_t>& bytes) {
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

bool ReadAll(SSL* ssl, std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const int n = SSL_read(ssl, data + done, static_cast<int>(size - done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ReplayController::ReplayController(Sim::ControllerConfig config) : mModel(std::move(config)) {
    mKey = Sim::MakeKey();
    mCertificate = Sim::MakeCertificate(mKey.get(), {"bench", {"IP:127.0.0.1"}});
    mFingerprint = Varnix::Platform::Net::CertificateSha256(mCertificate.get());
    mContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(mContext, mCertificate.get());
    SSL_CTX_use_PrivateKey(mContext, mKey.get());
    mListener = Sim::ListenOnLoopback(1, mPort);
    mThread = std::thread([this] { Serve(); });
}

ReplayController::~ReplayController() {
    shutdown(mListener, SHUT_RDWR);
    mThread.join();
    close(mListener);
    SSL_CTX_free(mContext);
}

void ReplayController::Serve() {
    const int connection = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return;
    }
    SSL* ssl = SSL_new(mContext);
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1 && ServeThroughModel(ssl)) {
        Replay(ssl);
    }
    SSL_free(ssl);
    close(connection);
}

bool ReplayController::ServeThroughModel(SSL* ssl) {
    Sim::TlsSource source(ssl);
    Sim::ConnectionState state;
    try {
        for (;;) {
            Sim::WireReader reader(source, state.version);
            const Sim::Request request = Sim::ReadRequest(reader);
            std::vector<std::uint8_t> answer;
            std::vector<std::size_t> idOffsets;
            for (Sim::Reply reply : mModel.Answer(request, state, nullptr)) {
                // The id's bytes are those that differ between two encodings with different ids.
                reply.responseId = 0x01010101;
                const std::vector<std::uint8_t> one = Sim::EncodeReply(reply);
                reply.responseId = 0x02020202;
                const std::vector<std::uint8_t> two = Sim::EncodeReply(reply);
                for (std::size_t i = 0; i < one.size(); ++i) {
                    if (one[i] != two[i]) {
                        idOffsets.push_back(answer.size() + i);
                        i += 3;
                    }
                }
                answer.insert(answer.end(), one.begin(), one.end());
            }
            for (std::size_t offset : idOffsets) {
                std::memcpy(answer.data() + offset, &request.requestId, sizeof request.requestId);
            }
            if (!Send(ssl, answer)) {
                return false;
            }
            if (request.requestType != Sim::kSessionRequest) {
                mAnswer = std::move(answer);
                mIdOffsets = std::move(idOffsets);
                mAnswerBytes.store(mAnswer.size());
                mRequestBytes.store(reader.Consumed().size());
                return true;
            }
        }
    } catch (const Sim::WireError&) {
        return false;
    }
}

void ReplayController::Replay(SSL* ssl) {
    std::vector<std::uint8_t> request(mRequestBytes.load());
    while (ReadAll(ssl, request.data(), request.size())) {
        for (std::size_t offset : mIdOffsets) {
            std::memcpy(mAnswer.data() + offset, request.data() + kRequestIdOffset, 4);
        }
        if (!Send(ssl, mAnswer)) {
            return;
        }
    }
}

}  // namespace Varnix::Bench
