/*
 * Holds the DDS side of one state topic: a subscriber, the topic, a reader and the proxy that
 * hands notices to named callbacks. Initial must succeed first, since it makes the subscriber,
 * topic and proxy that the other methods use without a check. CreateReader then attaches the
 * listener, which passes what arrives to the proxy; further callbacks only join the proxy. No lock
 * is taken here; the callbacks are guarded inside the proxy.
 */
#include "ddsagent/CLISubStateAgent.h"

#include "common/LogStatement.h"
#include "QosSettings.h"
#include "SubStateDataPubSubType.h"

namespace Varnix::PF::Service {
namespace {

#define ZV_FN_INITIAL "Varnix::PF::Service::CLISubStateAgent::Initial"
#define ZV_FN_CREATE "Varnix::PF::Service::CLISubStateAgent::CreateReader"
#define ZV_FN_DELETE "Varnix::PF::Service::CLISubStateAgent::DeleteReader"
#define ZV_AGENT_CODE(errorClass, error, line) ZV_RESULT_CODE_AT(errorClass, SER, error, SER_CLISubStateAgent_CPP, line)
constexpr const char* kPartition = "North";

}  // namespace

// Teardown runs against the order of creation: the reader goes before the listener it was given by
// raw pointer, and the listener before the proxy it points to. The null checks cover an agent
// whose Initial stopped halfway.
CLISubStateAgent::~CLISubStateAgent() {
    if (m_reader != nullptr) {
        m_subscriber->DeleteDataReader(m_reader);
    }
    m_listener.reset();
    if (m_topic != nullptr) {
        m_participant->DeleteTopic(m_topic);
    }
    if (m_subscriber != nullptr) {
        m_participant->DeleteSubscriber(m_subscriber);
    }
    m_proxy.reset();
}

ResultCode CLISubStateAgent::Initial(const std::string& topic) {
    m_type = Varnix::dds::TypeSupport(new SubStateDataPubSubType());
    m_type->SetTypeInfomationFlag(false);
    m_type->SetTypeObjectFlag(false);
    // A refusal here means another agent registered the type on this participant before; the topic says more.
    m_type.RegisterType(m_participant);
    Varnix::dds::SubscriberQos subscriberQos;
    // DDS matches a reader only with writers in a matching partition, so writers outside North are
    // not heard.
    DDSAgent::ResetPartitionQos(subscriberQos.partition, {kPartition});
    m_subscriber = m_participant->CreateSubscriber(subscriberQos);
    if (m_subscriber == nullptr) {
        ZV_LOG(Error, ZV_FN_INITIAL, "Create Subscriber fail!!!", "");
        return ZV_AGENT_CODE(ERR, CreateSubscriberError, 76);
    }
    Varnix::dds::TopicQos topicQos;
    DDSAgent::ResetTopicQos(topicQos);
    m_topic = m_participant->CreateTopic(topic, m_type.GetTypeName(), topicQos);
    if (m_topic == nullptr) {
        ZV_LOG(Error, ZV_FN_INITIAL, "Create Topic fail!!!", "");
        return ZV_AGENT_CODE(ERR, CreateTopicError, 86);
    }
    m_proxy = std::make_unique<CLISubStateCBProxy>();
    return ZV_AGENT_CODE(SUCCESS, OK, 89);
}

ResultCode CLISubStateAgent::CreateReader(const std::string& callbackName, SubStateCallback callback, bool* created) {
    // With a reader in place the callback just joins its proxy. The flag reports whether the
    // reader was there before: true here, false when this call makes it.
    if (m_reader != nullptr) {
        *created = true;
        return m_proxy->RegisterCallback(callbackName, std::move(callback));
    }
    Varnix::dds::DataReaderQos readerQos;
    DDSAgent::ApplyReaderQosMode(readerQos, DDSAgent::kReaderQosReliable);
    m_listener = std::make_unique<CLISubStateReaderListener>(m_proxy.get(), m_clock);
    // Registered before the reader exists, so a notice that arrives as soon as the reader is made
    // already finds its callback.
    const ResultCode registered = m_proxy->RegisterCallback(callbackName, std::move(callback));
    if (registered < 0) {
        return registered;
    }
    m_reader = m_subscriber->CreateDataReader(m_topic, readerQos, m_listener.get());
    if (m_reader == nullptr) {
        ZV_LOG(Error, ZV_FN_CREATE, "Create StateReader fail!!!", "");
        return ZV_AGENT_CODE(ERR, CreateDDSReaderError, 115);
    }
    *created = false;
    return registered;
}

ResultCode CLISubStateAgent::DeleteReader(const std::string& callbackName) {
    if (!m_proxy->HasCallback(callbackName)) {
        ZV_LOG(Error, ZV_FN_DELETE, "Callback: ", callbackName + " is not found!");
        return ZV_AGENT_CODE(ERR, CallBackNotFound, 132);
    }
    const ResultCode removed = m_proxy->UnRegisterCallback(callbackName);
    if (removed < 0) {
        return removed;
    }
    if (m_proxy->Empty()) {
        if (m_reader != nullptr) {
            m_subscriber->DeleteDataReader(m_reader);
        }
        m_listener.reset();
    }
    return ZV_AGENT_CODE(SUCCESS, OK, 146);
}

ResultCode CLISubStateAgent::RegisterCallback(const std::string& callbackName, SubStateCallback callback) {
    return m_proxy->RegisterCallback(callbackName, std::move(callback));
}

ResultCode CLISubStateAgent::UnRegisterCallback(const std::string& callbackName) {
    return m_proxy->UnRegisterCallback(callbackName);
}

}  // namespace Varnix::PF::Service
