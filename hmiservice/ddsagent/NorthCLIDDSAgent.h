#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ddsagent/DynMember.h"
#include "ddsagent/INorthCLIDDSAgent.h"
#include "NorthCLIReaderListener.h"
#include "dds/dynamic/DynamicData.h"
#include "zvdds/Entities.h"
#include "zvdds/TopicDataType.h"

namespace Varnix::PF::DDSAgent {

// The reader of one value topic on a participant, in one of two modes. List mode: the topic's type is a dynamic
// struct with one member per entry of the member list, read member by member. Object mode: the samples are the
// raw image of one controller object, registered as raw bytes under the object's type name and decoded by the
// XML description that leads the object list.
class NorthCLIDDSAgent : public INorthCLIDDSAgent {
public:
    NorthCLIDDSAgent(Varnix::dds::IDomainParticipant* participant, DynMemberList members,
                     std::vector<std::uint32_t> indexes);
    // `objectType`: the type support that the participant keeps for the object's type name.
    NorthCLIDDSAgent(Varnix::dds::IDomainParticipant* participant, std::vector<std::string> objectList,
                     Varnix::dds::TypeSupport objectType);
    // Deletes the reader before its listener, then the subscriber, the topic and the type's registration.
    ~NorthCLIDDSAgent() override;
    NorthCLIDDSAgent(const NorthCLIDDSAgent&) = delete;
    NorthCLIDDSAgent& operator=(const NorthCLIDDSAgent&) = delete;

    bool Initial(const std::string& topic, NorthCLICBProxy* proxy, const std::uint32_t* modelVersion,
                 Service::SampleStampSetPtr stamps, const bool* reliable) override;

    Varnix::dds::ISubscriber* GetSubscriber() const override { return m_subscriber; }
    Varnix::dds::ITopic* GetTopic() const override { return m_topic; }
    Varnix::dds::IDataReader* GetDataReader() const override { return m_reader; }
    Varnix::dds::IDataReaderListener* GetListener() const override { return m_listener.get(); }
    Varnix::dds::DynamicSample* GetDynamicData() const override { return m_sample.get(); }
    const Varnix::dds::DynamicTypePtr& GetDynamicType() const override { return m_dynamicType; }
    const DynMemberList& GetMemberList() const override { return m_members; }
    const std::vector<std::uint32_t>& GetSecondaryList() const override { return m_indexes; }

private:
    bool Fail(const std::string& topic, const char* what);
    Varnix::dds::TypeSupport MakeType(const std::string& topic, std::uint32_t modelVersion);

    Varnix::dds::IDomainParticipant* m_participant;
    DynMemberList m_members;
    std::vector<std::uint32_t> m_indexes;
    std::vector<std::string> m_objectList;
    bool m_objectMode;
    Varnix::dds::TypeSupport m_type;
    Varnix::dds::DynamicTypePtr m_dynamicType;  // list mode
    bool m_typeRegistered = false;
    std::unique_ptr<Varnix::dds::DynamicSample> m_sample;
    Varnix::dds::ISubscriber* m_subscriber = nullptr;
    Varnix::dds::ITopic* m_topic = nullptr;
    Varnix::dds::IDataReader* m_reader = nullptr;
    std::unique_ptr<NorthCLIReaderListener> m_listener;
};

}  // namespace Varnix::PF::DDSAgent
