#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "ddsagent/ClientSubAgent.h"
#include "ddsagent/INorthCLIParticipant.h"
#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::Service {

// The value side of one controller subscription endpoint: its participant, one agent per topic, and the topic
// of every callback name registered here. Changed only under the value-subscription driver's mutex; the agent map
// has a lock of its own besides, for the look-ups of state notices on the engine's threads.
class ClientSubStation {
public:
    explicit ClientSubStation(std::shared_ptr<DDSAgent::INorthCLIParticipant> participant);
    // Deletes every agent, then lets go of the participant (which the state station of the address may share).
    virtual ~ClientSubStation();
    ClientSubStation(const ClientSubStation&) = delete;
    ClientSubStation& operator=(const ClientSubStation&) = delete;

    // Object-list form: raw samples described by the XML text that leads `objects`.
    virtual ResultCode CreateReader(const SubscriptionRefData& subscription, SubscribeDataCallback callback,
                                    const std::vector<std::string>& objects, const std::uint32_t* modelVersion,
                                    SampleStampsPtr stamps);
    // Member-list form: samples of a dynamic struct with one member per entry.
    virtual ResultCode CreateReader(const SubscriptionRefData& subscription, const DDSAgent::DynMemberList& members,
                                    SubscribeDataCallback callback, const std::vector<std::uint32_t>& indexes,
                                    const std::uint32_t* modelVersion, SampleStampsPtr stamps);
    // Moves the registered callback name of the subscription to the subscription's topic, registered there as
    // CreateReader of the same form does; the agent of its former topic goes when no callback is left on it. On its
    // own topic the callback is replaced. SER:TopicNotFound, changing nothing, for a name that is not registered; a
    // registration refused on the new topic leaves the name on its former one.
    virtual ResultCode UpdateReader(const SubscriptionRefData& subscription, SubscribeDataCallback callback,
                                    const std::vector<std::string>& objects, const std::uint32_t* modelVersion,
                                    SampleStampsPtr stamps);
    virtual ResultCode UpdateReader(const SubscriptionRefData& subscription, const DDSAgent::DynMemberList& members,
                                    SubscribeDataCallback callback, const std::vector<std::uint32_t>& indexes,
                                    const std::uint32_t* modelVersion, SampleStampsPtr stamps);
    virtual ResultCode DeleteReader(const std::string& callbackName);

    virtual std::string GetTopicOfCallback(const std::string& callbackName) const;
    // Every callback name registered here.
    std::vector<std::string> CallbackNames() const;
    // The callback proxy of the topic's agent, kept alive for the caller; null when the topic has no agent. Safe
    // beside subscribing and unsubscribing.
    std::shared_ptr<DDSAgent::NorthCLICBProxy> FindProxy(const std::string& topic) const;
    bool HasNoAgent() const { return m_agents.empty(); }
    const std::shared_ptr<DDSAgent::INorthCLIParticipant>& GetParticipant() const { return m_participant; }

    // How the two forms differ (defined with them).
    struct Form;

private:
    using AgentMaker = std::function<std::unique_ptr<DDSAgent::INorthCLIDDSAgent>()>;
    using Agents = std::map<std::string, std::unique_ptr<ClientSubAgent>>;
    ResultCode Register(const Form& form, const SubscriptionRefData& subscription, SubscribeDataCallback callback,
                        const AgentMaker& makeAgent, const std::uint32_t* modelVersion, SampleStampsPtr stamps);
    ResultCode Move(const Form& form, const SubscriptionRefData& subscription, SubscribeDataCallback callback,
                    const AgentMaker& makeAgent, const std::uint32_t* modelVersion, SampleStampsPtr stamps);
    // Registers the callback on the agent of the subscription's topic, made when the topic has none; the callback
    // map is left to the caller.
    ResultCode Attach(const Form& form, const SubscriptionRefData& subscription, SubscribeDataCallback callback,
                      const AgentMaker& makeAgent, const std::uint32_t* modelVersion, SampleStampsPtr stamps);
    // Takes the callback name off an agent; true when the agent has no callback left.
    static bool TakeOff(const std::string& callbackName, ClientSubAgent& agent);
    void RemoveAgent(Agents::iterator agent);

    std::shared_ptr<DDSAgent::INorthCLIParticipant> m_participant;
    std::map<std::string, std::string> m_topicOfCallback;
    // Held only while the agent map changes or is looked up from outside the driver's mutex: never while an agent
    // is made, its reader works or it is destroyed.
    mutable std::mutex m_agentsMutex;
    Agents m_agents;
};

}  // namespace Varnix::PF::Service
