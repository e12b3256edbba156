/*
 * Runs the client connector over real TLS connections to a peer inside the test process, and
 * checks reading, writing, disconnecting and the pacing of writes. Each peer is given a function
 * that plays the other end of the connection; promises hold it at a chosen point or carry back
 * what it received, which fixes the order of events between the two sides. Failures are compared
 * by their code within the result word, so that a time-out, a closed connection and a refused
 * length stay distinct for callers.
 */
#include "ClientL4Connector.h"

#include <gtest/gtest.h>

#include <ostream>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "testsupport/TlsPeer.h"
#include "common/ResultCode.h"

namespace Varnix::PF::Service {
namespace {

using namespace std::chrono_literals;
using Varnix::Testing::ReadExactly;
using Varnix::Testing::TlsPeer;

constexpr std::uint32_t kFalseSend = 3;
constexpr std::uint32_t kFalseRecv = 5;
constexpr std::uint32_t kRecvTimeout = 6;
constexpr std::uint32_t kSocketClosed = 7;

std::uint32_t SerCode(std::int64_t result) {
    // These are EXPECT checks because ASSERT cannot be used in a function that returns a value;
    // after a failure the code is still returned and the test goes on.
    EXPECT_LT(result, 0);
    EXPECT_EQ(GetSubsystem(result), 1u);
    return GetSubsystemCode(result);
}

// A connector with TLS up to `peer`, which it trusts by the pinned fingerprint.
std::unique_ptr<ClientL4Connector> ConnectTo(const TlsPeer& peer) {
    // The variable is process-wide, so it is set only around the creation and does not reach
    // connectors made later. The connector must therefore have taken in the pin before TCPConnect
    // is called.
    setenv("ZV_TLS_PIN_SHA256", peer.Fingerprint().c_str(), 1);
    std::unique_ptr<ClientL4Connector> connector(ClientL4Connector::CreateClientL4Connector());
    unsetenv("ZV_TLS_PIN_SHA256");
    EXPECT_NE(connector, nullptr);
    if (connector && connector->TCPConnect("127.0.0.1", peer.Port(), 3, 10) < 0) {
        ADD_FAILURE() << "TLS connection to the test peer failed";
        connector.reset();
    }
    return connector;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The values repeat every 256 bytes, so a lost or shifted byte shows up in a comparison, which
    // a constant fill would hide.
    std::iota(bytes.begin(), bytes.end(), '\0');
    return bytes;
}

TEST(L4Connector, WithoutConnectionReadAndWriteReportSocketClosed) {
    std::unique_ptr<ClientL4Connector> connector(ClientL4Connector::CreateClientL4Connector());
    ASSERT_NE(connector, nullptr);
    char byte = 0;
    EXPECT_EQ(SerCode(connector->Read(&byte, 1)), kSocketClosed);
    EXPECT_EQ(SerCode(connector->Write(&byte, 1)), kSocketClosed);
    EXPECT_EQ(connector->GetSocketField(), -1);
    EXPECT_TRUE(connector->IsClient());
}

TEST(L4Connector, ReadAssemblesOneByteRecordsAndRefusesIllegalLengths) {
    const std::string sent = Pattern(3000);
    TlsPeer peer([&](SSL* ssl) {
        for (char byte : sent) {
            // Each SSL_write makes its own TLS record, and SSL_read returns data from one record
            // at most, so the single Read below has to gather 3000 of them.
            SSL_write(ssl, &byte, 1);
        }
        // Keeps the connection open until the client has read everything; the one-byte Write at
        // the end of the test releases it.
        ReadExactly(ssl, 1);
    });
    auto connector = ConnectTo(peer);
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(connector->GetSockRecvTimeOut(), 0u);

    // The sink holds one byte, so the oversized length must be refused before anything is stored.
    // A refusal also consumes no input: the full read afterwards still starts at the first byte.
    for (const std::int32_t length : {0, -1, L4Connector::kMaxRecvLength + 1}) {
        std::string sink(1, '\0');
        EXPECT_EQ(SerCode(connector->Read(sink.data(), length)), kFalseRecv) << length;
    }
    std::string received(sent.size(), '\0');
    ASSERT_EQ(connector->Read(received.data(), static_cast<std::int32_t>(received.size())),
              static_cast<std::int64_t>(sent.size()));
    EXPECT_EQ(received, sent);
    EXPECT_EQ(connector->Write("x", 1), 1);
}

TEST(L4Connector, PeerClosingAndReceiveTimeOutAreToldApart) {
    std::promise<void> timedOut;
    TlsPeer peer([&](SSL* ssl) {
        // The peer stays silent until the first Read has returned, so that Read can only end by
        // its time-out. The connection survives this, and the second Read sees the shutdown.
        timedOut.get_future().wait();
        SSL_shutdown(ssl);
    });
    auto connector = ConnectTo(peer);
    ASSERT_NE(connector, nullptr);
    ASSERT_TRUE(connector->SetSockRecvTimeOut(1));
    EXPECT_EQ(connector->GetSockRecvTimeOut(), 1u);
    char byte = 0;
    EXPECT_EQ(SerCode(connector->Read(&byte, 1)), kRecvTimeout);
    timedOut.set_value();
    EXPECT_EQ(SerCode(connector->Read(&byte, 1)), kSocketClosed);
}

TEST(L4Connector, DisConnectWakesABlockedReadAndRefusesFurtherUse) {
    std::promise<void> done;
    TlsPeer peer([&](SSL*) { done.get_future().wait(); });
    auto connector = ConnectTo(peer);
    ASSERT_NE(connector, nullptr);
    auto reader = std::async(std::launch::async, [&] {
        char byte = 0;
        return connector->Read(&byte, 1);
    });
    // Still waiting after 200 ms means the read is blocked, so the DisConnect that follows really
    // has to wake it from another thread.
    EXPECT_EQ(reader.wait_for(200ms), std::future_status::timeout);
    connector->DisConnect();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(SerCode(reader.get()), kSocketClosed);
    EXPECT_EQ(SerCode(connector->Write("x", 1)), kSocketClosed);
    // A second DisConnect has to be harmless.
    connector->DisConnect();
    done.set_value();
}

TEST(L4Connector, WriteToAVanishedPeerFailsWithoutSignal) {
    TlsPeer peer([](SSL*) {});
    auto connector = ConnectTo(peer);
    ASSERT_NE(connector, nullptr);
    // Writes go out only once the peer's close has arrived: before, the socket would take them all.
    connector->BeginExchange(10s);
    char byte = 0;
    ASSERT_EQ(SerCode(connector->Read(&byte, 1)), kSocketClosed);
    const std::string chunk(4096, 'x');
    std::int64_t result = 0;
    // The first writes after the peer's close may still succeed, as the socket accepts them until
    // the peer's reset arrives; hence up to 200 tries. A SIGPIPE would end the whole test process
    // instead of giving a result.
    for (int i = 0; i < 200 && result >= 0; ++i) {
        result = connector->Write(chunk.data(), static_cast<std::int32_t>(chunk.size()));
    }
    EXPECT_EQ(SerCode(result), kFalseSend);
}

// Pacing: (packet length, Mbps, bytes written, least time the write must take).
struct PacingCase {
    const char* name;
    std::uint16_t packetLength;
    std::uint16_t mbps;
    std::int32_t size;
    std::chrono::microseconds atLeast;
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class L4ConnectorPacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(L4ConnectorPacing, WritesArriveWholeAtTheConfiguredRate) {
    const PacingCase& c = GetParam();
    const std::string sent = Pattern(static_cast<std::size_t>(c.size));
    std::promise<std::string> received;
    TlsPeer peer([&](SSL* ssl) { received.set_value(ReadExactly(ssl, sent.size())); });
    auto connector = ConnectTo(peer);
    ASSERT_NE(connector, nullptr);
    connector->SetFlowRate(c.packetLength, c.mbps);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(connector->Write(sent.data(), c.size), c.size);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Only a lower bound is checked, since a busy machine can make any write slower. For
    // SmallPackets the first 100 bytes go at once and the other 900 wait at 1 byte per
    // microsecond, giving 900. The unpaced cases have a bound of zero and test only that the data
    // arrives whole.
    EXPECT_GE(elapsed, c.atLeast);
    EXPECT_EQ(received.get_future().get(), sent);
}

// At 50 Mbps the bucket refills 6 bytes per microsecond: the first 1024 bytes go out at once, the other
// 9216 wait about 1.5 ms. Below 8 Mbps the rate is that of 8 Mbps, 1 byte per microsecond. A rate or a
// packet length of 0 leaves the writes unpaced.
INSTANTIATE_TEST_SUITE_P(, L4ConnectorPacing,
                         ::testing::Values(PacingCase{"FiftyMbps", 1024, 50, 10240, std::chrono::microseconds(1536)},
                                           PacingCase{"BelowEightMbpsActsAsEight", 1024, 3, 10240,
                                                      std::chrono::microseconds(9216)},
                                           PacingCase{"SmallPackets", 100, 8, 1000, std::chrono::microseconds(900)},
                                           PacingCase{"ZeroRateLeavesUnpaced", 1024, 0, 10240, {}},
                                           PacingCase{"ZeroPacketLeavesUnpaced", 0, 50, 10240, {}}),
                         [](const auto& info) { return info.param.name; });

TEST(L4Connector, WriteOfNothingSendsNothing) {
    std::promise<std::string> received;
    TlsPeer peer([&](SSL* ssl) { received.set_value(ReadExactly(ssl, 1)); });
    auto connector = ConnectTo(peer);
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(connector->Write("", 0), 0);
    // The peer reads a single byte; getting z shows that the empty write put nothing ahead of it.
    EXPECT_EQ(connector->Write("z", 1), 1);
    EXPECT_EQ(received.get_future().get(), "z");
}

}  // namespace
}  // namespace Varnix::PF::Service
