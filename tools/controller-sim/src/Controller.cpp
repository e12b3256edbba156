/*
 * Answers decoded requests from a map of stored values. What belongs to one connection, its
 * settled version, session id, login challenge and topics, lives in the ConnectionState passed in;
 * values, subscriptions and counters are shared between connections under one mutex. A session
 * request settles the version and an access request the login, which reads, writes and
 * subscriptions need while user management is on. Subscribing builds an encoder for the topic, a
 * later write reports the topics that hold the value, and Image makes the sample. Observers are
 * called with the mutex released, as they may come back for an Image.
 */
#include "controller_sim/Controller.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>

#include "controller_sim/AlivePublisher.h"
#include "controller_sim/ListTopic.h"
#include "controller_sim/PairedStore.h"

namespace Varnix::ControllerSim {
namespace ResultCodes {
namespace {

constexpr std::uint64_t kSessionSubsystem = 1;
constexpr std::uint64_t kServerSessionFile = (kSessionSubsystem << 16) | 8;

// Packs the class into the top four bits, then the subsystem from bit 52, the code from bit 36,
// the file from bit 16 and a 1 at the bottom. Success() is 0x0010000100080001. Class 8 sets the
// sign bit, so errors are negative and information is positive. A code has 16 bits before it runs
// into the subsystem.
std::int64_t Make(std::uint64_t resultClass, std::uint32_t code) {
    return static_cast<std::int64_t>((resultClass << 60) | (kSessionSubsystem << 52) |
                                     (static_cast<std::uint64_t>(code) << 36) | (kServerSessionFile << 16) | 1);
}

}  // namespace

std::int64_t Success() { return Make(0, 0); }
std::int64_t Error(std::uint32_t code) { return Make(8, code); }
std::int64_t Information(std::uint32_t code) { return Make(2, code); }

}  // namespace ResultCodes

namespace {

// Subscription mode whose reply carries the sample layout.
constexpr std::uint32_t kObjectMode = 4;

// Whether the readers of a subscription of the mode are reliable and take the last sample written before they came
// (the connect sequence's subscriptions of changed topics, execution state and role): its samples go out as its
// values change. The others' readers take only what comes after them: their samples go out as they begin and every
// period.
bool TakesLastSample(std::uint32_t mode) { return mode == 2 || mode == 3 || mode == 6; }

// Type name of the object samples.
constexpr const char* kObjectSampleType = "SampleType";

Reply ReplyTo(const Request& request, std::uint32_t responseType) {
    Reply reply;
    reply.responseType = responseType;
    reply.result = ResultCodes::Success();
    reply.signalType = request.signalType;
    reply.responseId = request.requestId;
    return reply;
}

std::uint32_t RandomChallenge() {
    std::uint32_t challenge = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&challenge), sizeof challenge);
    return challenge;
}

bool NeedsAccess(std::uint32_t requestType) {
    return requestType == kGetAttributesRequest || requestType == kSetAttributesRequest ||
           requestType == kSubscribeRequest || requestType == kUnsubscribeRequest;
}

std::uint32_t ReplyClassOf(std::uint32_t requestType) {
    switch (requestType) {
        case kSessionRequest:
            return kSessionReply;
        case kAccessRequest:
            return kAccessReply;
        case kGetAttributesRequest:
            return kGetAttributesReply;
        case kSetAttributesRequest:
            return kSetAttributesReply;
        case kSubscribeRequest:
            return kSubscribeReply;
        case kUnsubscribeRequest:
            return kUnsubscribeReply;
        default:
            return kBaseReply;
    }
}

}  // namespace

std::string PasswordDigestText(const std::string& password) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // Ten of the 32 digest bytes give 20 lower-case hex digits, the high half of a byte first:
    // 0x5A becomes "5a".
    for (int i = 0; i < 10; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

std::array<std::uint8_t, 20> AccessAnswer(const std::string& password, std::uint32_t challenge) {
    // The challenge follows in decimal with nothing between: for challenge 7 the hash covers 21
    // characters, the 20 digits and "7".
    std::string input = PasswordDigestText(password) + std::to_string(challenge);
    std::array<std::uint8_t, 20> answer{};
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), answer.data());
    return answer;
}

