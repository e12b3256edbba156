// The session protocol's requests and replies as the controller sees them, and their encoding.
//
// A request is one object under the request root: its class id, signal type, count and request id, the
// request mode and domain (peers of version 11 and later), then the members of its class. A reply is one
// object under the reply root: its class id, the result code, the result texts, count, signal type and the
// id of the request it answers, then the members of its class.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/Wire.h"

namespace Varnix::ControllerSim {

// Request classes.
constexpr std::uint32_t kUnsubscribeRequest = 916;
constexpr std::uint32_t kAccessRequest = 919;
constexpr std::uint32_t kSessionRequest = 922;
constexpr std::uint32_t kSubscribeRequest = 924;
constexpr std::uint32_t kGetAttributesRequest = 926;
constexpr std::uint32_t kSetAttributesRequest = 927;
constexpr std::uint32_t kHeartbeatRequest = 928;

// Reply classes.
constexpr std::uint32_t kBaseReply = 100000;
constexpr std::uint32_t kSessionReply = 100001;
constexpr std::uint32_t kDownloadReply = 100002;
constexpr std::uint32_t kDeleteObjectReply = 100004;
constexpr std::uint32_t kSubscribeReply = 100005;
constexpr std::uint32_t kTcsSubscribeReply = 100006;
constexpr std::uint32_t kUnsubscribeReply = 100007;
constexpr std::uint32_t kSetAttributesReply = 100008;
constexpr std::uint32_t kAccessReply = 100010;
constexpr std::uint32_t kDisconnectReply = 100011;
constexpr std::uint32_t kUploadReply = 100013;
constexpr std::uint32_t kGetAttributesReply = 100014;

// Object classes that travel as the polymorphic members of requests.
constexpr std::uint32_t kSessionObject = 901;
constexpr std::uint32_t kSubscriptionObject = 904;

// The version every peer speaks before the session handshake has settled one.
constexpr std::uint32_t kHandshakeVersion = 1;
// Members of this version and later are left out for older peers.
constexpr std::uint32_t kDomainVersion = 11;

// Signal types the session protocol uses.
constexpr std::uint32_t kSignalDefault = 1;
constexpr std::uint32_t kSignalFirstStep = 2;
constexpr std::uint32_t kSignalSecondStep = 3;  // second session/access step; final reply of a read

struct RTAttribute {
    std::uint32_t version = 0;
    std::string objName;
    std::string attrName;
    std::string dataType;
    std::vector<std::uint8_t> value;
};

// The client's session object (class 901).
struct SessionObject {
    std::string name;
    std::uint32_t flags = 0;
    std::string parentName;
    std::string address;
    std::uint16_t port = 0;
    std::string clientVersion;
    std::uint32_t modelVersion = 0;
    std::string projectVersion;
    std::string serverSessionId;
    std::vector<std::string> roles;
    std::uint32_t userRole = 0;
    std::string family;
    std::string hwsku;
    std::string firmwareVersion;
    std::string boardHwid;
    std::string networkInterface;
    bool hwFullDiagnosis = false;
};

struct SubscribeObject {
    std::string objectName;
    std::vector<std::string> attributeNames;
};

struct Subconfig {
    std::uint32_t mode = 0;
    std::int32_t cycleValue = 0;
    bool isNotify = false;                          // version 11 and later
    bool isBigEndian = false;                       // version 11 and later
    std::map<std::string, std::uint8_t> alignInfo;  // version 11 and later
};

// A subscription (class 904).
struct SubscriptionObject {
    std::string name;
    std::uint32_t flags = 0;
    std::string parentName;
    std::vector<SubscribeObject> objectRef;
    std::string topicId;
    Subconfig config;
    std::vector<std::string> pushDataType;
};

// One request; the members of its class are filled, the others stay empty.
struct Request {
    std::uint32_t requestType = 0;
    std::uint32_t signalType = kSignalDefault;
    std::uint32_t count = 0;
    std::uint32_t requestId = 0;
    std::uint32_t requestMode = 0;    // version 11 and later
    std::uint32_t requestDomain = 0;  // version 11 and later
    // 922
    std::optional<SessionObject> session;
    std::string sessionId;
    // 919
    std::string userName;
    std::uint32_t role = 0;
    std::uint32_t challenge = 0;
    std::array<std::uint8_t, 20> response{};
    // 926 (attributes) and 927 (attribute)
    std::string objectName;
    std::vector<RTAttribute> attributes;
    RTAttribute attribute;
    // 924
    std::optional<SubscriptionObject> subscription;
    // 916
    std::string topicId;
};

// One reply; the members of its class are written, the others ignored. A class without members of its
// own, or one the simulator does not know, carries the reply root's members alone.
struct Reply {
    std::uint32_t responseType = kBaseReply;
    std::int64_t result = 0;
    std::vector<std::string> texts;
    std::uint32_t count = 0;
    std::uint32_t signalType = kSignalDefault;
    std::uint32_t responseId = 0;
    // 100001
    std::uint32_t modelVersion = 0;
    std::string serverSessionId;
    std::string family;
    std::string hwsku;
    std::string firmwareVersion;
    std::string boardHwid;
    // 100005, 100006
    std::vector<std::string> types;
    std::string topicId;
    // 100010
    std::uint32_t role = 0;
    std::uint32_t challenge = 0;
    // 100014
    RTAttribute attribute;
};

// Reads one request with the peer's project version; throws WireError (StreamEnded at the end of the
// stream) when the bytes are no request the controller knows.
Request ReadRequest(WireReader& reader);
std::vector<std::uint8_t> EncodeRequest(const Request& request, std::uint32_t version);

Reply ReadReply(WireReader& reader);
std::vector<std::uint8_t> EncodeReply(const Reply& reply);

// The names a subscription asks for: the object name alone for an empty attribute name, the object name
// directly followed by an attribute name that starts with '.' or '[', else object name, '.' and
// attribute name.
std::vector<std::string> SubscriptionNames(const SubscriptionObject& subscription);

}  // namespace Varnix::ControllerSim
