/*
 * Plays a controller's notices into the plug-in through the client library's test hooks, and finds
 * the ids that tests need for it. The notifying functions look up a callback name in the library's
 * current subscriptions, build an attribute in the expected byte layout and deliver it to that
 * callback. The session and topic ids of a link are instead read from the log lines the host
 * recorded, so those functions depend on the wording of these lines and find nothing once they are
 * cleared.
 */
#include "ControllerNotices.h"

#include <optional>

#include "LoadedPlugin.h"
#include "hostdrv/HostRecorder.h"

namespace MardelTesting {

using Varnix::PF::External::AttributeInfo;

namespace {

namespace Hook = Varnix::PF::External::TestHook;

// The first use loads the library and the plug-in, as Loaded() does this on demand.
const Hook::Entries& Library() { return Loaded().library; }

// Where the role number starts in the redundancy value; the bytes before it are sent as zeros.
constexpr std::size_t kRoleOffset = 8;

// Lowest byte first, after `offset` zero bytes: Le32(1, 8) gives 12 bytes, all zero but the one at
// index 8.
std::vector<std::uint8_t> Le32(std::uint32_t number, std::size_t offset = 0) {
    std::vector<std::uint8_t> bytes(offset + 4, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(number >> (8 * i));
    }
    return bytes;
}

AttributeInfo Attribute(const std::string& name, const std::string& type, std::vector<std::uint8_t> bytes) {
    AttributeInfo attribute;
    attribute.Name = name;
    attribute.DataType = type;
    attribute.Value = std::move(bytes);
    return attribute;
}

// Takes the first state callback that fits. With an address, a callback without a known station
// does not fit.
std::optional<std::string> StateCallbackOf(const std::string& sessionId, const std::string& address = {}) {
    const Hook::Subscriptions subscriptions = Library().currentSubscriptions();
    for (const auto& [name, session] : subscriptions.stateSessions) {
        const auto station = subscriptions.stateStations.find(name);
        if (session == sessionId && (address.empty() || (station != subscriptions.stateStations.end() &&
                                                         station->second.rfind(address + ":", 0) == 0))) {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace

// The values keep their order and all carry the same attribute name; an empty list still delivers
// a sample, one without attributes.
void DeliverValues(const std::string& topicId, const std::vector<SampleValue>& values) {
    std::vector<AttributeInfo> attributes;
    for (const SampleValue& value : values) {
        attributes.push_back(Attribute("Value", value.type, value.bytes));
    }
    Library().deliverValues(topicId, attributes);
}

bool NotifyExecutionState(const std::string& sessionId, bool running, const std::string& address) {
    const auto callback = StateCallbackOf(sessionId, address);
    if (callback) {
        Library().deliverChange(*callback, {Attribute("ExeState", "RTExecutionState", Le32(running ? 3 : 1))});
    }
    return callback.has_value();
}

bool NotifyRole(const std::string& sessionId, bool active) {
    const auto callback = StateCallbackOf(sessionId);
    if (callback) {
        // An active controller is number 0 and the other 1, the reverse of the flag, stored in
        // bytes 8 to 11.
        Library().deliverChange(*callback,
                                {Attribute("RedunInfo", "RedundancyInfo", Le32(active ? 0 : 1, kRoleOffset))});
    }
    return callback.has_value();
}

bool NotifyChangedTopic(const std::string& sessionId, const std::string& topicId) {
    std::string changeCallback;
    std::string controllerTopic;
    // One copy serves both lookups, so the topic and the change callback come from the same state.
    const Hook::Subscriptions subscriptions = Library().currentSubscriptions();
    // The map leads from the controller's topic to the plug-in's id, so the id is searched for
    // among the values.
    for (const auto& [topic, name] : subscriptions.topicCallbacks) {
        if (name == topicId) {
            controllerTopic = topic;
        }
    }
    for (const auto& [name, session] : subscriptions.changeSessions) {
        if (session == sessionId) {
            changeCallback = name;
        }
    }
    // Both names are needed; when either is not found, nothing is delivered.
    if (changeCallback.empty() || controllerTopic.empty()) {
        return false;
    }
    // The map travels as text, key and value on lines of their own: the topic, then "1".
    const std::string lines = controllerTopic + "\n1\n";
    Library().deliverChange(changeCallback,
                            {Attribute("SubscribeChangedTopics", "map<string,string>", {lines.begin(), lines.end()})});
    return true;
}

std::vector<std::string> SubscribedTopics() {
    std::vector<std::string> topics;
    for (const auto& entry : Library().currentSubscriptions().topicCallbacks) {
        topics.push_back(entry.second);
    }
    return topics;
}

std::string SessionOf(const std::string& ip) {
    // The last connect line of the link names the session last.
    std::string session;
    for (const auto& line : HostDrv::LogLines()) {
        if (line.text.find("sessionExternal->Connect result") != std::string::npos &&
            line.text.find("ip[" + ip + "]") != std::string::npos) {
            // The 8 skips "session[" itself, and the 1 taken off the length drops the closing
            // bracket: a line ending in "session[42]" gives "42".
            const std::size_t start = line.text.rfind("session[") + 8;
            session = line.text.substr(start, line.text.size() - start - 1);
        }
    }
    return session;
}

std::vector<std::string> TopicsOf(const std::string& ip) {
    std::vector<std::string> topics;
    for (const auto& line : HostDrv::LogLines()) {
        const std::string tail = "   IP " + ip + "]]]";
        // The size check comes before the subtraction, which would wrap around on a line shorter
        // than the tail.
        if (line.text.rfind("Subscribe [[[Topic ", 0) == 0 && line.text.size() > tail.size() &&
            line.text.compare(line.text.size() - tail.size(), tail.size(), tail) == 0) {
            // The id lies between the 19 characters of "Subscribe [[[Topic " and the tail.
            topics.push_back(line.text.substr(19, line.text.size() - 19 - tail.size()));
        }
    }
    return topics;
}

void DeliverFirstSamples(const std::string& ip) {
    for (const std::string& topic : TopicsOf(ip)) {
        DeliverValues(topic, {});
    }
}

SampleValue CountedString(const std::string& text, std::uint8_t statedLength) {
    // The stated length is not checked against the text: "abc" with 5 gives the bytes 254, 5 and
    // the three characters.
    SampleValue value{"STRING", {254, statedLength}};
    value.bytes.insert(value.bytes.end(), text.begin(), text.end());
    return value;
}

}  // namespace MardelTesting
