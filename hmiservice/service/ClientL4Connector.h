#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "L4Connector.h"

namespace Varnix::Platform::Net {
class TlsClientContext;
}

namespace Varnix::PF::Service {

// Client side of the stream connector: opens the TCP connection with a non-blocking connect and a
// fixed 10 s wait, runs the TLS client handshake and verifies the controller, and sets the
// socket's receive time-out and keep-alive.
class ClientL4Connector : public L4Connector {
public:
    // A new connector with its TLS context, owned by the caller; null when the context cannot be
    // made. Initialises the TLS library once per process.
    static ClientL4Connector* CreateClientL4Connector();

    ~ClientL4Connector() override;

    virtual bool CreateSSLContext();
    // The socket (0 or more) once TCP and TLS are up; -1 otherwise. The connect time-out plays no part.
    virtual std::int32_t TCPConnect(const std::string& address, std::uint16_t port, std::int32_t reserved,
                                    std::uint16_t connectTimeOut);
    virtual bool SetSockRecvTimeOut(std::int32_t seconds);
    virtual std::uint32_t GetSockRecvTimeOut();
    virtual bool SetTCPkeepalive(std::int32_t socket, std::int32_t userTimeOut);
    virtual bool IsClient();
    virtual std::int32_t UnblockConnect(const std::string& address, std::uint16_t port, std::uint16_t connectTimeOut);

protected:
    ClientL4Connector() = default;

private:
    // Freed after the session of m_ssl, which the destructor frees.
    std::unique_ptr<Varnix::Platform::Net::TlsClientContext> m_sslContext;
    std::uint32_t m_recvTimeOut = 0;
};

}  // namespace Varnix::PF::Service
