// A controller that drips its TLS handshake, one byte well within the socket's receive time-out at a
// time: the connect gives up once the handshake's one deadline has passed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SessionFixture.h"
#include "service/SessionTiming.h"
#include "testsupport/Listeners.h"
#include "testsupport/ScopedSetting.h"

namespace Varnix::PF::Service {
namespace {

using namespace std::chrono_literals;
using namespace Testing;

constexpr std::chrono::milliseconds kHandshakeDeadline = 1s;
constexpr std::uint32_t kTCPConnectError = 21;

SessionTiming WithDeadline() {
    SessionTiming timing = SessionTimingSetting().Get();
    timing.handshakeDeadline = kHandshakeDeadline;
    return timing;
}

TEST_F(SessionTest, ADrippedTlsHandshakeEndsAtItsDeadline) {
    const Varnix::Testing::ScopedSetting timing(SessionTimingSetting(), WithDeadline());
    std::uint16_t port = 0;
    const int listener = Varnix::Testing::ListenOnLoopback(1, port);
    ASSERT_GE(listener, 0);
    std::atomic<bool> done{false};
    // The peer drips for far longer than the deadline, until the client has given up.
    constexpr auto kDripping = 30 * kHandshakeDeadline;
    std::thread peer([&] {
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        // The head of a handshake record of 16 KiB, then its body a byte at a time.
        const unsigned char head[] = {0x16, 0x03, 0x03, 0x40, 0x00};
        bool open = send(connection, head, sizeof head, MSG_NOSIGNAL) == sizeof head;
        const auto end = std::chrono::steady_clock::now() + kDripping;
        while (open && !done.load() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(kHandshakeDeadline / 10);
            open = send(connection, "x", 1, MSG_NOSIGNAL) == 1;
        }
        close(connection);
    });

    SessionPtr session = NewSession(port);
    const auto start = std::chrono::steady_clock::now();
    const ESReturnInfo result = session->Connect(10);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    done.store(true);
    peer.join();
    close(listener);

    EXPECT_EQ(ErrorCodeOf(result.Msg), kTCPConnectError);
    EXPECT_GE(elapsed, kHandshakeDeadline - 100ms);
    EXPECT_LT(elapsed, kDripping / 3) << "the connect ends with its deadline, not with the peer";
    EXPECT_EQ(session->GetL4State(), NotConnected);
}

}  // namespace
}  // namespace Varnix::PF::Service