Controller::Controller(ControllerConfig config) : mConfig(std::move(config)) {}

Controller::~Controller() = default;

std::vector<Reply> Controller::Answer(const Request& request, ConnectionState& connection,
                                      const ScriptedAnswer* script) {
    if (request.requestType == kHeartbeatRequest) {
        return {};
    }
    if (NeedsAccess(request.requestType) && mConfig.userManagementActive && !connection.granted) {
        Reply refusal = ReplyTo(request, ReplyClassOf(request.requestType));
        refusal.result = ResultCodes::Error(ResultCodes::kNotAcquireAccess);
        // A read ends with a reply of the second step, so its refusal bears that signal too and
        // not the one the request came with.
        if (request.requestType == kGetAttributesRequest) {
            refusal.signalType = kSignalSecondStep;
        }
        return {refusal};
    }
    switch (request.requestType) {
        case kSessionRequest:
            return {SessionStep(request, connection)};
        case kAccessRequest:
            return {AccessStep(request, connection)};
        case kGetAttributesRequest:
            return ReadAttributes(request);
        case kSetAttributesRequest:
            return {WriteAttribute(request)};
        case kSubscribeRequest:
            return {Subscribe(request, connection, script)};
        case kUnsubscribeRequest:
            return {Unsubscribe(request, connection)};
        default:
            return {};
    }
}

Reply Controller::SessionStep(const Request& request, ConnectionState& connection) {
    Reply reply = ReplyTo(request, kSessionReply);
    reply.modelVersion = mConfig.modelVersion;
    if (request.signalType == kSignalFirstStep) {
        std::uint32_t clientVersion = request.session ? request.session->modelVersion : 0;
        // The lower of the two versions counts: a client at 12 and a model at 11 settle on 11. A
        // client that gives none, or 0, gets the model's. The reply still carries the controller's
        // own version.
        connection.version = clientVersion == 0 ? mConfig.modelVersion : std::min(clientVersion, mConfig.modelVersion);
        return reply;
    }
    if (request.signalType != kSignalSecondStep) {
        reply.result = ResultCodes::Error(ResultCodes::kRequestTypeError);
        return reply;
    }
    // One id per connection: a repeated second step gets the same one. The lock is for the
    // counter, which connections share.
    if (connection.sessionId.empty()) {
        std::lock_guard lock(mMutex);
        connection.sessionId = mConfig.sessionPrefix + std::to_string(mNextSession++);
    }
    reply.serverSessionId = connection.sessionId;
    reply.family = mConfig.family;
    reply.hwsku = mConfig.hwsku;
    reply.firmwareVersion = mConfig.firmwareVersion;
    reply.boardHwid = mConfig.boardHwid;
    reply.texts = mConfig.sessionTexts;
    if (!mConfig.userManagementActive) {
        reply.result = ResultCodes::Information(ResultCodes::kUmacDeactivated);
    }
    return reply;
}

Reply Controller::AccessStep(const Request& request, ConnectionState& connection) {
    Reply reply = ReplyTo(request, kAccessReply);
    if (request.signalType != kSignalSecondStep) {
        // Every user name gets a challenge, so that the answer does not tell which users exist.
        connection.challenge = RandomChallenge();
        connection.challengedUser = request.userName;
        // Asking for a new challenge gives up the access held so far.
        connection.granted = false;
        reply.challenge = *connection.challenge;
        return reply;
    }
    // A challenge is good for one attempt. It is taken out before the check, so a second answer to
    // it finds none, whether the first was right or wrong.
    std::optional<std::uint32_t> challenge = std::exchange(connection.challenge, std::nullopt);
    auto user = std::find_if(mConfig.users.begin(), mConfig.users.end(),
                             [&](const UserAccount& account) { return account.name == request.userName; });
    bool accepted = false;
    if (challenge && user != mConfig.users.end() && request.userName == connection.challengedUser) {
        std::array<std::uint8_t, 20> expected = AccessAnswer(user->password, *challenge);
        accepted = CRYPTO_memcmp(expected.data(), request.response.data(), expected.size()) == 0;
    }
    connection.granted = accepted;
    if (!challenge) {
        reply.result = ResultCodes::Error(ResultCodes::kNotAcquireAccess);
    } else if (!accepted) {
        // An unknown user and a wrong password get the same code.
        reply.result = ResultCodes::Error(ResultCodes::kPasswordError);
    } else {
        reply.role = user->role;
    }
    return reply;
}

