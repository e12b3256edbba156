// How a test makes the simulated controller answer a request differently from a sound controller.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Varnix::ControllerSim {

struct ScriptedAnswer {
    // Which requests it applies to: their class, and their signal type when given.
    std::uint32_t requestType = 0;
    std::optional<std::uint32_t> signalType;
    // How many matching requests it applies to, the next ones first; 0 means every later one.
    int times = 1;
    // How many matching requests to let through unchanged before it applies.
    int skip = 0;

    // Wait this long before answering (a stop or a closed connection ends the wait).
    std::chrono::milliseconds delay{0};
    // Close the connection instead of answering.
    bool close = false;
    // Take the request and answer nothing.
    bool silent = false;
    // Answer only once Server::ReleaseHeld lets it, and the delay after that (a stop or a closed connection ends
    // the wait).
    bool held = false;

    // The result code and texts of the answer (of the final reply of an attribute read).
    std::optional<std::int64_t> result;
    std::optional<std::vector<std::string>> texts;
    // Answer with one reply of this class instead (an unknown class, or one that does not belong to the
    // request). Also gives a heartbeat an answer.
    std::optional<std::uint32_t> replyClass;
    // First send a copy of the first reply carrying this response id, as a late or stray reply would.
    std::optional<std::uint32_t> strayResponseId;
    // The count that the final reply of an attribute read states.
    std::optional<std::uint32_t> count;
    // The topic and type texts of a subscribe reply.
    std::optional<std::string> topicId;
    std::optional<std::vector<std::string>> types;
};

}  // namespace Varnix::ControllerSim
