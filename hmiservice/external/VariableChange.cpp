#include "external/VariableChange.h"

#include <nlohmann/json.hpp>

#include "common/LogStatement.h"
#include "ddsagent/ClientSubDriver.h"
#include "external/ExternalRegistry.h"
#include "service/SessionRecords.h"

namespace Varnix::PF::External {

namespace {

#define ZV_FN_STATE_CB "Varnix::PF::External::VariableStateCallback"
#define ZV_FN_VARIABLE_CHANGE "Varnix::PF::External::HandleVariableChange"

constexpr std::uint32_t kVariableChangeNotice = 2;

std::string Lookup(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto entry = map.find(key);
    return entry == map.end() ? std::string() : entry->second;
}

}  // namespace

void VariableStateCallback(const std::string& name, const Service::SubStateData& notice) {
    const std::string callbackId = name.substr(0, name.find(Service::kSubStateSuffix));
    const std::string topicId = ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        for (const auto& [topic, callbackName] : registry.TopicCallbackNameMap) {
            if (callbackName == callbackId) {
                return topic;
            }
        }
        return std::string();
    });
    if (topicId.empty()) {
        ZV_LOG(Error, ZV_FN_STATE_CB, "Cannot find callback ", callbackId + "'s topicId!");
        return;
    }
    if (notice.State != kVariableChangeNotice) {
        return;
    }
    ZV_LOG(Warn, ZV_FN_STATE_CB, "CallbackId ",
           callbackId + " topicid " + topicId + " receive VariableChange notify message " + notice.Text);
    HandleVariableChange(topicId, notice.Text);
}

void HandleVariableChange(const std::string& topicId, const std::string& text) {
    const nlohmann::json notice = nlohmann::json::parse(text, nullptr, false);
    if (notice.is_discarded()) {
        ZV_LOG(Error, ZV_FN_VARIABLE_CHANGE, "Json parse error!", "");
        return;
    }
    std::string address;
    std::string sessionId;
    std::string callbackName;
    SubChangeCallback onChange;
    ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        address = Lookup(registry.TopicSubAddressMap, topicId);
        sessionId = Lookup(registry.SubChangeSessionMap, topicId);
        callbackName = Lookup(registry.TopicCallbackNameMap, topicId);
        onChange = registry.UserSubChangeCallback;
    });
    Service::ClientSubStation* station = Service::ClientSubDriver::GetInstance()->FindStation(address);
    if (station == nullptr || station->FindAgent(topicId) == nullptr) {
        return;
    }
    if (!notice.is_object()) {
        return;
    }
    const auto deleted = notice.find("delete");
    if (deleted != notice.end() && *deleted == "deleted") {
        ZV_LOG(Warn, ZV_FN_VARIABLE_CHANGE, "All member is deleted!", "");
        if (onChange) {
            onChange(sessionId, {callbackName}, eSubChangeState::Variable);
        }
    }
}

}  // namespace Varnix::PF::External
