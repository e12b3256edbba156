// A bare protocol client for tests: sends encoded requests over TLS and reads the replies, with the
// simulator's codec. It drives the simulator in its own tests and checks TLS trust settings against it.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/Messages.h"

namespace Varnix::ControllerSim {

class TestClient {
public:
    struct Options {
        std::chrono::milliseconds readTimeout{5000};  // longest wait of one read
        int receiveBuffer = 0;                        // socket receive buffer in bytes; 0: the system's
    };

    // Connects over TLS with `context`, which decides what the client trusts; null means a client context
    // that accepts any certificate. Null, with the reason, on failure.
    static std::unique_ptr<TestClient> Connect(const std::string& address, std::uint16_t port, SSL_CTX* context,
                                               std::string& error, Options options);
    static std::unique_ptr<TestClient> Connect(const std::string& address, std::uint16_t port, SSL_CTX* context,
                                               std::string& error) {
        return Connect(address, port, context, error, Options{});
    }
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool Send(const Request& request, std::uint32_t version);
    bool SendBytes(const std::vector<std::uint8_t>& bytes);
    // The next reply; nothing when the stream ended, the read timed out or the bytes are no reply.
    std::optional<Reply> Read();
    // One TLS read into `buffer`, as SSL_read returns it.
    int ReadSome(std::uint8_t* buffer, int size);

    // Both session steps for a client of `clientVersion`; the version agreed, or 0 when a step failed.
    std::uint32_t Handshake(std::uint32_t clientVersion = 11);
    // The access exchange for `user`; the second reply, or nothing when an exchange failed.
    std::optional<Reply> Login(const std::string& user, const std::string& password, std::uint32_t version);

    std::uint32_t NextId() { return ++mLastId; }

private:
    TestClient() = default;

    int mSocket = -1;
    SSL_CTX* mOwnContext = nullptr;
    SSL* mSsl = nullptr;
    std::uint32_t mLastId = 0;
};

}  // namespace Varnix::ControllerSim
