#include "ChangeEvents.h"

#include "MardelLog.h"

std::mutex g_ConnectCBMutex;
std::map<std::string, std::int32_t> g_ConnectCB;
std::mutex g_SubchangeCBMutex;
std::map<std::string, SubChangeEvent> g_SubchangeCB;

using Mardel::kLogNormal;

void UpdateMapConnectCB(const std::string& sessionId, std::int32_t state) {
    std::lock_guard lock(g_ConnectCBMutex);
    const auto [entry, inserted] = g_ConnectCB.insert_or_assign(sessionId, state);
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
    const std::int32_t state = entry->second;
    g_ConnectCB.erase(entry);
    MARDEL_LOG(kLogNormal, "PopMapConnectCB", " PopMapConnectCB [ConnectCB] session[%s] connectState[%d]",
               sessionId.c_str(), state);
    return state;
}

void UpdateMapSubchangeCB(const std::string& sessionId, const SubChangeEvent& event) {
    std::lock_guard lock(g_SubchangeCBMutex);
    const auto [entry, inserted] = g_SubchangeCB.insert_or_assign(sessionId, event);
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
    SubChangeEvent event = std::move(entry->second);
    g_SubchangeCB.erase(entry);
    MARDEL_LOG(kLogNormal, "PopMapSubchangeCB",
               " PopMapSubchangeCB [SubchangeCB] session[%s] topic[%s] eMardelChangeState[%d]", sessionId.c_str(),
               event.topic.c_str(), static_cast<int>(event.state));
    return event;
}
