/*
 * Groups the state readers of one participant: one agent per topic, and a map from callback name
 * to topic. CreateReader joins a topic's agent or builds a new one; DeleteReader gets only a name
 * and goes through the map to find the agent. Names and agents are recorded only after the agent
 * has done its part, so a failed CreateReader leaves both maps as they were. No lock is taken
 * here; CLISubStateDriver calls in under the key's mutex.
 */
#include "ddsagent/CLISubStateStation.h"

#include "common/LogStatement.h"

namespace Varnix::PF::Service {
namespace {

#define ZV_FN_CREATE "Varnix::PF::Service::CLISubStateStation::CreateReader"
#define ZV_FN_DELETE "Varnix::PF::Service::CLISubStateStation::DeleteReader"
#define ZV_STATION_CODE(errorClass, error, line) \
    ZV_RESULT_CODE_AT(errorClass, SER, error, SER_CLISubStateStation_CPP, line)

}  // namespace

CLISubStateStation::CLISubStateStation(std::shared_ptr<DDSAgent::INorthCLIParticipant> participant)
    : m_participant(std::move(participant)) {}

// The agents use the participant through a raw pointer, so they go before m_participant is
// released, whatever the order of the members.
CLISubStateStation::~CLISubStateStation() { m_agents.clear(); }

ResultCode CLISubStateStation::CreateReader(const std::string& topic, const std::string& callbackName,
                                            SubStateCallback callback, bool* created) {
    // A name is unique over all topics of the station, because DeleteReader has nothing else to
    // find the topic by.
    if (m_topicOfCallback.count(callbackName) != 0) {
        ZV_LOG(Error, ZV_FN_CREATE, "SubStateCallback:", callbackName + " already exsist!");
        return ZV_STATION_CODE(ERR, SubscribeDuplicate, 43);
    }
    if (const auto found = m_agents.find(topic); found != m_agents.end()) {
        ZV_LOG(Info, ZV_FN_CREATE, "Found topic:", topic + "'s agent, register callback only.");
        if (found->second->RegisterCallback(callbackName, std::move(callback)) < 0) {
            return ZV_STATION_CODE(ERR, RegisterCallbackError, 74);
        }
        m_topicOfCallback.emplace(callbackName, topic);
        return ZV_STATION_CODE(SUCCESS, OK, 39);
    }
    ZV_LOG(Info, ZV_FN_CREATE, "Topic:", topic + "'s agent not found, creating new agent, callback:" + callbackName);
    auto agent = std::make_unique<CLISubStateAgent>(
        static_cast<Varnix::dds::IDomainParticipant*>(m_participant->GetParticipant()), m_participant->Clock());
    ZV_LOG(Info, ZV_FN_CREATE, "Topic:", topic + "'s agent create done.");
    ResultCode code = agent->Initial(topic);
    if (code < 0) {
        return code;
    }
    code = agent->CreateReader(callbackName, std::move(callback), created);
    // The local agent is destroyed on return and takes along what it had created.
    if (code < 0) {
        return code;
    }
    m_topicOfCallback.emplace(callbackName, topic);
    m_agents.emplace(topic, std::move(agent));
    return code;
}

ResultCode CLISubStateStation::DeleteReader(const std::string& callbackName) {
    const auto recorded = m_topicOfCallback.find(callbackName);
    if (recorded == m_topicOfCallback.end()) {
        ZV_LOG(Error, ZV_FN_DELETE, "Callback: ", callbackName + "'s agent not found!");
        return ZV_STATION_CODE(ERR, TopicNotFound, 87);
    }
    // A copy, since erasing the entry below destroys the string that the later log line still
    // needs.
    const std::string topic = recorded->second;
    ZV_LOG(Debug, ZV_FN_DELETE, "Delete callback:", callbackName + " related to topic:" + topic);
    const auto agent = m_agents.find(topic);
    if (agent == m_agents.end()) {
        ZV_LOG(Error, ZV_FN_DELETE, "Callback: ", callbackName + " Topic:" + topic + "'s agent not found!");
        return ZV_STATION_CODE(ERR, TopicNotFound, 95);
    }
    const ResultCode code = agent->second->DeleteReader(callbackName);
    // The name is forgotten even if the agent reported an error; that error is still returned.
    m_topicOfCallback.erase(recorded);
    if (agent->second->HasNoCallback()) {
        ZV_LOG(Info, ZV_FN_DELETE, "No session subscribe to topic:", topic + " delete agent.");
        m_agents.erase(agent);
    }
    return code;
}

}  // namespace Varnix::PF::Service
