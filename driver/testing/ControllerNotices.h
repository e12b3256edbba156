// What the library's subscription readers hand to its callback bridges when samples arrive: values of a
// variable subscription, the execution state and redundancy role of a controller, and its changed topics.
// Tests use them to play a controller's samples through the real bridges into the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MardelTesting {

struct SampleValue {
    std::string type;  // "?" for a value the controller could not read, "STRING" for a counted string
    std::vector<std::uint8_t> bytes;
};

void DeliverValues(const std::string& topicId, const std::vector<SampleValue>& values);
// False when the session has no state subscription. `address`, when given, picks the session among those of that id
// by the controller its variables are subscribed from.
bool NotifyExecutionState(const std::string& sessionId, bool running, const std::string& address = {});
bool NotifyRole(const std::string& sessionId, bool active);
// The controller changed the variables of the plug-in's subscription `topicId` of the session.
bool NotifyChangedTopic(const std::string& sessionId, const std::string& topicId);

// The ids of every variable subscription the library holds, as its data callback names them.
std::vector<std::string> SubscribedTopics();

// The session id of the link to `ip`, and the topic ids subscribed over it, as the plug-in logged them.
std::string SessionOf(const std::string& ip);
std::vector<std::string> TopicsOf(const std::string& ip);

// Hands every subscription made so far over the link to `ip` a sample without values, as the controller's first: the
// plug-in takes them for subscriptions whose samples come, and leaves their link alone.
void DeliverFirstSamples(const std::string& ip);

// A counted string value: the room byte, the length byte, the characters.
SampleValue CountedString(const std::string& text, std::uint8_t statedLength);

}  // namespace MardelTesting
