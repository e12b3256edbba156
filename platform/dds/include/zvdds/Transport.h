// The engine's process-wide registries of thread resources and transport configurations, by name.
//
// A participant speaks through the transports its QoS names (a Locator of kind kLocatorKindTcpV4 with the
// configuration's name): register the configuration first, create the participant, and withdraw the
// configuration after the participant is deleted. Both registries are thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Varnix::rtps {

// Threads an owner of a transport asks the engine to keep under one name. The engine runs its own threads;
// the registry keeps the names so that an owner can withdraw what it registered.
struct ThreadConfig {
    std::string name;
    std::string resourceName;
};

class ThreadManager {
public:
    static ThreadManager* GetInstance();
    // 0 when registered; non-zero, changing nothing, when the name is empty or registered already.
    int AddResource(const ThreadConfig& config);
    // 0 when withdrawn; non-zero when the name is unknown.
    int DeleteResource(const std::string& name);

private:
    std::mutex m_mutex;
    std::map<std::string, ThreadConfig> m_resources;
};

struct BasicTransportConfig {
    virtual ~BasicTransportConfig() = default;
    std::string name;
};

// A TCP over IPv4 transport. A client transport (listeningPort 0) opens no port and connects to the peer
// host:port given; a server transport listens on listeningPort. Addresses are dotted IPv4.
struct TCPTransportConfig : BasicTransportConfig {
    std::string host;                 // the peer to connect to; empty: none
    std::uint16_t port = 0;           // the peer's port
    std::uint16_t listeningPort = 0;  // 0: a client that accepts no connection
    // The only local interface the transport listens and announces on. Empty: a server listens on all, a
    // client takes the one through which the system routes to its peer.
    std::string interfaceAddress;
    bool noDelay = true;  // TCP_NODELAY: without it a sample can wait for the peer's delayed ACK
    // Where peers reach a server that listens behind a forwarder: the address and port it announces instead of
    // where it listens, so that a peer keeps to the one connection it made. Empty: where it listens.
    std::string announcedAddress;
    std::uint16_t announcedPort = 0;
};

class TransportStack {
public:
    static TransportStack* GetInstance();
    // 0 when registered; non-zero, changing nothing, when the configuration is null, has no name or the name
    // is registered already.
    int AddConfig(std::shared_ptr<BasicTransportConfig> config);
    // 0 when withdrawn; non-zero when the name is unknown. A participant made with it keeps its own copy.
    int DeleteConfig(const std::string& name);
    // The configuration registered under the name, or null.
    std::shared_ptr<const BasicTransportConfig> Find(const std::string& name);

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<BasicTransportConfig>> m_configs;
};

}  // namespace Varnix::rtps
