#pragma once

#include <cstdint>
#include <string>

namespace Varnix::PF::Service {

// Suffix of the topic and of the callback name under which a subscription's state notices run.
inline constexpr const char* kSubStateSuffix = "SubStateNotify";

struct ConnectSettings {
    std::int32_t socket = -1111;      // socket of the link; -1111 when there is none
    std::uint32_t connectParam = 0;   // handed to TCPConnect, which does not use it
    std::uint32_t sequenceId = 0;     // the last request id issued; never reset
    std::uint32_t encodeVersion = 0;  // project version of every request written and reply read
};

// Reply time-outs in seconds.
struct TimeOutData {
    std::uint16_t requestTimeOut = 0;  // connect, access, reads, subscriptions
    std::uint16_t reserved1 = 0;
    std::uint16_t setAttributesTimeOut = 0;
    std::uint16_t reserved2 = 0;
};

// Where the controller's DDS side is reached.
struct SubscribeAddress {
    std::uint32_t subTCPPort = 0;
    std::string ipPort;     // address:port, the key of the value-reader and state-reader stations
    std::string ip;         // the controller's address
    std::string sessionId;  // the controller's session id
};

struct UserAccess {
    bool granted = false;
    std::string userName;
    std::string passwordDigest;
};

struct HeartBeatSettings {
    std::int32_t enabled = 0;
    std::uint32_t idleSeconds = 0;
    std::uint32_t periodSeconds = 0;
    std::int32_t retries = 0;
};

}  // namespace Varnix::PF::Service
