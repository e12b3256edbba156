/*
 * Defines the wire layout of requests and replies once, as templates that serve both for reading
 * and writing. The order of the archive calls is the byte order on the wire, so moving a line
 * changes both directions. The common members come first, and the type among them selects the
 * members that follow. Malformed or unknown content is reported by throwing WireError. The Read
 * and Encode functions wrap these templates for callers.
 */
#include "controller_sim/Messages.h"

namespace Varnix::ControllerSim {

// One Fields function per record, for WireWriter and WireReader alike.

template <typename Archive>
void Fields(Archive& archive, RTAttribute& attribute) {
    archive(attribute.version);
    archive(attribute.objName);
    archive(attribute.attrName);
    archive(attribute.dataType);
    archive(attribute.value);
}

template <typename Archive>
void Fields(Archive& archive, SubscribeObject& object) {
    archive(object.objectName);
    archive(object.attributeNames);
}

template <typename Archive>
void Fields(Archive& archive, Subconfig& config) {
    archive(config.mode);
    archive(config.cycleValue);
    // Since ties these members to a protocol version, so reader and writer must work with the same
    // one or everything after them is misread.
    archive.Since(kDomainVersion, config.isNotify);
    archive.Since(kDomainVersion, config.isBigEndian);
    archive.Since(kDomainVersion, config.alignInfo);
}

// The members of the object root after its class id, then those of the session object.
template <typename Archive>
void ObjectMembers(Archive& archive, SessionObject& session) {
    archive(session.name);
    archive(session.flags);
    archive(session.parentName);
    archive(session.address);
    archive(session.port);
    archive(session.clientVersion);
    archive(session.modelVersion);
    archive(session.projectVersion);
    archive(session.serverSessionId);
    archive(session.roles);
    archive(session.userRole);
    archive(session.family);
    archive(session.hwsku);
    archive(session.firmwareVersion);
    archive(session.boardHwid);
    archive(session.networkInterface);
    archive(session.hwFullDiagnosis);
}

// Starts with the same three members as the session overload, name, flags and parent name, because
// they belong to the common object root.
template <typename Archive>
void ObjectMembers(Archive& archive, SubscriptionObject& subscription) {
    archive(subscription.name);
    archive(subscription.flags);
    archive(subscription.parentName);
    archive(subscription.objectRef);
    archive(subscription.topicId);
    archive(subscription.config);
    archive(subscription.pushDataType);
}

// A polymorphic object member: its class id, then its members. The simulator knows one class per member.
template <typename Archive, typename Object>
void PolymorphicObject(Archive& archive, std::optional<Object>& object, std::uint32_t classId) {
    // A copy, because the archive call either writes it or overwrites it with the id that was
    // read; the expected id stays in classId for the comparison.
    std::uint32_t type = classId;
    archive(type);
    if constexpr (Archive::kReading) {
        if (type != classId) {
            throw WireError("object of class " + std::to_string(type) + " where class " + std::to_string(classId) +
                            " belongs");
        }
        // Reading has to create the object before its members can be filled.
        object.emplace();
    } else if (!object) {
        // The wire format has no mark for an absent object, so a writer cannot leave it out.
        throw WireError("object member without an object");
    }
    ObjectMembers(archive, *object);
}

template <typename Archive>
void Fields(Archive& archive, Request& request) {
    // Must come before the switch: when reading, the type is known only after this call.
    archive(request.requestType);
    archive(request.signalType);
    archive(request.count);
    archive(request.requestId);
    archive.Since(kDomainVersion, request.requestMode);
    archive.Since(kDomainVersion, request.requestDomain);
    switch (request.requestType) {
        case kSessionRequest:
            PolymorphicObject(archive, request.session, kSessionObject);
            // The session id follows the whole session object; it is not one of its members.
            archive(request.sessionId);
            break;
        case kAccessRequest:
            archive(request.userName);
            archive(request.role);
            archive(request.challenge);
            archive(request.response);
            break;
        case kGetAttributesRequest:
            archive(request.objectName);
            archive(request.attributes);
            break;
        case kSetAttributesRequest:
            archive(request.objectName);
            archive(request.attribute);
            break;
        case kSubscribeRequest:
            PolymorphicObject(archive, request.subscription, kSubscriptionObject);
            break;
        case kUnsubscribeRequest:
            archive(request.topicId);
            break;
        // A heartbeat has just the common members.
        case kHeartbeatRequest:
            break;
        default:
            // Without a known type the layout of the rest is unknown, so the request is refused in
            // both directions.
            throw WireError("unknown request class " + std::to_string(request.requestType));
    }
}

template <typename Archive>
void Fields(Archive& archive, Reply& reply) {
    archive(reply.responseType);
    archive(reply.result);
    archive(reply.texts);
    archive(reply.count);
    archive(reply.signalType);
    archive(reply.responseId);
    switch (reply.responseType) {
        case kSessionReply:
            archive(reply.modelVersion);
            archive(reply.serverSessionId);
            archive(reply.family);
            archive(reply.hwsku);
            archive(reply.firmwareVersion);
            archive(reply.boardHwid);
            break;
        // Both kinds of subscribe reply share one layout.
        case kSubscribeReply:
        case kTcsSubscribeReply:
            archive(reply.types);
            archive(reply.topicId);
            break;
        case kAccessReply:
            archive(reply.role);
            archive(reply.challenge);
            break;
        case kUploadReply: {  // a list of objects, always empty here
            // Writing sends this zero as the count. Reading replaces it, and any other count is
            // refused because the objects behind it could not be read.
            std::uint32_t objects = 0;
            archive(objects);
            if (objects != 0) {
                throw WireError("upload reply with objects");
            }
            break;
        }
        case kGetAttributesReply:
            archive(reply.attribute);
            break;
        // Unlike a request, a reply of another type is accepted and consists of the common members
        // alone.
        default:
            break;
    }
}

Request ReadRequest(WireReader& reader) {
    Request request;
    reader(request);
    return request;
}

// The version must be the one the receiver reads with, as it decides about the mode, the domain
// and parts of a subscription.
std::vector<std::uint8_t> EncodeRequest(const Request& request, std::uint32_t version) {
    WireWriter writer(version);
    writer(request);
    return writer.Bytes();
}

Reply ReadReply(WireReader& reader) {
    Reply reply;
    reader(reply);
    return reply;
}

std::vector<std::uint8_t> EncodeReply(const Reply& reply) {
    WireWriter writer(kHandshakeVersion);  // no reply member depends on the version
    writer(reply);
    return writer.Bytes();
}

// One name per attribute, in subscription order; ListTopic and ObjectImage match names to members
// by position. For the object MAIN the attributes "", ".a", "[3]" and "b" give MAIN, MAIN.a,
// MAIN[3] and MAIN.b.
std::vector<std::string> SubscriptionNames(const SubscriptionObject& subscription) {
    std::vector<std::string> names;
    for (const SubscribeObject& object : subscription.objectRef) {
        for (const std::string& attribute : object.attributeNames) {
            // Tested first because front() needs a character.
            if (attribute.empty()) {
                names.push_back(object.objectName);
            } else if (attribute.front() == '.' || attribute.front() == '[') {
                names.push_back(object.objectName + attribute);
            } else {
                names.push_back(object.objectName + "." + attribute);
            }
        }
    }
    return names;
}

}  // namespace Varnix::ControllerSim