std::vector<Reply> Controller::ReadAttributes(const Request& request) {
    std::vector<Reply> replies;
    std::lock_guard lock(mMutex);
    for (const RTAttribute& wanted : request.attributes) {
        auto found = mValues.find({request.objectName, wanted.attrName});
        if (found == mValues.end()) {
            continue;
        }
        Reply& value = replies.emplace_back(ReplyTo(request, kGetAttributesReply));
        value.signalType = kSignalDefault;
        value.attribute = {0, request.objectName, wanted.attrName, found->second.dataType, found->second.value};
    }
    Reply& final = replies.emplace_back(ReplyTo(request, kGetAttributesReply));
    final.signalType = kSignalSecondStep;
    // The closing reply is in the list by now and does not count: three names with one not stored
    // give two values, this reply and a count of 2. The missing name gets no error.
    final.count = static_cast<std::uint32_t>(replies.size() - 1);
    return replies;
}

Reply Controller::WriteAttribute(const Request& request) {
    Reply reply = ReplyTo(request, kSetAttributesReply);
    if (request.objectName.empty() || request.attribute.attrName.empty()) {
        reply.result = ResultCodes::Error(ResultCodes::kAttributeNameError);
        return reply;
    }
    const StoredValue value{request.attribute.dataType, request.attribute.value};
    if (mConfig.pairedStore) {
        // In a pair a value written to one member is to be in both, so the write goes through the
        // shared store.
        mConfig.pairedStore->Write(*this, request.objectName, request.attribute.attrName, value);
    } else {
        Store(request.objectName, request.attribute.attrName, value);
    }
    return reply;
}

Reply Controller::Subscribe(const Request& request, ConnectionState& connection, const ScriptedAnswer* script) {
    Reply reply = ReplyTo(request, kSubscribeReply);
    const SubscriptionObject& subscription = *request.subscription;
    const bool scripted = script != nullptr && script->types;
    // Three kinds of layout: the script's own, an object image, or a list. Object mode on a
    // connection below kDomainVersion falls back to a list.
    const bool imaged = !scripted && subscription.config.mode == kObjectMode && connection.version >= kDomainVersion;
    {
        std::lock_guard lock(mMutex);
        if (!imaged) {
            reply.types = scripted
                              ? *script->types
                              : ListTopic::TypeTexts(subscription, mValues, subscription.config.mode == kObjectMode);
        }
        reply.topicId = script != nullptr && script->topicId ? *script->topicId
                                                             : mConfig.topicPrefix + std::to_string(mNextTopic++);
        mSubscriptions[reply.topicId] = subscription;
        ++mHolders[reply.topicId];
        // A scripted id may be in use already. Its old encoder must go, or Image would go on
        // finding an image where the topic now has a list.
        mImages.erase(reply.topicId);
        mLists.erase(reply.topicId);
        if (imaged) {
            const ObjectImage& image = mImages.emplace(reply.topicId, ObjectImage(subscription, mValues)).first->second;
            reply.types = {"XMLType", image.Description(), kObjectSampleType};
        } else if (!scripted) {
            mLists[reply.topicId] = std::make_shared<const ListTopic>(reply.topicId, subscription, reply.types,
                                                                      connection.version, mValues);
        }
    }
    connection.topics.insert(reply.topicId);
    if (mObserver) {
        // Object samples are of the reply's last type; list samples of the dynamic struct named after the topic.
        const bool objectSamples = !reply.types.empty() && reply.types.front() == "XMLType";
        SampleSource source;
        // Scripted layouts have no encoder here, and the alive flag's samples come from
        // AlivePublisher; for both the source stays empty.
        if (!scripted && !SubscribesAliveFlag(subscription)) {
            // Copies the topic, as the reply may be gone by the time this runs, but keeps a bare
            // pointer to the controller, which must outlive the source.
            source.current = [this, topic = reply.topicId] { return Image(topic); };
            source.list = !imaged;
            source.cyclic = !imaged && !TakesLastSample(subscription.config.mode);
        }
        mObserver(reply.topicId, objectSamples ? reply.types.back() : "dyn" + reply.topicId, true, std::move(source));
    }
    return reply;
}

