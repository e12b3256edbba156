/*
 * Sets up and tears down the DDS objects that read one topic. Initial goes in the order of their
 * dependencies: type, registration, topic, subscriber, listener, reader; a step that fails is
 * logged and ends it with false. The destructor runs the other way and checks what exists, so it
 * also cleans up after an Initial that stopped halfway. Apart from the type and the listener, both
 * modes share this path.
 */
#include "NorthCLIDDSAgent.h"

#include "common/LogStatement.h"
#include "ddsagent/DynTypeBuilder.h"
#include "QosSettings.h"
#include "zvdds/DynamicTopicDataType.h"

namespace Varnix::PF::DDSAgent {
namespace {

#define ZV_FN_INITIAL "Varnix::PF::DDSAgent::NorthCLIDDSAgent::Initial"
#define ZV_FN_DESTROY "Varnix::PF::DDSAgent::NorthCLIDDSAgent::~NorthCLIDDSAgent"
// DDS matches a reader only with writers that share a partition, so writers outside this one are
// not received.
constexpr const char* kPartition = "North";

}  // namespace

NorthCLIDDSAgent::NorthCLIDDSAgent(Varnix::dds::IDomainParticipant* participant, DynMemberList members,
                                   std::vector<std::uint32_t> indexes)
    : m_participant(participant), m_members(std::move(members)), m_indexes(std::move(indexes)), m_objectMode(false) {}

NorthCLIDDSAgent::NorthCLIDDSAgent(Varnix::dds::IDomainParticipant* participant, std::vector<std::string> objectList,
                                   Varnix::dds::TypeSupport objectType)
    : m_participant(participant),
      m_objectList(std::move(objectList)),
      m_objectMode(true),
      m_type(std::move(objectType)) {}

NorthCLIDDSAgent::~NorthCLIDDSAgent() {
    if (m_reader != nullptr && m_subscriber->DeleteDataReader(m_reader) != 0) {
        ZV_LOG(Error, ZV_FN_DESTROY, "Delete DDSReader fail!", "");
    }
    m_listener.reset();
    if (m_subscriber != nullptr && m_participant->DeleteSubscriber(m_subscriber) != 0) {
        ZV_LOG(Error, ZV_FN_DESTROY, "Delete DDSSubscriber fail!", "");
    }
    if (m_topic != nullptr && m_participant->DeleteTopic(m_topic) != 0) {
        ZV_LOG(Error, ZV_FN_DESTROY, "Delete DDSTopic fail!", "");
    }
    // The listener was built with a raw pointer to this sample, so the sample goes after it.
    m_sample.reset();
    // A type that another topic of the participant still uses stays registered.
    if (m_typeRegistered && m_participant->UnregisterType(m_type.GetTypeName()) != 0 && !m_objectMode) {
        ZV_LOG(Error, ZV_FN_DESTROY, "Unregister DDSType fail!", "");
    }
}

bool NorthCLIDDSAgent::Fail(const std::string& topic, const char* what) {
    ZV_LOG(Error, ZV_FN_INITIAL, "Topic:", topic + what);
    return false;
}

// In list mode this also fills m_dynamicType and m_sample; an empty result tells Initial that the
// type could not be built.
Varnix::dds::TypeSupport NorthCLIDDSAgent::MakeType(const std::string& topic, std::uint32_t modelVersion) {
    if (m_objectMode) {
        return m_type;
    }
    m_dynamicType = DynTypeBuilder::BuildDynType(topic, m_members, modelVersion);
    if (!m_dynamicType) {
        return {};
    }
    m_sample = std::make_unique<Varnix::dds::DynamicSample>(m_dynamicType);
    return Varnix::dds::TypeSupport(new Varnix::dds::DynamicTopicDataType(m_dynamicType));
}

bool NorthCLIDDSAgent::Initial(const std::string& topic, NorthCLICBProxy* proxy, const std::uint32_t* modelVersion,
                               Service::SampleStampSetPtr stamps, const bool* reliable) {
    m_type = MakeType(topic, *modelVersion);
    if (!m_type) {
        return Fail(topic, " create dyntype error!");
    }
    // m_sample exists only in list mode, so the mode has to be tested before it is dereferenced.
    if (!m_objectMode && !*m_sample) {
        return Fail(topic, " create dyndata error!");
    }
    m_type->SetTypeInfomationFlag(false);
    m_type->SetTypeObjectFlag(false);
    if (m_type.RegisterType(m_participant) != 0) {
        return Fail(topic, " register type error!");
    }
    m_typeRegistered = true;

    Varnix::dds::TopicQos topicQos;
    ResetTopicQos(topicQos);
    m_topic = m_participant->CreateTopic(topic, m_type.GetTypeName(), topicQos);
    if (m_topic == nullptr) {
        return Fail(topic, " create topic error!");
    }
    Varnix::dds::SubscriberQos subscriberQos;
    ResetPartitionQos(subscriberQos.partition, {kPartition});
    m_subscriber = m_participant->CreateSubscriber(subscriberQos);
    if (m_subscriber == nullptr) {
        // The topic goes before the type it uses. Clearing m_topic and m_typeRegistered keeps the
        // destructor from releasing them again.
        m_participant->DeleteTopic(m_topic);
        m_topic = nullptr;
        m_participant->UnregisterType(m_type.GetTypeName());
        m_typeRegistered = false;
        return Fail(topic, " create subscriber error!");
    }
    Varnix::dds::DataReaderQos readerQos;
    // On failure nothing is undone here; topic, subscriber and registration are left to the
    // destructor.
    if (!ApplyReaderQosMode(readerQos, *reliable ? kReaderQosReliable : kReaderQosBestEffort)) {
        return Fail(topic, " reader qos error!");
    }
    if (m_objectMode) {
        // front() needs a non-empty list, which CreateObjectAgent checks before it makes an
        // object-mode agent.
        m_listener =
            std::make_unique<NorthCLIReaderListener>(m_objectList.front(), proxy, *modelVersion, std::move(stamps));
        m_objectList.clear();
    } else {
        m_listener = std::make_unique<NorthCLIReaderListener>(m_members, m_indexes, m_sample.get(), proxy,
                                                              *modelVersion, std::move(stamps));
    }
    // The listener has to exist before the reader, which may call it as soon as it is created.
    m_reader = m_subscriber->CreateDataReader(m_topic, readerQos, m_listener.get());
    if (m_reader == nullptr) {
        m_listener.reset();
        m_participant->DeleteTopic(m_topic);
        m_topic = nullptr;
        m_participant->UnregisterType(m_type.GetTypeName());
        m_typeRegistered = false;
        return Fail(topic, " create reader error!");
    }
    return true;
}

}  // namespace Varnix::PF::DDSAgent
