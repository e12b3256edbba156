/*
 * Turns state notices of variable subscriptions into updates of the topic's reader or a report to
 * the caller. VariableStateCallback finds the session topic that belongs to the callback name and
 * passes on only variable-change notices. HandleVariableChange parses their JSON text, copies what
 * it needs from the shared registry in one locked step, and then works on the copies. Lists of
 * member positions go to the proxy that serves the topic, while the deletion of the whole content
 * goes to the caller's change callback.
 */
#include "VariableChange.h"

#include <cmath>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/LogStatement.h"
#include "ddsagent/ClientSubDriver.h"
#include "ExternalRegistry.h"
#include "service/SessionRecords.h"

namespace Varnix::PF::External {

namespace {

#define ZV_FN_STATE_CB "Varnix::PF::External::VariableStateCallback"
#define ZV_FN_VARIABLE_CHANGE "Varnix::PF::External::HandleVariableChange"

constexpr std::uint32_t kVariableChangeNotice = 2;
constexpr const char* kDeleteKey = "delete";
constexpr const char* kInvisibleKey = "invisible";
constexpr const char* kAllDeleted = "deleted";
// 2 to the power of 63, which a double holds exactly; the largest 64-bit integer itself would be
// rounded.
constexpr double kInt64Limit = 9223372036854775808.0;

template <class Key>
std::string Lookup(const std::map<Key, std::string>& map, const Key& key) {
    // A missing key gives an empty text and, unlike operator[], adds no entry to the map.
    const auto entry = map.find(key);
    return entry == map.end() ? std::string() : entry->second;
}

// One member position of a list: booleans and numbers, floating ones truncated. A floating number that no
// 64-bit integer holds is refused rather than converted.
std::optional<std::uint32_t> Position(const nlohmann::json& item) {
    if (item.is_boolean()) {
        return item.get<bool>() ? 1 : 0;
    }
    // Must precede the signed test, because the library reports unsigned numbers as integers too.
    if (item.is_number_unsigned()) {
        return static_cast<std::uint32_t>(item.get<std::uint64_t>());
    }
    if (item.is_number_integer()) {
        return static_cast<std::uint32_t>(item.get<std::int64_t>());
    }
    if (item.is_number_float()) {
        const double value = std::trunc(item.get<double>());
        // Written as a negation so that NaN, for which both comparisons are false, is refused as
        // well.
        if (!(value > -kInt64Limit && value < kInt64Limit)) {
            return std::nullopt;
        }
        // Goes through the signed type because converting a negative double straight to an
        // unsigned one is undefined. A 3.9 was truncated to 3 above.
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
    }
    return std::nullopt;
}

// The member positions of a "delete" or "invisible" entry: a text that holds a JSON array. None, with the
// ERROR line, when the entry is anything else.
std::optional<std::vector<std::uint32_t>> Positions(const nlohmann::json& entry) {
    if (entry.is_string()) {
        // With exceptions turned off, bad text gives a discarded value, which is no array and so
        // ends at the error line. The entry must be a text such as "[0, 2]"; an array placed there
        // directly is refused.
        const nlohmann::json list = nlohmann::json::parse(entry.get_ref<const std::string&>(), nullptr, false);
        if (list.is_array()) {
            std::vector<std::uint32_t> positions;
            positions.reserve(list.size());
            for (const nlohmann::json& item : list) {
                const std::optional<std::uint32_t> position = Position(item);
                if (!position) {
                    break;
                }
                positions.push_back(*position);
            }
            // A refused item breaks the loop early and leaves the result shorter: for [1, "x", 3]
            // it is 1 against 3. An empty array passes with 0 against 0 and yields an empty list.
            if (positions.size() == list.size()) {
                return positions;
            }
        }
    }
    ZV_LOG(Error, ZV_FN_VARIABLE_CHANGE, "Json parse error!", "");
    return std::nullopt;
}

}  // namespace

void VariableStateCallback(const std::string& name, const Service::SubStateData& notice) {
    // "cb7SubStateNotify" becomes "cb7". Without the suffix, find returns npos and the whole name
    // is kept.
    const std::string callbackId = name.substr(0, name.find(Service::kSubStateSuffix));
    const std::optional<SessionTopic> topic =
        ExternalRegistry::Instance().Locked([&](RegistryState& registry) -> std::optional<SessionTopic> {
            // Searched by value, since the map leads from topic to callback name. The topic is
            // returned as a copy and stays usable after the locked step.
            for (const auto& [sessionTopic, callbackName] : registry.TopicCallbackNameMap) {
                if (callbackName == callbackId) {
                    return sessionTopic;
                }
            }
            return std::nullopt;
        });
    if (!topic) {
        ZV_LOG(Error, ZV_FN_STATE_CB, "Cannot find callback ", callbackId + "'s topicId!");
        return;
    }
    if (notice.NotifyType != kVariableChangeNotice) {
        return;
    }
    ZV_LOG(
        Warn, ZV_FN_STATE_CB, "CallbackId ",
        callbackId + " topicid " + topic->topicId + " receive VariableChange notify message " + notice.NotifyMessage);
    HandleVariableChange(*topic, notice.NotifyMessage);
}

void HandleVariableChange(const SessionTopic& topic, const std::string& text) {
    const nlohmann::json notice = nlohmann::json::parse(text, nullptr, false);
    if (notice.is_discarded()) {
        ZV_LOG(Error, ZV_FN_VARIABLE_CHANGE, "Json parse error!", "");
        return;
    }
    std::string address;
    std::string sessionId;
    std::string callbackName;
    // One locked step, so that the four results fit together. The callback name has to be looked
    // up before the session id, which is keyed by it.
    const auto onChange = ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        address = Lookup(registry.TopicSubAddressMap, topic);
        callbackName = Lookup(registry.TopicCallbackNameMap, topic);
        sessionId = Lookup(registry.SubChangeSessionMap, callbackName);
        return SessionCallback(registry, topic.session, &SessionCallbacks::UserSubChangeCallback);
    });
    const std::shared_ptr<DDSAgent::NorthCLICBProxy> proxy =
        Service::ClientSubDriver::GetInstance()->FindProxy(address, topic.topicId);
    // Without a reader nothing is applied or reported, not even the deletion of all members.
    if (proxy == nullptr || !notice.is_object()) {
        return;
    }
    const auto deleted = notice.find(kDeleteKey);
    if (deleted != notice.end()) {
        if (*deleted == kAllDeleted) {
            ZV_LOG(Warn, ZV_FN_VARIABLE_CHANGE, "All member is deleted!", "");
            if (onChange) {
                // Called on copies after the locked step has ended. The callback name is the
                // TopicId that the caller got from Subscribe.
                onChange(sessionId, {callbackName}, eSubChangeState::Variable);
            }
        } else {
            std::optional<std::vector<std::uint32_t>> positions = Positions(*deleted);
            if (!positions) {
                // An unreadable "delete" list ends the whole notice, so "invisible" is not applied
                // either. An unreadable "invisible" list, in contrast, leaves the deletions
                // already set.
                return;
            }
            proxy->SetDeletedMembers(std::move(*positions));
        }
    }
    const auto invisible = notice.find(kInvisibleKey);
    if (invisible != notice.end()) {
        std::optional<std::vector<std::uint32_t>> positions = Positions(*invisible);
        if (positions) {
            proxy->SetInvisibleMembers(std::move(*positions));
        }
    }
}

}  // namespace Varnix::PF::External