Reply Controller::Unsubscribe(const Request& request, ConnectionState& connection) {
    Reply reply = ReplyTo(request, kUnsubscribeReply);
    connection.topics.erase(request.topicId);
    // Ends the topic whoever else holds it; the holders are looked at in EndSession.
    if (!EndTopic(request.topicId)) {
        reply.result = ResultCodes::Error(ResultCodes::kTopicNotFound);
    }
    return reply;
}

// A topic that another session subscribed too (a script can give two the same) stays for it.
void Controller::EndSession(ConnectionState& connection) {
    for (const std::string& topic : std::exchange(connection.topics, {})) {
        bool held = false;
        {
            std::lock_guard lock(mMutex);
            const auto holders = mHolders.find(topic);
            // With two holders the first session to end takes the count from 2 to 1 and the topic
            // stays; the second takes it to 0 and ends it. The lock must be released before
            // EndTopic, which takes it itself.
            held = holders != mHolders.end() && --holders->second > 0;
        }
        if (!held) {
            EndTopic(topic);
        }
    }
}

bool Controller::EndTopic(const std::string& topic) {
    {
        std::lock_guard lock(mMutex);
        mHolders.erase(topic);
        mImages.erase(topic);
        mLists.erase(topic);
        // The subscription decides whether the topic was there. Leaving here for an unknown one
        // keeps its end from being reported twice.
        if (mSubscriptions.erase(topic) == 0) {
            return false;
        }
    }
    if (mObserver) {
        mObserver(topic, {}, false, {});
    }
    return true;
}

void Controller::Store(const std::string& object, const std::string& attribute, StoredValue value) {
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mMutex);
        auto key = std::make_pair(object, attribute);
        // Topics are gathered under the lock and reported after it. A topic has an image or a list
        // and not both, so it is named once. The value is not compared with the old one: writing
        // the same value again is reported as well.
        for (const auto& [topic, image] : mImages) {
            if (image.Holds(key)) {
                changed.push_back(topic);
            }
        }
        for (const auto& [topic, list] : mLists) {
            if (list->Holds(key)) {
                changed.push_back(topic);
            }
        }
        // Last, since it moves the key that the loops above compare.
        mValues[std::move(key)] = std::move(value);
    }
    if (mValueObserver) {
        for (const std::string& topic : changed) {
            mValueObserver(topic);
        }
    }
}

std::optional<std::vector<std::uint8_t>> Controller::Image(const std::string& topic) const {
    std::shared_ptr<const ListTopic> list;
    ListTopic::MemberValues values;
    {
        std::lock_guard lock(mMutex);
        if (const auto image = mImages.find(topic); image != mImages.end()) {
            return image->second.Encode(mValues);
        }
        const auto found = mLists.find(topic);
        if (found == mLists.end()) {
            // The topic is not subscribed, or its layout is scripted.
            return std::nullopt;
        }
        // Copied out so that encoding runs without the lock; the shared pointer keeps the list
        // alive when the topic ends meanwhile.
        list = found->second;
        values = list->Take(mValues);
    }
    return list->Encode(values);
}

std::optional<Controller::StoredValue> Controller::Stored(const std::string& object,
                                                          const std::string& attribute) const {
    std::lock_guard lock(mMutex);
    auto found = mValues.find({object, attribute});
    return found == mValues.end() ? std::nullopt : std::optional(found->second);
}

StoredValues Controller::Values() const {
    std::lock_guard lock(mMutex);
    return mValues;
}

std::map<std::string, SubscriptionObject> Controller::Subscriptions() const {
    // Gives out a copy. AlivePublisher calls this with its own mutex held, so nothing may call
    // into that publisher while holding this one.
    std::lock_guard lock(mMutex);
    return mSubscriptions;
}

}  // namespace Varnix::ControllerSim
