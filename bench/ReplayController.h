// A controller for round-trip benchmarks whose own cost stays out of the timed path: it answers the
// session handshake and the first request after it through the simulated controller's model, keeps the
// bytes of that request's answer, and answers every later request (all of the size of that first one)
// with those bytes as they stand, only the response ids set to the new request's id. Per round trip it
// does what a plain TLS ping-pong peer does: one read of the request's bytes, one write of the answer's. Its
// socket sends at once (TCP_NODELAY), as the session's does.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/Controller.h"
#include "testsupport/TlsPeer.h"

namespace Varnix::Bench {

class ReplayController {
public:
    explicit ReplayController(ControllerSim::ControllerConfig config);

    std::uint16_t Port() const { return mPeer.Port(); }
    const std::string& Fingerprint() const { return mPeer.Fingerprint(); }
    ControllerSim::Controller& Model() { return mModel; }

    struct Sizes {
        std::size_t request = 0;
        std::size_t answer = 0;
    };
    // The bytes of the replayed request and of its answer, known once the first request after the handshake
    // has been answered; waits for them up to `timeout`, none when they are not known by then.
    std::optional<Sizes> WaitForSizes(std::chrono::milliseconds timeout);

private:
    // Answers through the model until the first request that is no session request has been answered.
    bool ServeThroughModel(SSL* ssl);
    void Replay(SSL* ssl);

    ControllerSim::Controller mModel;
    std::mutex mMutex;
    std::condition_variable mSized;
    std::optional<Sizes> mSizes;
    std::vector<std::uint8_t> mAnswer;
    std::vector<std::size_t> mIdOffsets;  // where the response ids sit in the answer
    Testing::TlsPeer mPeer;               // last: its thread starts serving once the rest is in place
};

}  // namespace Varnix::Bench
