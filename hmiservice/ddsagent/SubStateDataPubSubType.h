#pragma once

#include <cstdint>
#include <functional>

#include "zvdds/TopicDataType.h"

namespace Varnix::PF::Service {

// The type support of SubStateData, the samples of the state topics, registered as "SubStateData".
//
// On the wire, little-endian CDR behind the encapsulation header 00 01 00 00: NotifyType as uint32, then NotifyMessage
// as a uint32 length n + 1, its n characters and a NUL; 13 + n bytes, nothing after the NUL.
class SubStateDataPubSubType : public Varnix::dds::TopicDataType {
public:
    SubStateDataPubSubType();

    // `data` is a SubStateData. False, with the payload's length covering what was written, when the
    // payload has no room for the sample.
    bool Serialize(void* data, Varnix::rtps::SerializedPayload* payload) override;
    // False for a truncated or malformed notice (a length past the end, a text without its NUL, an unknown
    // encapsulation), which leaves the sample unchanged. Notices longer than the usual maximum are read.
    bool Deserialize(Varnix::rtps::SerializedPayload* payload, void* data) override;
    std::function<std::uint32_t()> GetSerializedSizeProvider(void* data) override;
    void* CreateData() override;
    void DeleteData(void* data) override;
    // True: the type has no key, so there is nothing to write.
    bool GetKey(void* data, Varnix::rtps::InstanceHandle* handle, bool forceMd5) override;
};

}  // namespace Varnix::PF::Service
