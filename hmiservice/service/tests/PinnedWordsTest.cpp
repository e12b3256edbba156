// The session's result words that callers and log readers know by value: each one, reached through the
// real operation (against the simulated controller where it needs a link), is that exact word, line
// field included.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ios>

#include "SessionFixture.h"

namespace Varnix::PF::Service {
namespace {

using namespace Testing;

class PinnedWords : public SessionTest {};

TEST_F(PinnedWords, SessionWords) {
    auto older = StartController(10);
    auto stopped = StartController();
    ASSERT_NE(older, nullptr);
    ASSERT_NE(stopped, nullptr);
    const std::uint16_t closedPort = stopped->Port();
    stopped.reset();
    setenv("ZV_TLS_PIN_SHA256", older->Fingerprint().c_str(), 1);

    StateLog states;  // outlives the sessions, which report to it until they are destroyed
    SessionPtr connected = NewSession(older->Port());
    SessionPtr idle = NewSession(older->Port());
    SessionPtr tooNew = NewSession(older->Port(), 12);
    SessionPtr untrusting = NewSession(older->Port());
    SessionPtr unreachable = NewSession(closedPort);

    struct Case {
        const char* name;
        std::function<ResultCode()> run;
        std::uint64_t word;
    };
    // In order: the connected session's rows build on each other.
    const Case cases[] = {
        {"caller model version above the client's", [&] { return tooNew->Connect(10).Msg; }, 0x80100762007A00A8},
        {"no TLS context for a malformed pin",
         [&] {
             setenv("ZV_TLS_PIN_SHA256", "not a fingerprint", 1);
             const ResultCode word = untrusting->Connect(10).Msg;
             setenv("ZV_TLS_PIN_SHA256", older->Fingerprint().c_str(), 1);
             return word;
         },
         0x80100172007A00BF},
        {"nobody listening", [&] { return unreachable->Connect(10).Msg; }, 0x80100152007A00C6},
        {"controller of an older model version", [&] { return connected->Connect(10).Msg; }, 0x4010037200380037},
        {"connect while connected", [&] { return connected->Connect(10).Msg; }, 0x80100142007A00B1},
        {"monitor a connected session", [&] { return connected->MonitorL4State(states.Callback()).Msg; },
         0x00100002007A0360},
        {"monitor an unconnected session", [&] { return idle->MonitorL4State(states.Callback()).Msg; },
         0x80100112007A0364},
        {"send without a link", [&] { return idle->SendRequestData(ServerRequestData{}).Msg; }, 0x80100172007A0455},
        {"set the ports", [&] { return idle->SetPort(older->Port(), 60002).Msg; }, 0x00100002007A0096},
        {"disconnect", [&] { return idle->DisConnect().Msg; }, 0x00100002007A0138},
        {"destroy a session",
         [&] {
             SessionBase* session = idle.release();
             return SessionBaseService::DestroySessionBase(session).Msg;
         },
         0x00100002003D0036},
        {"destroy no session",
         [] {
             SessionBase* session = nullptr;
             return SessionBaseService::DestroySessionBase(session).Msg;
         },
         0x80100042003D0030},
    };
    for (const Case& c : cases) {
        const auto word = static_cast<std::uint64_t>(c.run());
        EXPECT_EQ(word, c.word) << c.name << ": 0x" << std::hex << std::uppercase << word;
    }
}

}  // namespace
}  // namespace Varnix::PF::Service
