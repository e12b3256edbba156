/*
 * Serializes a list of untyped values as one DDS sample of a type built at run time. The
 * constructor builds the type and a reusable sample; Encode writes the values into that sample,
 * serializes it and returns the body without the encapsulation header. Sample and buffer are
 * reused between calls, so a mutex guards them.
 */
#include "controller_sim/ListSample.h"

#include "ddsagent/DynTypeAssignor.h"
#include "ddsagent/DynTypeBuilder.h"
#include "objectmodel/MemberTypeTable.h"
#include "zvdds/DynamicTopicDataType.h"

namespace Varnix::ControllerSim {
namespace {

constexpr std::uint32_t kHeaderBytes = 4;

}  // namespace

ListSample::ListSample(const std::string& topic, PF::DDSAgent::DynMemberList members, std::uint32_t modelVersion)
    : m_members(std::move(members)), m_modelVersion(modelVersion) {
    dds::DynamicTypePtr type = PF::DDSAgent::DynTypeBuilder::BuildDynType(topic, m_members, modelVersion);
    if (type) {
        // Made before the type, because the next line moves the pointer away. If no type could be
        // built, both stay null and Encode returns nothing.
        m_sample = std::make_unique<dds::DynamicSample>(type);
        m_type = std::make_unique<dds::DynamicTopicDataType>(std::move(type));
    }
}

ListSample::~ListSample() = default;

std::vector<std::uint8_t> ListSample::Encode(const std::vector<const void*>& values) {
    if (!m_type || values.size() != m_members.size()) {
        return {};
    }
    std::lock_guard lock(m_mutex);
    std::uint32_t memberId = 0;
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const PF::DDSAgent::DynMemberInfo& entry = m_members[i];
        if (entry.typeName == "?") {
            continue;
        }
        const auto writer = PF::DDSAgent::DynDataAssignorMap().find(PF::Serializer::GetMemberTypeId(entry.typeName));
        // Ids count just the members with data, while values are indexed by list position: for
        // int32_t, "?", bool the ids are 0 and 1, the values 0 and 2.
        const PF::DDSAgent::DynMemberRef member{memberId++, entry.typeName, entry.length};
        if (writer == PF::DDSAgent::DynDataAssignorMap().end() ||
            !writer->second(&m_sample->Data(), static_cast<unsigned char*>(const_cast<void*>(values[i])), member,
                            m_modelVersion)) {
            return {};
        }
    }
    m_buffer.resize(m_type->GetSerializedSizeProvider(m_sample.get())() + kHeaderBytes);
    rtps::SerializedPayload payload{rtps::kEncapsulationCdrLe, 0, m_buffer.data(),
                                    static_cast<std::uint32_t>(m_buffer.size())};
    if (!m_type->Serialize(m_sample.get(), &payload) || payload.length < kHeaderBytes) {
        return {};
    }
    return {m_buffer.begin() + kHeaderBytes, m_buffer.begin() + payload.length};
}

}  // namespace Varnix::ControllerSim
