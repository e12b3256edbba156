// Value types of the RTPS side of the DDS engine: times, locators, GUIDs, discovery settings and notices,
// and the serialized form of one sample. Free of the engine's own headers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Varnix::rtps {

struct Time {
    std::int32_t seconds = 0;
    std::uint32_t nanosec = 0;
};

// A locator of kind kLocatorKindTcpV4 names a transport configuration registered in the TransportStack
// (Transport.h); the participant then speaks through that transport.
inline constexpr std::int32_t kLocatorKindTcpV4 = 4;

struct Locator {
    std::int32_t kind = 0;
    std::string transportName;
};
using LocatorList_t = std::vector<Locator>;

// A participant's or an endpoint's global id: a twelve-byte prefix naming the participant and a four-byte
// entity id naming the endpoint within it.
struct GUID {
    std::array<std::uint8_t, 12> prefix{};
    std::array<std::uint8_t, 4> entityId{};
};

struct DiscoveryAttributes {
    Time leaseDuration{20, 0};      // how long a silent participant stays known to its peers
    Time announcementPeriod{3, 0};  // how often the participant announces itself
    LocatorList_t initialPeers;     // transports to reach peers through (see Locator)
};

// One sample in its serialized form, as the engine hands it to a type support: `data` points at `max_size`
// bytes of which `length` are used; `encapsulation` is the RTPS encapsulation id (1: little-endian CDR).
struct SerializedPayload {
    std::uint16_t encapsulation = 0;
    std::uint32_t length = 0;
    std::uint8_t* data = nullptr;
    std::uint32_t max_size = 0;
};

// The key of one instance of a keyed type, as its type support computes it from a sample.
struct InstanceHandle {
    std::array<std::uint8_t, 16> value{};
};

inline constexpr std::uint16_t kEncapsulationCdrBe = 0;
inline constexpr std::uint16_t kEncapsulationCdrLe = 1;

// What discovery reports about a remote participant. Status 0 discovered, 1 changed its QoS, 2 removed
// (left the domain), 3 dropped (its lease expired).
struct ParticipantDiscoveryInfo {
    std::int32_t status = 0;
    GUID guid;
};

// What discovery reports about a remote reader or writer. Status 0 discovered, 1 changed its QoS, 2 removed.
struct ReaderDiscoveryInfo {
    std::int32_t status = 0;
    std::string topicName;
};
struct WriterDiscoveryInfo {
    std::int32_t status = 0;
    std::string topicName;
};

}  // namespace Varnix::rtps
