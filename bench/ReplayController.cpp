/*
 * Serves a TLS connection in two phases, both run from the callback handed to the peer. The first
 * phase lets the model answer, then stores the encoded answer, the offsets of its response ids and
 * both message sizes. The second runs only if the first succeeded, and loops on those stored
 * values without the model. The sizes are also handed, under a mutex, to a caller waiting for
 * them.
 */
#include "ReplayController.h"

#include <openssl/ssl.h>

#include <cstring>
#include <optional>

#include "net/Socket.h"

#include "controller_sim/Messages.h"
#include "controller_sim/SessionRequests.h"

namespace Varnix::Bench {
namespace {

namespace Sim = Varnix::ControllerSim;

// Where a request's id sits: behind its class, signal type and count.
constexpr std::size_t kRequestIdOffset = 12;

// SSL_read may return fewer bytes than asked for, so this loops until `size` bytes are in; a close
// or error part way gives false.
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

ReplayController::ReplayController(Sim::ControllerConfig config)
    : mModel(std::move(config)), mPeer([this](SSL* ssl) {
          Platform::Net::SetNoDelay(SSL_get_fd(ssl));
          if (ServeThroughModel(ssl)) {
              Replay(ssl);
          }
      }) {}

bool ReplayController::ServeThroughModel(SSL* ssl) {
    Sim::ConnectionState state;
    const std::optional<Sim::PendingRequest> pending = Sim::AnswerSessionRequests(ssl, mModel, state);
    if (!pending) {
        return false;
    }
    std::vector<std::uint8_t> answer;
    std::vector<std::size_t> idOffsets;
    for (Sim::Reply reply : mModel.Answer(pending->request, state, nullptr)) {
        // The id's bytes are those that differ between two encodings with different ids.
        reply.responseId = 0x01010101;
        const std::vector<std::uint8_t> one = Sim::EncodeReply(reply);
        reply.responseId = 0x02020202;
        const std::vector<std::uint8_t> two = Sim::EncodeReply(reply);
        for (std::size_t i = 0; i < one.size(); ++i) {
            if (one[i] != two[i]) {
                idOffsets.push_back(answer.size() + i);
                // With the loop's own increment this steps over all four id bytes, so each id
                // gives one offset. An id at byte 12 of a second reply that follows 40 bytes is
                // stored as 52.
                i += 3;
            }
        }
        answer.insert(answer.end(), one.begin(), one.end());
    }
    // The answer still holds the probe id 0x01010101 here; the first request needs its own.
    for (std::size_t offset : idOffsets) {
        std::memcpy(answer.data() + offset, &pending->request.requestId, sizeof pending->request.requestId);
    }
    if (!Sim::SendBytes(ssl, answer)) {
        return false;
    }
    mAnswer = std::move(answer);
    mIdOffsets = std::move(idOffsets);
    {
        std::lock_guard lock(mMutex);
        mSizes = Sizes{pending->size, mAnswer.size()};
    }
    mSized.notify_all();
    return true;
}

std::optional<ReplayController::Sizes> ReplayController::WaitForSizes(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mMutex);
    // The predicate covers sizes set before the call and spurious wakeups.
    mSized.wait_for(lock, timeout, [this] { return mSizes.has_value(); });
    return mSizes;
}

void ReplayController::Replay(SSL* ssl) {
    std::vector<std::uint8_t> request(mSizes->request);
    // Requests carry no framing here: one of another size would shift every later read.
    while (ReadAll(ssl, request.data(), request.size())) {
        for (std::size_t offset : mIdOffsets) {
            std::memcpy(mAnswer.data() + offset, request.data() + kRequestIdOffset, 4);
        }
        if (!Sim::SendBytes(ssl, mAnswer)) {
            return;
        }
    }
}

}  // namespace Varnix::Bench
