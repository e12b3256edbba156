/*
 * Answers session requests on an established TLS connection until another kind of request arrives,
 * and hands that one back unanswered with its size on the wire; a stream or write that fails gives
 * nothing.
 */
#include "controller_sim/SessionRequests.h"

#include <openssl/ssl.h>

#include "controller_sim/TlsSource.h"
#include "controller_sim/Wire.h"

namespace Varnix::ControllerSim {

std::optional<PendingRequest> AnswerSessionRequests(SSL* ssl, Controller& model, ConnectionState& state) {
    TlsSource source(ssl);
    try {
        for (;;) {
            WireReader reader(source, state.version);
            Request request = ReadRequest(reader);
            if (request.requestType != kSessionRequest) {
                return PendingRequest{std::move(request), reader.Consumed().size()};
            }
            for (const Reply& reply : model.Answer(request, state, nullptr)) {
                if (!SendBytes(ssl, EncodeReply(reply))) {
                    return std::nullopt;
                }
            }
        }
    } catch (const WireError&) {
        return std::nullopt;
    }
}

// Empty input counts as a failure here, so a reply that encodes to nothing ends the session.
bool SendBytes(SSL* ssl, const std::vector<std::uint8_t>& bytes) {
    return !bytes.empty() &&
           SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

}  // namespace Varnix::ControllerSim
