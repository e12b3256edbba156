// A hostile controller on loopback: it completes the session handshake as the simulated controller does,
// then answers a read of one value with its misbehaviour. Whatever it does, the read ends within its
// time-out and a small margin, in bounded memory, with the result code of what went wrong.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "SessionFixture.h"
#include "controller_sim/Controller.h"
#include "controller_sim/Messages.h"
#include "controller_sim/SessionRequests.h"
#include "controller_sim/TlsSource.h"
#include "testsupport/TlsPeer.h"

namespace Varnix::PF::Service {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSER = 1;
constexpr std::uint32_t kSEDE = 8;
constexpr std::uint32_t kRecvTimeout = 6;
constexpr std::uint32_t kSizeLimit = 20;
constexpr std::uint32_t kResponseError = 102;

// No misbehaviour lasts longer than this; by then every read must long have ended.
constexpr auto kPeerGivesUp = 20s;

// What the peer does with the read request it was sent: it writes to the client until a write fails
// (the client closed the link) or it gives up.
using Misbehaviour = std::function<void(SSL*, const Sim::Request&)>;

// Sends `next()` every `pause` until a write fails or the peer gives up.
void Repeat(SSL* ssl, std::chrono::milliseconds pause, const std::function<Bytes()>& next) {
    const auto end = std::chrono::steady_clock::now() + kPeerGivesUp;
    while (std::chrono::steady_clock::now() < end && Sim::SendBytes(ssl, next())) {
        std::this_thread::sleep_for(pause);
    }
}

class HostileController {
public:
    explicit HostileController(Misbehaviour misbehaviour)
        : m_peer([this, misbehaviour = std::move(misbehaviour)](SSL* ssl) {
              Sim::ConnectionState state;
              if (auto pending = Sim::AnswerSessionRequests(ssl, m_model, state)) {
                  misbehaviour(ssl, pending->request);
              }
          }) {}

    std::uint16_t Port() const { return m_peer.Port(); }
    const std::string& Fingerprint() const { return m_peer.Fingerprint(); }

private:
    Sim::Controller m_model{Sim::ControllerConfig{}};
    Varnix::Testing::TlsPeer m_peer;
};

// A value reply to `request`, and a reply of the same request whose result texts announce `count` and are
// cut right after the count.
Sim::Reply ValueReply(const Sim::Request& request) {
    Sim::Reply reply;
    reply.responseType = Sim::kGetAttributesReply;
    reply.responseId = request.requestId;
    reply.attribute = {0, request.objectName, "V", "uint32_t", {1, 0, 0, 0}};
    return reply;
}

Bytes HeadAnnouncingTexts(const Sim::Request& request, std::uint32_t count) {
    Sim::Reply reply = ValueReply(request);
    reply.texts = {"\x7f\x7e\x7d"};
    Bytes bytes = Sim::EncodeReply(reply);
    const Bytes marker{3, 0, 0, 0, 0x7f, 0x7e, 0x7d};
    const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()) - 4;
    bytes.erase(at, bytes.end());
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    }
    return bytes;
}

Bytes Text(std::size_t length) {
    Bytes bytes(4 + length, 'x');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return bytes;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_heap_size();
// What the sanitizer's allocator has mapped for the heap: its shadow memory would swamp the resident size.
std::int64_t MemoryInUse() { return static_cast<std::int64_t>(__sanitizer_get_heap_size()); }
#else
std::int64_t MemoryInUse() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}
#endif

struct HostileCase {
    const char* name;
    Misbehaviour misbehaviour;
    std::uint32_t subsystem;
    std::uint32_t code;
    bool linkCloses;
    const char* budgetMiB;  // the reply budget setting, or null for the default
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class ReplyBudget : public SessionTest {
protected:
    void TearDown() override {
        unsetenv("ZV_REPLY_BUDGET_MIB");
        SessionTest::TearDown();
    }
};

class HostilePeer : public ReplyBudget, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePeer, ReadEndsWithinItsTimeOutInBoundedMemory) {
    const HostileCase& c = GetParam();
    if (c.budgetMiB != nullptr) {
        setenv("ZV_REPLY_BUDGET_MIB", c.budgetMiB, 1);
    }
    HostileController peer(c.misbehaviour);
    setenv("ZV_TLS_PIN_SHA256", peer.Fingerprint().c_str(), 1);
    SessionPtr session = NewSession(peer.Port());
    session->GetHeartBeatSettings().enabled = 0;
    ASSERT_GE(session->Connect(10).Msg, 0);
    session->GetTimeOutData().requestTimeOut = 1;

