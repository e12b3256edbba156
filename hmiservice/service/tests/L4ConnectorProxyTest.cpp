/*
 * Checks that the proxy gathers small writes in a window and hands them to the connection
 * together, without changing the byte stream. A recording connection stands behind the proxy, so
 * the tests can compare both the sizes of the writes that reach it and the bytes themselves.
 * Waiting bytes go out when the next piece does not fit, on Flush, or when the proxy is destroyed.
 */
#include "L4ConnectorProxy.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <numeric>
#include <vector>

namespace Varnix::PF::Serializer {
namespace {

// A connection that records the size of every write it is given, and can be told to fail.
class RecordingConnection : public IBuffer {
public:
    std::int64_t Read(void*, std::int32_t length) override { return length; }
    std::int64_t Write(const void* source, std::int32_t length) override {
        // A failing write records nothing, so writes and received hold only what the connection
        // accepted.
        if (failWith < 0) {
            return failWith;
        }
        writes.push_back(length);
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        received.insert(received.end(), bytes, bytes + length);
        return length;
    }

    std::vector<std::int32_t> writes;
    std::vector<std::uint8_t> received;
    std::int64_t failWith = 0;
};

struct ProxyCase {
    const char* name;
    std::vector<std::int32_t> pieces;
    std::vector<std::int32_t> connectionWrites;  // after the final flush
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class ProxyCombining : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyCombining, GathersSmallWritesAndPassesLargeOnesThrough) {
    RecordingConnection connection;
    std::vector<std::uint8_t> sent;
    {
        L4ConnectorProxy proxy(connection);
        std::uint8_t next = 0;
        bool inline_ = false;
        for (const std::int32_t size : GetParam().pieces) {
            std::vector<std::uint8_t> piece(static_cast<std::size_t>(size));
            // The byte values run on from piece to piece and wrap at 256, so lost or reordered
            // bytes show up in the comparison with sent.
            std::iota(piece.begin(), piece.end(), next);
            next = static_cast<std::uint8_t>(next + size);
            // Inline writes into the window and calls of Write take turns; both keep one stream.
            inline_ = !inline_;
            ASSERT_EQ(inline_ ? proxy.Put(piece.data(), size) : proxy.Write(piece.data(), size), size);
            sent.insert(sent.end(), piece.begin(), piece.end());
        }
        EXPECT_GE(proxy.Flush(), 0);
        EXPECT_EQ(proxy.Flush(), 0);
    }
    EXPECT_EQ(connection.writes, GetParam().connectionWrites);
    EXPECT_EQ(connection.received, sent);
}

// Pieces are joined only while they fit in 1024 bytes: 1000 and 24 leave as one write of 1024, but
// 1000 and 100 would make 1100, so the 1000 go first. A piece of 1025 can never fit and is passed
// on whole, after the 8 waiting bytes, which keeps the order.
INSTANTIATE_TEST_SUITE_P(
    , ProxyCombining,
    ::testing::Values(ProxyCase{"ManySmallPiecesGoOutAsOne", std::vector<std::int32_t>(50, 4), {200}},
                      ProxyCase{"FullWindowWaitsForNextWrite", {1000, 100}, {1000, 100}},
                      ProxyCase{"ExactWindowIsBuffered", {1024}, {1024}},
                      ProxyCase{"LargePieceFlushesWindowThenGoesDirect", {8, 1025}, {8, 1025}},
                      ProxyCase{"LargePieceIntoEmptyWindow", {4096, 4}, {4096, 4}},
                      ProxyCase{"WindowFilledExactlyByTwo", {1000, 24, 1}, {1024, 1}}),
    [](const auto& info) { return info.param.name; });

TEST(L4ConnectorProxy, DestructorFlushesWaitingBytes) {
    RecordingConnection connection;
    {
        // The connection is declared outside this scope because the proxy still writes to it while
        // being destroyed.
        L4ConnectorProxy proxy(connection);
        const std::uint8_t bytes[3] = {1, 2, 3};
        proxy.Write(bytes, 3);
        EXPECT_TRUE(connection.writes.empty());
    }
    EXPECT_EQ(connection.writes, std::vector<std::int32_t>{3});
}

TEST(L4ConnectorProxy, ConnectionFailureIsReturnedAndTheWindowDropped) {
    RecordingConnection connection;
    L4ConnectorProxy proxy(connection);
    std::vector<std::uint8_t> bytes(1025, 0);
    ASSERT_EQ(proxy.Write(bytes.data(), 1000), 1000);
    connection.failWith = -7;
    // The 100 bytes do not fit beside the waiting 1000, so this call has to flush and meets the
    // failure. Both lots are then gone, even the 1000 already reported as written.
    EXPECT_EQ(proxy.Write(bytes.data(), 100), -7);
    connection.failWith = 0;
    EXPECT_EQ(proxy.Flush(), 0);
    EXPECT_TRUE(connection.writes.empty());
}

}  // namespace
}  // namespace Varnix::PF::Serializer
