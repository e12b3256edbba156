// The session part of a connection served by test peers that answer the rest themselves: the session requests
// are answered through the controller's model, as the simulated controller answers them.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "controller_sim/Controller.h"
#include "controller_sim/Messages.h"

namespace Varnix::ControllerSim {

struct PendingRequest {
    Request request;
    std::size_t size = 0;  // bytes of the request on the wire
};

// Reads requests from the session and answers the session requests through `model`; returns the first request
// that is no session request, unanswered. Nothing when the stream ends or carries something that is no request.
std::optional<PendingRequest> AnswerSessionRequests(SSL* ssl, Controller& model, ConnectionState& state);

// Writes all of `bytes` in one TLS write; false when the write fails or there is nothing to write.
bool SendBytes(SSL* ssl, const std::vector<std::uint8_t>& bytes);

}  // namespace Varnix::ControllerSim