    std::vector<AttributeData> values(1);
    values[0].Name = "V";
    const std::int64_t memoryBefore = MemoryInUse();
    const auto start = std::chrono::steady_clock::now();
    const ESReturnInfo result = session->GetAttributes("Obj", values, static_cast<eRequestDomain>(0));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_LT(elapsed, 1s + 1500ms);
    ASSERT_LT(result.Msg, 0);
    EXPECT_EQ(GetSubsystem(result.Msg), c.subsystem);
    EXPECT_EQ(ErrorCodeOf(result.Msg), c.code);
    EXPECT_EQ(HasText(result, "close socket!"), c.linkCloses);
    EXPECT_EQ(session->GetL4State() == Connected, !c.linkCloses);
    EXPECT_LT(MemoryInUse() - memoryBefore, std::int64_t{48} << 20);
    EXPECT_EQ(values.size(), 1u);
    EXPECT_TRUE(values[0].Value.empty());
}

INSTANTIATE_TEST_SUITE_P(
    , HostilePeer,
    ::testing::Values(
        // The reply of the read, one byte at a time, slower than the time-out allows.
        HostileCase{"DrippedReply",
                    [](SSL* ssl, const Sim::Request& request) {
                        const Bytes reply = Sim::EncodeReply(ValueReply(request));
                        std::size_t next = 0;
                        Repeat(ssl, 30ms, [&] { return next < reply.size() ? Bytes{reply[next++]} : Bytes{}; });
                    },
                    kSER, kRecvTimeout, true, nullptr},
        // A reply that never ends: a million result texts announced, an empty one every few milliseconds.
        HostileCase{"EndlessReply",
                    [](SSL* ssl, const Sim::Request& request) {
                        if (Sim::SendBytes(ssl, HeadAnnouncingTexts(request, 1'000'000))) {
                            Repeat(ssl, 5ms, [] { return Text(0); });
                        }
                    },
                    kSER, kRecvTimeout, true, nullptr},
        // Replies that answer another request, arriving faster than the time-out, forever.
        HostileCase{"StrayReplies",
                    [](SSL* ssl, const Sim::Request& request) {
                        Sim::Reply stray = ValueReply(request);
                        stray.responseId = request.requestId + 1000;
                        Repeat(ssl, 100ms, [&] { return Sim::EncodeReply(stray); });
                    },
                    kSER, kRecvTimeout, false, nullptr},
        // A count of texts that no budget holds, followed by a flood.
        HostileCase{"HugeCountWithAFlood",
                    [](SSL* ssl, const Sim::Request& request) {
                        if (Sim::SendBytes(ssl, HeadAnnouncingTexts(request, 0x7FFFFFFE))) {
                            Repeat(ssl, 0ms, [] { return Bytes(16384, 0); });
                        }
                    },
                    kSEDE, kSizeLimit, true, nullptr},
        // A count that fits the budget, then texts that together do not.
        HostileCase{"TextsBeyondTheBudget",
                    [](SSL* ssl, const Sim::Request& request) {
                        if (Sim::SendBytes(ssl, HeadAnnouncingTexts(request, 100'000))) {
                            Repeat(ssl, 0ms, [] { return Text(65536); });
                        }
                    },
                    kSEDE, kSizeLimit, true, "16"},
        // Value replies without end to a read of one value.
        HostileCase{"TooManyValueReplies",
                    [](SSL* ssl, const Sim::Request& request) {
                        Repeat(ssl, 0ms, [&] { return Sim::EncodeReply(ValueReply(request)); });
                    },
                    kSER, kResponseError, true, nullptr}),
    [](const auto& info) { return info.param.name; });

// A reply within a small budget is read as usual.
TEST_F(ReplyBudget, RepliesWithinItAreRead) {
    setenv("ZV_REPLY_BUDGET_MIB", "1", 1);
    HostileController peer([](SSL* ssl, const Sim::Request& request) {
        Sim::Reply value = ValueReply(request);
        value.attribute.value.assign(300 * 1024, 7);
        value.attribute.dataType = "vector<uint8_t>";
        Sim::Reply final;
        final.responseType = Sim::kGetAttributesReply;
        final.responseId = request.requestId;
        final.signalType = Sim::kSignalSecondStep;
        final.count = 1;
        Bytes bytes = Sim::EncodeReply(value);
        const Bytes last = Sim::EncodeReply(final);
        bytes.insert(bytes.end(), last.begin(), last.end());
        Sim::SendBytes(ssl, bytes);
        Sim::TlsSource source(ssl);
        std::uint8_t byte = 0;
        try {
            source.ReadExact(&byte, 1);  // until the client goes
        } catch (const Sim::WireError&) {
        }
    });
    setenv("ZV_TLS_PIN_SHA256", peer.Fingerprint().c_str(), 1);
    SessionPtr session = NewSession(peer.Port());
    session->GetHeartBeatSettings().enabled = 0;
    ASSERT_GE(session->Connect(10).Msg, 0);
    std::vector<AttributeData> values(1);
    values[0].Name = "V";
    const ESReturnInfo result = session->GetAttributes("Obj", values, static_cast<eRequestDomain>(0));
    ASSERT_GE(result.Msg, 0) << result.Msg;
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].Value.size(), 300u * 1024);
}

}  // namespace
}  // namespace Varnix::PF::Service
