#include "ChangeEvents.h"

#include <atomic>

#include "MardelLog.h"

std::mutex g_ConnectCBMutex;
std::map<std::string, RecordedEvent<std::int32_t>> g_ConnectCB;
std::mutex g_SubchangeCBMutex;
std::map<std::string, RecordedEvent<SubChangeEvent>> g_SubchangeCB;

using Mardel::kLogNormal;
using Mardel::kLogWarning;

namespace {

std::atomic<EventOrdinal> gLastOrdinal{0};

// The event with the next ordinal; taken under the map's mutex, so that a drop sees every event of its ordinals.
template <typename Event>
RecordedEvent<Event> Recorded(const Event& event) {
    return {event, ++gLastOrdinal};
}

// Erases the session's entry of `events` when it was recorded at or before `upTo`; true when it did.
template <typename Event>
bool EraseUpTo(std::map<std::string, RecordedEvent<Event>>& events, const std::string& sessionId, EventOrdinal upTo,
               Event& erased) {
    const auto entry = events.find(sessionId);
    if (entry == events.end() || entry->second.ordinal > upTo) {
        return false;
    }
    erased = std::move(entry->second.event);
    events.erase(entry);
    return true;
}

}  // namespace

EventOrdinal LastEventOrdinal() { return gLastOrdinal.load(); }

void DropSessionEvents(const std::string& sessionId, EventOrdinal upTo) {
    std::int32_t state = 0;
    bool dropped = false;
    {
        std::lock_guard lock(g_ConnectCBMutex);
        dropped = EraseUpTo(g_ConnectCB, sessionId, upTo, state);
    }
    if (dropped) {
        MARDEL_LOG(kLogNormal, "DropSessionEvents", " DropSessionEvents [ConnectCB] session[%s] connectState[%d]",
                   sessionId.c_str(), state);
    }
    SubChangeEvent event;
    {
        std::lock_guard lock(g_SubchangeCBMutex);
        dropped = EraseUpTo(g_SubchangeCB, sessionId, upTo, event);
    }
    if (dropped) {
        MARDEL_LOG(kLogNormal, "DropSessionEvents",
                   " DropSessionEvents [SubchangeCB] session[%s] topic[%s] eMardelChangeState[%d]", sessionId.c_str(),
                   event.topic.c_str(), static_cast<int>(event.state));
    }
}

void UpdateMapConnectCB(const std::string& sessionId, std::int32_t state) {
    std::lock_guard lock(g_ConnectCBMutex);
    const auto [entry, inserted] = g_ConnectCB.insert_or_assign(sessionId, Recorded(state));
    if (inserted) {
        MARDEL_LOG(kLogNormal, "UpdateMapConnectCB", " UpdateMapConnectCB [emplace] session[%s] connectState [%d]",
                   sessionId.c_str(), state);
    } else {
        MARDEL_LOG(kLogNormal, "UpdateMapConnectCB", " UpdateMapConnectCB [cover] session[%s] connectState [%d]",
                   sessionId.c_str(), state);
    }
}

std::int32_t PopMapConnectCB(const std::string& sessionId) {
    std::lock_guard lock(g_ConnectCBMutex);
    const auto entry = g_ConnectCB.find(sessionId);
    if (entry == g_ConnectCB.end()) {
        MARDEL_LOG(kLogNormal, "PopMapConnectCB", " PopMapConnectCB [NOCONNCHG] session[%s]", sessionId.c_str());
        return 0;
    }
    const std::int32_t state = entry->second.event;
    g_ConnectCB.erase(entry);
    MARDEL_LOG(kLogNormal, "PopMapConnectCB", " PopMapConnectCB [ConnectCB] session[%s] connectState[%d]",
               sessionId.c_str(), state);
    return state;
}

void UpdateMapSubchangeCB(const std::string& sessionId, const SubChangeEvent& event) {
    std::lock_guard lock(g_SubchangeCBMutex);
    const auto [entry, inserted] = g_SubchangeCB.insert_or_assign(sessionId, Recorded(event));
    const auto state = static_cast<int>(event.state);
    if (inserted) {
        MARDEL_LOG(kLogNormal, "UpdateMapSubchangeCB",
                   " UpdateMapSubchangeCB [emplace] session[%s] SubChangeEvent topic[%s] eMardelChangeState[%d]",
                   sessionId.c_str(), event.topic.c_str(), state);
    } else {
        MARDEL_LOG(kLogNormal, "UpdateMapSubchangeCB",
                   " UpdateMapSubchangeCB [cover] session[%s] SubChangeEvent topic[%s] eMardelChangeState[%d]",
                   sessionId.c_str(), event.topic.c_str(), state);
    }
}

