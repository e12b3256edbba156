/*
 * Checks that the BIO over a plain socket reports results the way OpenSSL expects: byte counts,
 * end of stream, and failures that may or may not be retried, with errno left intact. Every test
 * starts from a fresh loopback connection, wraps its client end and uses the server end as the
 * remote peer. Failures that are hard to provoke are armed through TestHook, which TearDown clears
 * so that none leaks into the next test.
 */
#include "net/SocketBio.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

#include "Loopback.h"
#include "net/Socket.h"
#include "net/TestHook.h"

namespace Varnix::Platform::Net {
namespace {

using namespace std::chrono_literals;
using TestHook::Operation;

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

class SocketBioTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection = Testing::Connect();
        ASSERT_GE(connection.server.Get(), 0);
    }
    void TearDown() override { TestHook::Clear(); }

    Testing::Connection connection;
};

TEST_F(SocketBioTest, WriteToVanishedPeerFailsWithoutSignal) {
    std::signal(SIGPIPE, SIG_DFL);  // a raised SIGPIPE would end the test program
    BioPtr bio(NewSocketBio(connection.client.Get()), BIO_free);
    // Closing the peer makes later writes fail with ECONNRESET or EPIPE, depending on when the
    // reset is noticed, so both are accepted below. Neither may be marked as retryable.
    connection.server.Reset();
    const std::string chunk(4096, 'x');
    int result = 0;
    for (int i = 0; i < 100 && result >= 0; ++i) {  // the first writes may still be taken before the reset
        result = BIO_write(bio.get(), chunk.data(), static_cast<int>(chunk.size()));
    }
    EXPECT_LT(result, 0);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
    EXPECT_FALSE(BIO_should_retry(bio.get()));
}

TEST_F(SocketBioTest, ReadsDataTimeoutAndEndOfStream) {
    BioPtr bio(NewSocketBio(connection.client.Get()), BIO_free);
    ASSERT_EQ(send(connection.server.Get(), "abc", 3, 0), 3);
    char buffer[8];
    EXPECT_EQ(BIO_read(bio.get(), buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    // A timeout on a blocking socket shows up as EAGAIN. The BIO must mark it as retryable and not
    // as end of stream, whereas the closed peer below gives 0 and sets BIO_eof.
    ASSERT_TRUE(SetReceiveTimeout(connection.client.Get(), 20ms));
    EXPECT_EQ(BIO_read(bio.get(), buffer, sizeof buffer), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    EXPECT_TRUE(BIO_should_retry(bio.get()));
    EXPECT_FALSE(BIO_eof(bio.get()));

    connection.server.Reset();
    EXPECT_EQ(BIO_read(bio.get(), buffer, sizeof buffer), 0);
    EXPECT_TRUE(BIO_eof(bio.get()));
}

TEST_F(SocketBioTest, ForcedFailuresKeepTheirErrno) {
    BioPtr bio(NewSocketBio(connection.client.Get()), BIO_free);
    // Two reads on the client socket fail before any data is taken, so the third still finds the
    // 'z' sent below.
    TestHook::FailNext(Operation::Receive, EINTR, 2, connection.client.Get());
    ASSERT_EQ(send(connection.server.Get(), "z", 1, 0), 1);
    char byte = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(BIO_read(bio.get(), &byte, 1), -1);
        EXPECT_EQ(errno, EINTR);
        EXPECT_TRUE(BIO_should_retry(bio.get()));
    }
    EXPECT_EQ(BIO_read(bio.get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'z');

    TestHook::FailNext(Operation::Send, ECONNRESET);
    EXPECT_EQ(BIO_write(bio.get(), "y", 1), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_FALSE(BIO_should_retry(bio.get()));
    EXPECT_EQ(BIO_write(bio.get(), "y", 1), 1);
}

TEST_F(SocketBioTest, FreeingAttachedSessionLeavesSocketOpen) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    ASSERT_TRUE(AttachSocket(ssl.get(), connection.client.Get()));
    // SSL_free also frees the attached BIO. The descriptor belongs to the connection, so the send
    // below must still find it open.
    ssl.reset();
    EXPECT_EQ(send(connection.client.Get(), "k", 1, 0), 1) << "freeing the session must not close the socket";
}

}  // namespace
}  // namespace Varnix::Platform::Net
