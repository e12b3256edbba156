// The socket layer's waits, against the clock.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "Loopback.h"
#include "net/Socket.h"

namespace Varnix::Platform::Net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Testing::Fd;

// A listener whose accept queue is full drops new connection attempts, so the connect wait must end by
// itself.
TEST(SocketTimingTest, ConnectWaitEndsWhenListenerNeverAnswers) {
  Fd listener = Testing::Listen(0);
  const auto port = Testing::PortOf(listener.Get());
  std::vector<Fd> queued;
  for (int i = 0; i < 2; ++i) {
    queued.emplace_back(CreateTcpSocket());
    SetNonBlocking(queued.back().Get(), true);
    StartConnect(queued.back().Get(), "127.0.0.1", port);
  }
  Fd socket(CreateTcpSocket());
  ASSERT_TRUE(SetNonBlocking(socket.Get(), true));
  ASSERT_EQ(StartConnect(socket.Get(), "127.0.0.1", port), -1);
  ASSERT_EQ(errno, EINPROGRESS);

  const auto start = Clock::now();
  EXPECT_EQ(WaitWritable(socket.Get(), 300ms), WaitResult::TimedOut);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
}

TEST(SocketTimingTest, ReceiveTimeoutEndsBlockedRead) {
  Testing::Connection connection = Testing::Connect();
  ASSERT_TRUE(SetReceiveTimeout(connection.client.Get(), 200ms));
  const auto start = Clock::now();
  char byte;
  EXPECT_EQ(recv(connection.client.Get(), &byte, 1, 0), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 190ms);
  EXPECT_LT(waited, 3s);
}

}  // namespace
}  // namespace Varnix::Platform::Net