SubChangeEvent PopMapSubchangeCB(const std::string& sessionId) {
    std::lock_guard lock(g_SubchangeCBMutex);
    const auto entry = g_SubchangeCB.find(sessionId);
    if (entry == g_SubchangeCB.end()) {
        MARDEL_LOG(kLogNormal, "PopMapSubchangeCB", " PopMapSubchangeCB [NOSUBCHG] session[%s]", sessionId.c_str());
        return {};
    }
    SubChangeEvent event = std::move(entry->second.event);
    g_SubchangeCB.erase(entry);
    MARDEL_LOG(kLogNormal, "PopMapSubchangeCB",
               " PopMapSubchangeCB [SubchangeCB] session[%s] topic[%s] eMardelChangeState[%d]", sessionId.c_str(),
               event.topic.c_str(), static_cast<int>(event.state));
    return event;
}

void ConnectCB(const std::string& sessionId, std::string state) {
    MARDEL_LOG(kLogNormal, "CQ7Device::ConnectCB", "CQ7Device::ConnectCB sessionId[%s] connectState[%s] ",
               sessionId.c_str(), state.c_str());
    if (state == "DisConnected" || state == "NotConnected") {
        UpdateMapConnectCB(sessionId, kConnectStateLost);
    }
}

namespace {

// The event of a state word; Nothing for a word that is none of them.
eMardelChangeState StateOfWord(const std::string& word) {
    if (word == "Stop") {
        return eMardelChangeState::PlcStop;
    }
    if (word == "Run") {
        return eMardelChangeState::PlcRun;
    }
    if (word == "Active") {
        return eMardelChangeState::Active;
    }
    return word == "Backup" ? eMardelChangeState::Backup : eMardelChangeState::Nothing;
}

}  // namespace

void SubChangeCB(const std::string& sessionId, const std::vector<std::string>& items,
                 Varnix::PF::External::eSubChangeState state) {
    const int code = static_cast<int>(state);
    if (items.empty()) {
        MARDEL_LOG(kLogNormal, "CQ7Device::SubChangeCB",
                   "CQ7Device::SubChangeCB plcState == eSubChangeState::PLCState [%d],  topicArray is [empty] "
                   "sessiond[%s] ",
                   code, sessionId.c_str());
    } else {
        MARDEL_LOG(kLogNormal, "CQ7Device::SubChangeCB",
                   "CQ7Device::SubChangeCB plcState == eSubChangeState::PLCState [%d],  PLCState is [%s] sessiond[%s] ",
                   code, items[0].c_str(), sessionId.c_str());
    }
    const std::string first = items.empty() ? std::string() : items[0];
    switch (state) {
        case Varnix::PF::External::Variable:
            MARDEL_LOG(kLogNormal, "CQ7Device::SubChangeCB",
                       "plcState == eSubChangeState::Variable, session need reSubscrib ");
            UpdateMapSubchangeCB(sessionId, {std::string(), eMardelChangeState::Variable});
            return;
        case Varnix::PF::External::PLCState:
            MARDEL_LOG(kLogNormal, "CQ7Device::SubChangeCB", "plcState == eSubChangeState::PLCState,  PLCState is [%s]",
                       first.c_str());
            break;
        case Varnix::PF::External::Redundancy:
            break;
        default:
            MARDEL_LOG(kLogWarning, "CQ7Device::SubChangeCB",
                       "plcState != eSubChangeState::Variable && plcState != eSubChangeState::PLCState. plcState[%d]",
                       code);
            return;
    }
    const eMardelChangeState event = StateOfWord(first);
    const bool roleWord = event == eMardelChangeState::Active || event == eMardelChangeState::Backup;
    if (event != eMardelChangeState::Nothing && (state == Varnix::PF::External::PLCState || roleWord)) {
        UpdateMapSubchangeCB(sessionId, {first, event});
    }
}
