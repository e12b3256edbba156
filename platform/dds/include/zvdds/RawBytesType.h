// A type whose samples are the body of the serialized payload as it is, for samples that their reader decodes
// itself: registered under the name of the type the writer publishes, it matches that writer whatever the
// body holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvdds/TopicDataType.h"

namespace Varnix::dds {

// A sample of RawBytesType: the bytes after the encapsulation header.
struct RawSample {
    std::uint16_t encapsulation = rtps::kEncapsulationCdrLe;
    std::vector<std::uint8_t> body;
};

class RawBytesType : public TopicDataType {
public:
    // `maxSerializedSize` only sizes the engine's first buffers; larger samples pass as well.
    explicit RawBytesType(const std::string& typeName, std::uint32_t maxSerializedSize = 4096);

    bool Serialize(void* data, rtps::SerializedPayload* payload) override;
    // False for a payload shorter than the encapsulation header.
    bool Deserialize(rtps::SerializedPayload* payload, void* data) override;
    std::function<std::uint32_t()> GetSerializedSizeProvider(void* data) override;
    void* CreateData() override;
    void DeleteData(void* data) override;
};

}  // namespace Varnix::dds
