// The socket layer's waits, against the clock.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>

#include "Loopback.h"
#include "testsupport/Listeners.h"
#include "net/Socket.h"

namespace Varnix::Platform::Net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Testing::Fd;

// The connect wait ends by itself when the listener never answers.
TEST(SocketTimingTest, ConnectWaitEndsWhenListenerNeverAnswers) {
    Varnix::Testing::FullListener listener;
    ASSERT_NE(listener.Port(), 0);
    Fd socket(CreateTcpSocket());
    ASSERT_TRUE(SetNonBlocking(socket.Get(), true));
    // The connect has to be still under way here, because a finished one would make the socket
    // writable and leave nothing to time.
    ASSERT_EQ(StartConnect(socket.Get(), "127.0.0.1", listener.Port()), -1);
    ASSERT_EQ(errno, EINPROGRESS);

    const auto start = Clock::now();
    EXPECT_EQ(WaitWritable(socket.Get(), 300ms), WaitResult::TimedOut);
    const auto waited = Clock::now() - start;
    // The wait must not end early. The upper bound is loose so that a busy machine does not fail
    // the test.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
}

TEST(SocketTimingTest, ReceiveTimeoutEndsBlockedRead) {
    Testing::Connection connection = Testing::Connect();
    ASSERT_TRUE(SetReceiveTimeout(connection.client.Get(), 200ms));
    const auto start = Clock::now();
    char byte;
    // The server end stays open and silent until the test ends, so only the timeout can end this
    // read.
    EXPECT_EQ(recv(connection.client.Get(), &byte, 1, 0), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    const auto waited = Clock::now() - start;
    // The lower bound leaves 10 ms of slack below the 200 ms that were set.
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 3s);
}

}  // namespace
}  // namespace Varnix::Platform::Net
