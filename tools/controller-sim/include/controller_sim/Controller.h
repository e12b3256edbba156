// What the simulated controller answers, apart from the network: the session handshake, the access
// challenge and its check, attribute storage, subscriptions and heartbeats.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controller_sim/Messages.h"
#include "controller_sim/ObjectImage.h"
#include "controller_sim/Script.h"

namespace Varnix::ControllerSim {

class PairedStore;

struct UserAccount {
    std::string name;
    std::string password;
    std::uint32_t role = 0;
};

struct ControllerConfig {
    std::uint32_t modelVersion = 11;  // the controller's project version: 10, 11 or 12
    std::string family = "Q7";
    std::string hwsku = "Q7-1500";
    std::string firmwareVersion = "1.0.0";
    std::string boardHwid = "SIM0001";
    // Result texts of the second session reply.
    std::vector<std::string> sessionTexts = {R"({"controller":"controller-sim"})", R"({"projectVersion":"1.0.0"})",
                                             R"({"projectVersion":"1.0.0"})"};
    // With user management active, reads, writes and subscriptions need an accepted access first; without,
    // the second session reply says so.
    bool userManagementActive = true;
    std::vector<UserAccount> users;
    // Session ids are this text followed by a number counting from 1; topic ids likewise.
    std::string sessionPrefix = "SIM";
    std::string topicPrefix = "Topic";
    // A redundant pair member's: what keeps the values clients write in step with the other member's.
    std::shared_ptr<PairedStore> pairedStore;
};

// What one connection has settled so far.
struct ConnectionState {
    std::uint32_t version = kHandshakeVersion;  // project version of the requests read next
    std::string sessionId;
    std::optional<std::uint32_t> challenge;  // issued, not yet answered
    std::string challengedUser;
    bool granted = false;
    std::set<std::string> topics;  // subscribed on this connection and not ended yet
};

// Result codes the controller answers with.
namespace ResultCodes {
std::int64_t Success();
std::int64_t Error(std::uint32_t code);
std::int64_t Information(std::uint32_t code);
// Session error codes the controller uses.
constexpr std::uint32_t kRequestTypeError = 8;
constexpr std::uint32_t kTopicNotFound = 15;
constexpr std::uint32_t kUmacDeactivated = 29;
constexpr std::uint32_t kNotAcquireAccess = 30;
constexpr std::uint32_t kPasswordError = 32;
constexpr std::uint32_t kAttributeNameError = 34;
}  // namespace ResultCodes

// What a client digests for the access answer: the first 20 hex digits of the password's SHA-256.
std::string PasswordDigestText(const std::string& password);

// The answer to an access challenge: SHA-1 over the first 20 hex digits of the password's SHA-256,
// followed by the challenge in decimal.
std::array<std::uint8_t, 20> AccessAnswer(const std::string& password, std::uint32_t challenge);

class ListTopic;

// Shared by every connection of one simulated controller; thread-safe.
class Controller {
public:
    explicit Controller(ControllerConfig config);
    ~Controller();

    const ControllerConfig& Config() const { return mConfig; }

    // The replies to one request, in order (none for a heartbeat). Updates the connection's state: after
    // the first session step the connection speaks the lower of the two versions.
    std::vector<Reply> Answer(const Request& request, ConnectionState& connection, const ScriptedAnswer* script);

    using StoredValue = ControllerSim::StoredValue;
    // Stores a value; then tells the value observer of each topic whose sample holds it. A client's write goes
    // through the pair's store instead when the controller is a pair member's.
    void Store(const std::string& object, const std::string& attribute, StoredValue value);
    std::optional<StoredValue> Stored(const std::string& object, const std::string& attribute) const;
    StoredValues Values() const;
    // Topics with a live subscription, and the subscription each stands for.
    std::map<std::string, SubscriptionObject> Subscriptions() const;
    // Ends the subscriptions made on a connection, as its session closes.
    void EndSession(ConnectionState& connection);

    // The current value sample of a topic: an object topic's image, or a list topic's stored values in the layout
    // of its subscribe reply (a variable without a value as a DINT of zero); none when the topic has neither
    // (scripted types, ended) or a value does not fit its layout. A list sample is made outside the lock, from the
    // values as they were when it began: a large one takes a while.
    std::optional<std::vector<std::uint8_t>> Image(const std::string& topic) const;

    // Told, outside the controller's lock, of each topic it assigns to a subscription (with the type name of
    // the topic's samples and the source of its current sample) and of each it ends. Set before requests are
    // served.
    using ImageSource = std::function<std::optional<std::vector<std::uint8_t>>()>;
    struct SampleSource {
        ImageSource current;  // none for a layout a script gave, and for the alive flag
        bool list = false;    // list samples, not an object image
        bool cyclic = false;  // list samples for readers that take only what comes after them: every period
    };
    using SubscriptionObserver =
        std::function<void(const std::string& topic, const std::string& sampleType, bool live, SampleSource source)>;
    void SetSubscriptionObserver(SubscriptionObserver observer) { mObserver = std::move(observer); }
    // Told, outside the controller's lock, of each topic whose sample holds a value that was stored. Set before
    // requests are served.
    using ValueObserver = std::function<void(const std::string& topic)>;
    void SetValueObserver(ValueObserver observer) { mValueObserver = std::move(observer); }

private:
    Reply SessionStep(const Request& request, ConnectionState& connection);
    Reply AccessStep(const Request& request, ConnectionState& connection);
    std::vector<Reply> ReadAttributes(const Request& request);
    Reply WriteAttribute(const Request& request);
    Reply Subscribe(const Request& request, ConnectionState& connection, const ScriptedAnswer* script);
    Reply Unsubscribe(const Request& request, ConnectionState& connection);
    bool EndTopic(const std::string& topic);

    const ControllerConfig mConfig;
    mutable std::mutex mMutex;
    StoredValues mValues;
    std::map<std::string, SubscriptionObject> mSubscriptions;
    std::map<std::string, ObjectImage> mImages;  // of the object topics
    // Of the other topics, unless a script gave their types; shared with an encoding under way.
    std::map<std::string, std::shared_ptr<const ListTopic>> mLists;
    std::map<std::string, int> mHolders;  // sessions that subscribed each live topic
    std::uint32_t mNextSession = 1;
    std::uint32_t mNextTopic = 1;
    SubscriptionObserver mObserver;
    ValueObserver mValueObserver;
};

}  // namespace Varnix::ControllerSim
