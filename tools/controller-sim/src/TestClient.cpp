/*
 * A small blocking client that speaks the controller's protocol over TLS. Connect gives a client
 * whose handshake is done; Handshake then agrees on a version, and Login takes that version as an
 * argument, because the client does not remember it. Both build on Send and Read, one request and
 * one reply at a time. A caller can also send raw bytes and read unparsed ones.
 */
#include "controller_sim/TestClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include "controller_sim/Controller.h"
#include "controller_sim/TlsSource.h"
#include "net/Socket.h"
#include "net/SocketBio.h"
#include "net/TlsTrust.h"

namespace Varnix::ControllerSim {
namespace Net = Platform::Net;

std::unique_ptr<TestClient> TestClient::Connect(const std::string& address, std::uint16_t port, SSL_CTX* context,
                                                std::string& error, Options options) {
    std::unique_ptr<TestClient> client(new TestClient());
    if (context == nullptr) {
        // Kept apart so that the destructor frees only a context made here; one passed in stays
        // the caller's.
        context = client->mOwnContext = SSL_CTX_new(TLS_client_method());
    }
    client->mSocket = Net::CreateTcpSocket();
    // Set before connecting, because TCP settles its window scaling while the connection is made.
    if (client->mSocket >= 0 && options.receiveBuffer > 0) {
        setsockopt(client->mSocket, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    }
    if (client->mSocket < 0 || Net::StartConnect(client->mSocket, address, port) != 0 ||
        !Net::SetReceiveTimeout(client->mSocket, options.readTimeout)) {
        error = "TCP connect failed";
        return nullptr;
    }
    client->mSsl = context != nullptr ? SSL_new(context) : nullptr;
    if (client->mSsl == nullptr || !Net::AttachSocket(client->mSsl, client->mSocket) ||
        !Net::SetExpectedPeer(client->mSsl, address, error)) {
        // The client's destructor releases the socket and whatever else exists at each early
        // return.
        error = "TLS session not made " + error;
        return nullptr;
    }
    ERR_clear_error();
    if (SSL_connect(client->mSsl) != 1) {
        char text[256] = "";
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        error = "TLS handshake refused: " + Net::VerificationFailure(client->mSsl) + " (" + text + ")";
        return nullptr;
    }
    return client;
}

TestClient::~TestClient() {
    SSL_free(mSsl);
    SSL_CTX_free(mOwnContext);
    Net::CloseSocket(mSocket);
}

bool TestClient::Send(const Request& request, std::uint32_t version) {
    return SendBytes(EncodeRequest(request, version));
}

bool TestClient::SendBytes(const std::vector<std::uint8_t>& bytes) {
    // Nothing to send counts as success.
    return bytes.empty() ||
           SSL_write(mSsl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

std::optional<Reply> TestClient::Read() {
    TlsSource source(mSsl);
    // Replies are read at the handshake version, whatever version was agreed for requests.
    WireReader reader(source, kHandshakeVersion);
    try {
        return ReadReply(reader);
    } catch (const WireError&) {
        return std::nullopt;
    }
}

int TestClient::ReadSome(std::uint8_t* buffer, int size) { return SSL_read(mSsl, buffer, size); }

// Gives the agreed version, or 0 when a step fails or is refused with a negative result.
std::uint32_t TestClient::Handshake(std::uint32_t clientVersion) {
    Request request;
    request.requestType = kSessionRequest;
    request.signalType = kSignalFirstStep;
    request.requestId = NextId();
    request.requestDomain = 1;
    request.session.emplace();
    request.session->modelVersion = clientVersion;
    std::optional<Reply> first;
    if (!Send(request, kHandshakeVersion) || !(first = Read()) || first->result < 0) {
        return 0;
    }
    // The lower of the two is taken: a client at 5 that hears 3 goes on with 3, and the second
    // step is already encoded in that version.
    std::uint32_t agreed = std::min(clientVersion, first->modelVersion);
    request.signalType = kSignalSecondStep;
    request.requestId = NextId();
    request.session->modelVersion = agreed;
    std::optional<Reply> second;
    if (!Send(request, agreed) || !(second = Read()) || second->result < 0) {
        return 0;
    }
    return agreed;
}

// Gives the last reply read, which may be a refusal, so the caller must check its result as well
// as its presence.
std::optional<Reply> TestClient::Login(const std::string& user, const std::string& password, std::uint32_t version) {
    Request request;
    request.requestType = kAccessRequest;
    request.requestId = NextId();
    request.userName = user;
    std::optional<Reply> challenge;
    if (!Send(request, version) || !(challenge = Read()) || challenge->result < 0) {
        // Either empty, when sending or reading failed, or the refusal itself.
        return challenge;
    }
    request.signalType = kSignalSecondStep;
    request.requestId = NextId();
    // The password is not put in the request, only the answer worked out from it and the
    // challenge.
    request.response = AccessAnswer(password, challenge->challenge);
    return Send(request, version) ? Read() : std::nullopt;
}

}  // namespace Varnix::ControllerSim
