/*
 * Runs the socket functions against real kernel sockets and reads the resulting flags and options
 * back through fcntl and getsockopt, so that a setting is checked where it takes effect. The
 * connect tests follow the sequence of non-blocking mode, StartConnect, WaitWritable and
 * GetPendingError. The later tests arm TestHook to force failures and check the errno, how many
 * calls fail and which socket is hit. TearDown clears the hook, since a failure left armed would
 * hit the next test.
 */
#include "net/Socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/time.h>

#include <cerrno>
#include <future>
#include <string>
#include <vector>

#include "Loopback.h"
#include "net/TestHook.h"

namespace Varnix::Platform::Net {
namespace {

using namespace std::chrono_literals;
using TestHook::Operation;
using Testing::Fd;

int IntOption(int socket, int level, int name) {
    // Stays -1 if getsockopt fails, which none of the values expected by the tests equals.
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(socket, level, name, &value, &length);
    return value;
}

class SocketTest : public ::testing::Test {
protected:
    void TearDown() override { TestHook::Clear(); }
};

// The whole non-blocking connect the connector runs, step by step, against a listener.
TEST_F(SocketTest, NonBlockingConnectReachesListener) {
    Fd listener = Testing::Listen();
    Fd socket(CreateTcpSocket());
    ASSERT_GE(socket.Get(), 0);
    EXPECT_NE(fcntl(socket.Get(), F_GETFD) & FD_CLOEXEC, 0);

    ASSERT_TRUE(SetNonBlocking(socket.Get(), true));
    EXPECT_NE(fcntl(socket.Get(), F_GETFL) & O_NONBLOCK, 0);
    int started = StartConnect(socket.Get(), "127.0.0.1", Testing::PortOf(listener.Get()));
    // A loopback connect may finish at once with 0; otherwise EINPROGRESS means it goes on in the
    // background and has to be waited for.
    if (started != 0) {
        ASSERT_EQ(errno, EINPROGRESS);
        ASSERT_EQ(WaitWritable(socket.Get(), 5s), WaitResult::Writable);
    }
    // Becoming writable only says that the connect has ended, not how. The outcome is the socket's
    // pending error, and starting from -1 proves that the 0 was really written.
    int pending = -1;
    ASSERT_TRUE(GetPendingError(socket.Get(), pending));
    EXPECT_EQ(pending, 0);
    ASSERT_TRUE(SetNonBlocking(socket.Get(), false));
    EXPECT_EQ(fcntl(socket.Get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(SocketTest, ConnectToClosedPortReportsRefusal) {
    Fd socket(CreateTcpSocket());
    ASSERT_TRUE(SetNonBlocking(socket.Get(), true));
    if (StartConnect(socket.Get(), "127.0.0.1", Testing::ClosedPort()) != 0) {
        ASSERT_EQ(errno, EINPROGRESS);
        // A refused connect also makes the socket writable, so the wait succeeds here and the
        // refusal only appears in the pending error.
        ASSERT_EQ(WaitWritable(socket.Get(), 5s), WaitResult::Writable);
    }
    int pending = 0;
    ASSERT_TRUE(GetPendingError(socket.Get(), pending));
    EXPECT_EQ(pending, ECONNREFUSED);
}

TEST_F(SocketTest, OnlyDottedAddressesAreDialled) {
    // Short forms such as "127.1", host names, a trailing blank and a part above 255 must all be
    // turned down with EINVAL. Clearing errno first shows that the value comes from this call.
    for (const char* address : {"localhost", "127.1", "1.2.3", "", "127.0.0.1 ", "256.0.0.1"}) {
        Fd socket(CreateTcpSocket());
        errno = 0;
        EXPECT_EQ(StartConnect(socket.Get(), address, 1), -1) << address;
        EXPECT_EQ(errno, EINVAL) << address;
    }
}

TEST_F(SocketTest, ReceiveTimeoutIsSetAsTimeval) {
    struct Case {
        std::chrono::milliseconds timeout;
        long seconds;
        long microseconds;
    };
    // 1500 ms splits into 1 s and 500000 µs. A zero timeval tells the kernel to wait without
    // limit.
    for (const Case& c : {Case{15000ms, 15, 0}, Case{1500ms, 1, 500000}, Case{0ms, 0, 0}}) {
        Fd socket(CreateTcpSocket());
        ASSERT_TRUE(SetReceiveTimeout(socket.Get(), c.timeout));
        timeval value{};
        socklen_t length = sizeof value;
        getsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &value, &length);
        EXPECT_EQ(value.tv_sec, c.seconds) << c.timeout.count();
        EXPECT_EQ(value.tv_usec, c.microseconds) << c.timeout.count();
    }
}

TEST_F(SocketTest, NoDelaySendsSmallSegmentsAtOnce) {
    Fd socket(CreateTcpSocket());
    EXPECT_EQ(IntOption(socket.Get(), IPPROTO_TCP, TCP_NODELAY), 0);
    ASSERT_TRUE(SetNoDelay(socket.Get()));
    // With TCP_NODELAY on, the kernel no longer holds back a small segment while earlier data is
    // unacknowledged.
    EXPECT_EQ(IntOption(socket.Get(), IPPROTO_TCP, TCP_NODELAY), 1);
}

TEST_F(SocketTest, KeepAliveTimingInWholeSeconds) {
    struct Case {
        std::chrono::milliseconds idle, interval;
        int idleSeconds, intervalSeconds;
    };
    // The kernel takes these times in whole seconds, so parts of a second are rounded up: 1 ms
    // becomes 1 and 1500 ms becomes 2. Rounding down would turn 1 ms into 0, which Linux rejects.
    for (const Case& c : {Case{3000ms, 5000ms, 3, 5}, Case{1ms, 1500ms, 1, 2}}) {
        Fd socket(CreateTcpSocket());
        ASSERT_TRUE(EnableKeepAlive(socket.Get()));
        ASSERT_TRUE(SetKeepAliveTiming(socket.Get(), c.idle, c.interval));
        EXPECT_EQ(IntOption(socket.Get(), SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(IntOption(socket.Get(), IPPROTO_TCP, TCP_KEEPIDLE), c.idleSeconds);
        EXPECT_EQ(IntOption(socket.Get(), IPPROTO_TCP, TCP_KEEPINTVL), c.intervalSeconds);
    }
}

TEST_F(SocketTest, ShutdownReceiveWakesBlockedReader) {
    Testing::Connection connection = Testing::Connect();
    ASSERT_GE(connection.server.Get(), 0);
    // The future is declared after the connection and so is destroyed first. Its destructor waits
    // for the thread, which keeps the descriptor open for as long as recv uses it.
    auto reader = std::async(std::launch::async, [&] {
        char byte;
        return recv(connection.client.Get(), &byte, 1, 0);
    });
    ASSERT_EQ(reader.wait_for(50ms), std::future_status::timeout) << "the reader should block";
    ShutdownReceive(connection.client.Get());
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    // After the shutdown recv returns 0, the same as at the end of the stream, although the peer
    // is still connected.
    EXPECT_EQ(reader.get(), 0);
}

TEST_F(SocketTest, ForcedFailuresFailOnceWithTheirErrno) {
    struct Case {
        Operation operation;
        // Returns true on success. The lambdas capture nothing, so they convert to this plain
        // function pointer.
        bool (*call)(int socket);
    };
    const std::vector<Case> cases = {
        {Operation::CreateSocket,
         [](int) {
             Fd s(CreateTcpSocket());
             return s.Get() >= 0;
         }},
        {Operation::SetNonBlocking, [](int s) { return SetNonBlocking(s, true); }},
        // Unforced, the call reaches the address check and fails there with EINVAL.
        {Operation::StartConnect, [](int s) { return StartConnect(s, "no address", 1) == 0 || errno == EINVAL; }},
        {Operation::GetPendingError,
         [](int s) {
             int e;
             return GetPendingError(s, e);
         }},
        {Operation::SetReceiveTimeout, [](int s) { return SetReceiveTimeout(s, 1s); }},
        {Operation::EnableKeepAlive, [](int s) { return EnableKeepAlive(s); }},
        {Operation::SetKeepAliveTiming, [](int s) { return SetKeepAliveTiming(s, 3s, 5s); }},
    };
    for (const Case& c : cases) {
        Fd socket(CreateTcpSocket());
        // The hook is armed after the socket exists; otherwise the CreateSocket case would spend
        // its failure on the line above instead of in the call under test.
        TestHook::FailNext(c.operation, EACCES);
        errno = 0;
        EXPECT_FALSE(c.call(socket.Get())) << static_cast<int>(c.operation);
        EXPECT_EQ(errno, EACCES) << static_cast<int>(c.operation);
        EXPECT_TRUE(c.call(socket.Get())) << "only the next call fails: " << static_cast<int>(c.operation);
    }
}

TEST_F(SocketTest, ForcedOutcomesOfWaitAndPendingError) {
    Fd socket(CreateTcpSocket());
    // A forced ETIMEDOUT is reported as TimedOut, while another error such as EBADF gives Failed
    // and stays in errno.
    TestHook::FailNext(Operation::WaitWritable, ETIMEDOUT);
    EXPECT_EQ(WaitWritable(socket.Get(), 5s), WaitResult::TimedOut);
    TestHook::FailNext(Operation::WaitWritable, EBADF);
    EXPECT_EQ(WaitWritable(socket.Get(), 5s), WaitResult::Failed);
    EXPECT_EQ(errno, EBADF);

    // Unlike GetPendingError in the table above, this operation lets the call succeed and forces
    // the error it reports, as if the connect itself had failed.
    TestHook::FailNext(Operation::PendingError, EHOSTUNREACH);
    int pending = 0;
    ASSERT_TRUE(GetPendingError(socket.Get(), pending));
    EXPECT_EQ(pending, EHOSTUNREACH);
}

TEST_F(SocketTest, ForcedFailureCanTargetOneSocket) {
    Fd first(CreateTcpSocket());
    Fd second(CreateTcpSocket());
    // The count of 2 applies to the first socket only. The call on the second neither fails nor
    // uses up a failure, so the first fails twice and then works.
    TestHook::FailNext(Operation::EnableKeepAlive, EPERM, 2, first.Get());
    EXPECT_TRUE(EnableKeepAlive(second.Get()));
    EXPECT_FALSE(EnableKeepAlive(first.Get()));
    EXPECT_FALSE(EnableKeepAlive(first.Get()));
    EXPECT_TRUE(EnableKeepAlive(first.Get()));
}

}  // namespace
}  // namespace Varnix::Platform::Net
