/*
 * Keeps one agent per DDS topic of a controller and lets several named callbacks share it. The
 * object and member forms differ in their Form table and in how they make an agent; both go
 * through Register or Move, and from there through Attach. m_topicOfCallback records the topic of
 * each name, m_agents the agent of each topic, and a delete or a move to another topic drops an
 * agent left without callbacks. m_agentsMutex covers changes to m_agents and the lookup in
 * FindProxy; the other lookups take no lock, so creating, updating and deleting calls must not
 * overlap.
 */
#include "ddsagent/ClientSubStation.h"

#include "common/LogStatement.h"

namespace Varnix::PF::Service {
namespace {

// Attach logs under this name also when Move calls it, so one update can leave lines under both
// the create and the update name.
#define ZV_FN_CREATE "Varnix::PF::Service::ClientSubStation::CreateReader"
#define ZV_FN_UPDATE "Varnix::PF::Service::ClientSubStation::UpdateReader"
#define ZV_FN_DELETE "Varnix::PF::Service::ClientSubStation::DeleteReader"
// The last argument is a fixed number written at each use, so it stays the same when the code
// around it grows.
#define ZV_STATION_CODE(errorClass, error, line) \
    ZV_RESULT_CODE_AT(errorClass, SER, error, SER_ClientSubStation_CPP, line)

// Subscription modes whose readers are reliable and transient local.
bool IsReliableMode(std::int32_t mode) { return mode == 2 || mode == 3 || mode == 6; }

}  // namespace

// How the two forms of CreateReader differ: their codes and whether they carry raw-sample settings.
struct ClientSubStation::Form {
    // When true, Attach registers the callback with mode 0 and gives the agent the byte order and
    // alignment of the subscription.
    bool objectForm;
    // Register and Move tell the outcome by sign alone: a negative code is a failure, zero or more
    // means the callback is attached.
    ResultCode duplicate;
    ResultCode refusedByExistingAgent;
    ResultCode registeredWithExistingAgent;
    ResultCode noAgent;
    ResultCode refusedByNewAgent;
    ResultCode initialFailed;
    ResultCode created;
};

namespace {

// Values are matched to fields by position and seven of them share one type, so a swapped pair
// would still compile and report the wrong outcome.
constexpr ClientSubStation::Form kObjectForm{true,
                                             ZV_STATION_CODE(ERR, SubscribeDuplicate, 121),
                                             ZV_STATION_CODE(ERR, RegisterCallbackError, 163),
                                             ZV_STATION_CODE(SUCCESS, OK, 170),
                                             ZV_STATION_CODE(ERR, CreateDDSReaderError, 132),
                                             ZV_STATION_CODE(ERR, RegisterCallbackError, 138),
                                             ZV_STATION_CODE(ERR, CreateDDSReaderError, 154),
                                             ZV_STATION_CODE(SUCCESS, OK, 158)};
// With false, Attach passes the subscription's own mode to RegisterCallback and leaves the
// raw-sample settings alone.
constexpr ClientSubStation::Form kMemberForm{false,
                                             ZV_STATION_CODE(ERR, SubscribeDuplicate, 68),
                                             ZV_STATION_CODE(ERR, RegisterCallbackError, 104),
                                             ZV_STATION_CODE(SUCCESS, OK, 107),
                                             ZV_STATION_CODE(ERR, CreateDDSReaderError, 79),
                                             ZV_STATION_CODE(ERR, RegisterCallbackError, 85),
                                             ZV_STATION_CODE(ERR, CreateDDSReaderError, 95),
                                             ZV_STATION_CODE(SUCCESS, OK, 99)};

}  // namespace

// The participant must not be null: the agent makers and Attach use it without a test.
ClientSubStation::ClientSubStation(std::shared_ptr<DDSAgent::INorthCLIParticipant> participant)
    : m_participant(std::move(participant)) {}

// Agents wrap readers made by the participant, so they are destroyed here while m_participant is
// still held, whatever the order of the members.
ClientSubStation::~ClientSubStation() { m_agents.clear(); }

ResultCode ClientSubStation::CreateReader(const SubscriptionRefData& subscription, SubscribeDataCallback callback,
                                          const std::vector<std::string>& objects, const std::uint32_t* modelVersion,
                                          SampleStampsPtr stamps) {
    // The maker captures by reference, which holds because Attach calls it, if at all, before
    // Register returns. When the topic already has an agent it is not called, and `objects` and
    // `modelVersion` go unused.
    return Register(
        kObjectForm, subscription, std::move(callback),
        [&] { return m_participant->CreateObjectAgent(subscription.TopicId, objects); }, modelVersion,
        std::move(stamps));
}

ResultCode ClientSubStation::CreateReader(const SubscriptionRefData& subscription,
                                          const DDSAgent::DynMemberList& members, SubscribeDataCallback callback,
                                          const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                          SampleStampsPtr stamps) {
    return Register(
        kMemberForm, subscription, std::move(callback),
        [&] { return m_participant->CreateAgent(subscription.TopicId, members, indexes); }, modelVersion,
        std::move(stamps));
}

ResultCode ClientSubStation::UpdateReader(const SubscriptionRefData& subscription, SubscribeDataCallback callback,
                                          const std::vector<std::string>& objects, const std::uint32_t* modelVersion,
                                          SampleStampsPtr stamps) {
    return Move(
        kObjectForm, subscription, std::move(callback),
        [&] { return m_participant->CreateObjectAgent(subscription.TopicId, objects); }, modelVersion,
        std::move(stamps));
}

ResultCode ClientSubStation::UpdateReader(const SubscriptionRefData& subscription,
                                          const DDSAgent::DynMemberList& members, SubscribeDataCallback callback,
                                          const std::vector<std::uint32_t>& indexes, const std::uint32_t* modelVersion,
                                          SampleStampsPtr stamps) {
    return Move(
        kMemberForm, subscription, std::move(callback),
        [&] { return m_participant->CreateAgent(subscription.TopicId, members, indexes); }, modelVersion,
        std::move(stamps));
}

// A callback name is unique within the station, not just within a topic: a name registered for
// topic A is refused for topic B as well, and has to be moved with UpdateReader instead.
ResultCode ClientSubStation::Register(const Form& form, const SubscriptionRefData& subscription,
                                      SubscribeDataCallback callback, const AgentMaker& makeAgent,
                                      const std::uint32_t* modelVersion, SampleStampsPtr stamps) {
    const std::string& name = subscription.Name;
    if (m_topicOfCallback.count(name) != 0) {
        ZV_LOG(Error, ZV_FN_CREATE, "Callback:", name + " already exsist!");
        return form.duplicate;
    }
    const ResultCode code = Attach(form, subscription, std::move(callback), makeAgent, modelVersion, std::move(stamps));
    // The name is recorded only after Attach succeeds, so a failed creation can be tried again
    // without being taken for a duplicate.
    if (code >= 0) {
        m_topicOfCallback.emplace(name, subscription.TopicId);
    }
    return code;
}

ResultCode ClientSubStation::Move(const Form& form, const SubscriptionRefData& subscription,
                                  SubscribeDataCallback callback, const AgentMaker& makeAgent,
                                  const std::uint32_t* modelVersion, SampleStampsPtr stamps) {
    const std::string& name = subscription.Name;
    const auto recorded = m_topicOfCallback.find(name);
    if (recorded == m_topicOfCallback.end()) {
        ZV_LOG(Error, ZV_FN_UPDATE, "Callback: ", name + "'s agent not found!");
        return ZV_RESULT_CODE(ERR, SER, TopicNotFound, SER_ClientSubStation_CPP);
    }
    // A copy, because the record is overwritten with the new topic below while the former one is
    // still needed for the log.
    const std::string former = recorded->second;
    // This iterator is used again after Attach may have inserted another agent, so the map type
    // must keep iterators valid across insertions.
    const auto formerAgent = m_agents.find(former);
    if (formerAgent == m_agents.end()) {
        ZV_LOG(Error, ZV_FN_UPDATE, "Callback: ", name + " Topic:" + former + "'s agent not found!");
        return ZV_RESULT_CODE(ERR, SER, TopicNotFound, SER_ClientSubStation_CPP);
    }
    const bool sameTopic = former == subscription.TopicId;
    // The agent knows the callback by name, so the old registration has to go before Attach
    // registers the same name again. The result is ignored on purpose: an agent left empty here is
    // found and reused by Attach.
    if (sameTopic) {
        TakeOff(name, *formerAgent->second);  // the agent stays for the callback that replaces this one
    }
    const ResultCode code = Attach(form, subscription, std::move(callback), makeAgent, modelVersion, std::move(stamps));
    // When a move to another topic fails, the callback is still registered with its former topic
    // and the record still names that topic.
    if (code < 0) {
        return code;
    }
    recorded->second = subscription.TopicId;
    // The former topic is let go only after the new one is in place. Moving X from T1 to T2
    // attaches X to T2, records T2, takes X off T1, and removes T1's agent if X was its last
    // callback.
    if (!sameTopic && TakeOff(name, *formerAgent->second)) {
        ZV_LOG(Info, ZV_FN_UPDATE, "No session subscribe to topic:", former + " delete agent.");
        RemoveAgent(formerAgent);
    }
    return code;
}

ResultCode ClientSubStation::Attach(const Form& form, const SubscriptionRefData& subscription,
                                    SubscribeDataCallback callback, const AgentMaker& makeAgent,
                                    const std::uint32_t* modelVersion, SampleStampsPtr stamps) {
    const std::string& name = subscription.Name;
    const std::string& topic = subscription.TopicId;
    const std::int32_t mode = static_cast<std::int32_t>(subscription.Config.Mode);
    // Only the registration ignores the mode in object form; the reliability of a new reader below
    // still follows it.
    const std::int32_t registrationMode = form.objectForm ? 0 : mode;
    // Raw samples follow the byte order and alignment of the topic's newest subscription.
    const auto setRawSettings = [&](ClientSubAgent& agent) {
        if (form.objectForm) {
            // The agent is given the opposite of IsBigEndian: a big-endian subscription passes
            // false.
            agent.SetSubscribeInfo(name, subscription.Config.AlignInfo, !subscription.Config.IsBigEndian);
        }
    };
    // A further callback joins the topic's agent as it is. Its model version, its member or object
    // list and the reliability its mode would ask for have no effect, since the reader is already
    // set up.
    if (const auto found = m_agents.find(topic); found != m_agents.end()) {
        ZV_LOG(Info, ZV_FN_CREATE, "Found topic:", topic + "'s agent, register callback only.");
        if (!found->second->RegisterCallback(name, std::move(callback), registrationMode, std::move(stamps))) {
            return form.refusedByExistingAgent;
        }
        setRawSettings(*found->second);
        return form.registeredWithExistingAgent;
    }
    ZV_LOG(Info, ZV_FN_CREATE, "Topic:", topic + "'s agent not found, creating new agent, callback:" + name);
    std::unique_ptr<DDSAgent::INorthCLIDDSAgent> readerAgent = makeAgent();
    ZV_LOG(Info, ZV_FN_CREATE, "Topic:", topic + "'s agent create done.");
    if (!readerAgent) {
        return form.noAgent;
    }
    // The new agent is owned by this function until it enters the map, so each failure return
    // below destroys it and leaves m_agents unchanged.
    auto agent = std::make_unique<ClientSubAgent>(std::move(readerAgent), m_participant->Clock());
    // Registering comes before Initial, so the callback is already in place when the reader is set
    // up.
    if (!agent->RegisterCallback(name, std::move(callback), registrationMode, std::move(stamps))) {
        return form.refusedByNewAgent;
    }
    setRawSettings(*agent);
    // For example, mode 3 gives true and mode 1 gives false. The first subscription of a topic
    // decides this for later ones too.
    const bool reliable = IsReliableMode(mode);
    if (!agent->Initial(topic, modelVersion, &reliable)) {
        return form.initialFailed;
    }
    // The lock is taken only for the insertion: FindProxy is not held up while the reader is made,
    // and can find an agent only after Initial has succeeded.
    std::lock_guard lock(m_agentsMutex);
    m_agents.emplace(topic, std::move(agent));
    return form.created;
}

ResultCode ClientSubStation::DeleteReader(const std::string& callbackName) {
    const auto recorded = m_topicOfCallback.find(callbackName);
    if (recorded == m_topicOfCallback.end()) {
        ZV_LOG(Error, ZV_FN_DELETE, "Callback: ", callbackName + "'s agent not found!");
        return ZV_STATION_CODE(ERR, TopicNotFound, 179);
    }
    // A copy, because erasing the record below destroys the string that the last log line still
    // needs.
    const std::string topic = recorded->second;
    ZV_LOG(Debug, ZV_FN_DELETE, "Delete callback:", callbackName + " related to topic:" + topic);
    const auto agent = m_agents.find(topic);
    if (agent == m_agents.end()) {
        ZV_LOG(Error, ZV_FN_DELETE, "Callback: ", callbackName + " Topic:" + topic + "'s agent not found!");
        return ZV_STATION_CODE(ERR, TopicNotFound, 187);
    }
    const bool noCallbackLeft = TakeOff(callbackName, *agent->second);
    m_topicOfCallback.erase(recorded);
    if (noCallbackLeft) {
        ZV_LOG(Info, ZV_FN_DELETE, "No session subscribe to topic:", topic + " delete agent.");
        RemoveAgent(agent);
    }
    return ZV_STATION_CODE(SUCCESS, OK, 198);
}

// Undoes both things Attach may have set for a name, its registration and its raw-sample settings,
// and returns true when the agent has no callback left. The caller decides whether the agent then
// goes.
bool ClientSubStation::TakeOff(const std::string& callbackName, ClientSubAgent& agent) {
    agent.UnRegisterCallback(callbackName);
    agent.EraseSubscribeInfo(callbackName);
    return agent.HasNoCallback();
}

// Locals are destroyed in reverse order, so the holder must be declared before the lock. Swapped,
// the agent's destructor would run under m_agentsMutex and block FindProxy, or deadlock if it
// waited for a thread in there.
void ClientSubStation::RemoveAgent(Agents::iterator agent) {
    std::unique_ptr<ClientSubAgent> unused;  // destroyed once the agent map's lock is let go
    std::lock_guard lock(m_agentsMutex);
    unused = std::move(agent->second);
    m_agents.erase(agent);
}

std::string ClientSubStation::GetTopicOfCallback(const std::string& callbackName) const {
    const auto found = m_topicOfCallback.find(callbackName);
    return found == m_topicOfCallback.end() ? std::string() : found->second;
}

// Returns copies, so a caller can walk the list and call DeleteReader for each name while the map
// itself shrinks.
std::vector<std::string> ClientSubStation::CallbackNames() const {
    std::vector<std::string> names;
    for (const auto& [name, topic] : m_topicOfCallback) {
        names.push_back(name);
    }
    return names;
}

// The caller shares ownership of the proxy, so the proxy outlives the lock and even the removal of
// its agent. Null means the topic has no agent.
std::shared_ptr<DDSAgent::NorthCLICBProxy> ClientSubStation::FindProxy(const std::string& topic) const {
    std::lock_guard lock(m_agentsMutex);
    const auto found = m_agents.find(topic);
    return found == m_agents.end() ? nullptr : found->second->Proxy();
}

}  // namespace Varnix::PF::Service
