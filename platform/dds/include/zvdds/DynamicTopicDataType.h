// The type support of a dynamic type (dds/dynamic/DynamicType.h): its samples are DynamicSample objects of
// that type, encoded as the engine encodes dynamic data (CDR behind the encapsulation header).
#pragma once

#include <cstdint>
#include <functional>

#include "dds/dynamic/DynamicData.h"
#include "dds/dynamic/DynamicType.h"
#include "zvdds/TopicDataType.h"

namespace Varnix::dds {

class DynamicTopicDataType : public TopicDataType {
public:
    // Registered under the type's name. Null `type`: every sample is refused.
    explicit DynamicTopicDataType(DynamicTypePtr type);
    ~DynamicTopicDataType() override;

    // `data` is a DynamicSample of this type.
    bool Serialize(void* data, rtps::SerializedPayload* payload) override;
    bool Deserialize(rtps::SerializedPayload* payload, void* data) override;
    std::function<std::uint32_t()> GetSerializedSizeProvider(void* data) override;
    // A new DynamicSample of the type, every member at its default.
    void* CreateData() override;
    void DeleteData(void* data) override;

private:
    struct Engine;
    DynamicTypePtr m_type;
    std::unique_ptr<Engine> m_engine;
};

}  // namespace Varnix::dds
