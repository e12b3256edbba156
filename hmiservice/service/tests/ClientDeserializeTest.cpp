/*
 * Runs ClientDeserialize over encoded replies held in memory, with no socket behind them. Replies
 * lays whole replies end to end, and ScriptedStream hands out their bytes and can cut them off at
 * a chosen offset. The tests then check which reply comes back and whether the stream is reported
 * out of step. What comes back through the raw reply pointer is the test's to free.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/ResultCode.h"
#include "controller_sim/Messages.h"
#include "service/SessionBase.h"

namespace Varnix::PF::Service {
namespace {

namespace Sim = Varnix::ControllerSim;

// Serves the given bytes, and shows those before `failAt` to readers that copy them once; a read
// that would pass `failAt` fails with a receive time-out instead.
class ScriptedStream : public Serializer::IBuffer {
public:
    ScriptedStream(std::vector<std::uint8_t> bytes, std::size_t failAt) : m_bytes(std::move(bytes)), m_failAt(failAt) {}

    std::int64_t Read(void* destination, std::int32_t length) override {
        if (!Holds(length)) {
            return kRecvTimeout;
        }
        std::memcpy(destination, m_bytes.data() + m_position, static_cast<std::size_t>(length));
        m_position += static_cast<std::size_t>(length);
        return length;
    }
    std::int64_t Write(const void*, std::int32_t) override { return -1; }

    static constexpr std::int64_t kRecvTimeout = ZV_RESULT_CODE(ERR, SER, RecvTimeout, SER_L4Connector_CPP);

protected:
    // Leaves the position alone; Advance moves it without a check, so it must follow a Peek that
    // held the same length.
    const std::uint8_t* Peek(std::int32_t length) override {
        return Holds(length) ? m_bytes.data() + m_position : nullptr;
    }
    void Advance(std::int32_t length) override { m_position += static_cast<std::size_t>(length); }

private:
    // Both limits count from the start of the stream, so running out of bytes fails just like
    // reaching failAt. With failAt 4, a 4-byte read at position 0 passes and one more byte is
    // refused.
    bool Holds(std::int32_t length) const {
        return m_position + static_cast<std::size_t>(length) <= std::min(m_failAt, m_bytes.size());
    }

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_failAt;
    std::size_t m_position = 0;
};

std::vector<std::uint8_t> Replies(std::initializer_list<std::uint32_t> responseIds) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t id : responseIds) {
        Sim::Reply reply;
        reply.responseType = Sim::kSetAttributesReply;
        reply.responseId = id;
        // The text carries the id, so a test can tell which reply was kept.
        reply.texts = {"for " + std::to_string(id)};
        const auto encoded = Sim::EncodeReply(reply);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    return bytes;
}

TEST(ClientDeserialize, DropsRepliesToOtherRequestsAndKeepsTheMatchingOne) {
    ScriptedStream stream(Replies({0, 6, 7}), SIZE_MAX);
    ServerResponseData* reply = nullptr;
    bool outOfStep = false;
    const ESReturnInfo result = ClientDeserialize(reply, 11, stream, 7, &outOfStep);
    // Takes ownership before the assertions, since a failed ASSERT leaves the test at once.
    std::unique_ptr<ServerResponseData> owner(reply);
    ASSERT_GE(result.Msg, 0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->ResponseId, 7u);
    EXPECT_EQ(reply->ResponseResult, std::vector<std::string>{"for 7"});
    EXPECT_FALSE(outOfStep);
}

// A read that fails before a reply has begun leaves the stream in step; one that fails inside a reply
// (also inside a reply that was to be dropped) does not.
TEST(ClientDeserialize, TellsWhetherAFailedReadLeftTheStreamOutOfStep) {
    const auto bytes = Replies({3, 5});
    const std::size_t firstReply = Replies({3}).size();
    struct Case {
        std::size_t failAt;
        bool outOfStep;
    };
    // At 0 nothing was read, and at firstReply reply 3 was dropped whole before the cut, so both
    // stay in step. The other offsets stop inside reply 3 or reply 5.
    for (const Case& c : {Case{0, false}, Case{4, true}, Case{firstReply - 1, true}, Case{firstReply, false},
                          Case{firstReply + 9, true}}) {
        ScriptedStream stream(bytes, c.failAt);
        ServerResponseData* reply = nullptr;
        bool outOfStep = false;
        const ESReturnInfo result = ClientDeserialize(reply, 11, stream, 5, &outOfStep);
        delete reply;
        EXPECT_LT(result.Msg, 0) << c.failAt;
        EXPECT_EQ(outOfStep, c.outOfStep) << c.failAt;
    }
}

}  // namespace
}  // namespace Varnix::PF::Service
