// Which connections to a peer count as stalled in their first exchange: made after the note was taken, to that peer,
// their one message answered and the answer read, nothing sent since.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "DialedConnections.h"
#include "LoopbackPeers.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using Testing::Listening;
using Varnix::Testing::WaitUntil;

// Bytes waiting to be read on the socket.
int Unread(int fd) {
    int unread = 0;
    return ioctl(fd, FIONREAD, &unread) == 0 ? unread : -1;
}

// A connection from a socket of this process to a listener, and the listener's end of it.
struct Connection {
    explicit Connection(Listening& listener) {
        client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int noDelay = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(listener.port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(client, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0;
        server = accept(listener.fd, nullptr, nullptr);
    }
    ~Connection() {
        close(client);
        close(server);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // One byte from the client, once the listener's end has read it.
    bool Send() {
        char byte = 'm';
        return write(client, &byte, 1) == 1 && WaitUntil([&] { return Unread(server) == 1; }, 10s) &&
               read(server, &byte, 1) == 1;
    }
    // One byte from the listener's end, once it waits at the client.
    bool Answer() {
        const char byte = 'a';
        return write(server, &byte, 1) == 1 && WaitUntil([&] { return Unread(client) == 1; }, 10s);
    }
    bool ReadAnswer() {
        char byte = 0;
        return read(client, &byte, 1) == 1;
    }
    int client = -1;
    int server = -1;
    bool connected = false;
};

TEST(DialedConnections, CountsOnlyNewConnectionsToThePeerThatSentNothingAfterTheirAnsweredFirstMessage) {
    struct Case {
        const char* what;
        bool madeBefore;
        bool toOtherPeer;
        int messages;
        bool answered;
        bool answerRead;
        int stalled;
    };
    const std::vector<Case> cases{
        {"answered, answer read, nothing sent since", false, false, 1, true, true, 1},
        {"made before the note", true, false, 1, true, true, 0},
        {"to another peer", false, true, 1, true, true, 0},
        {"sent again after its first message", false, false, 2, true, true, 0},
        {"not answered yet", false, false, 1, false, false, 0},
        {"answer not read yet", false, false, 1, true, false, 0},
        {"nothing sent yet", false, false, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Listening peer;
        Listening other;
        std::unique_ptr<Connection> connection;
        if (c.madeBefore) {
            connection = std::make_unique<Connection>(peer);
        }
        const fast::DialedConnections dialed("127.0.0.1", peer.port);
        if (!c.madeBefore) {
            connection = std::make_unique<Connection>(c.toOtherPeer ? other : peer);
        }
        ASSERT_TRUE(connection->connected);
        for (int i = 0; i < c.messages; ++i) {
            ASSERT_TRUE(connection->Send());
        }
        if (c.answered) {
            ASSERT_TRUE(connection->Answer());
        }
        if (c.answerRead) {
            ASSERT_TRUE(connection->ReadAnswer());
        }
        EXPECT_EQ(dialed.StalledHandshakes(), c.stalled);
    }
}

}  // namespace
}  // namespace Varnix::dds
