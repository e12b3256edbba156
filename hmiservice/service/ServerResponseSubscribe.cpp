/*
 * Turns the reply to a subscribe request into readers for the subscribed values. Execute checks
 * the reply's type texts, stores topic and types in the subscription and picks one of three ways
 * to build the value reader, by subscription mode and model version. Two of them parse the texts
 * into member lists; the third hands the texts to the driver as they are. Where a state callback
 * is given and the path supports it, a second reader for the subscription's state follows once the
 * value reader exists.
 */
#include "ServerResponseSubscribe.h"

#include <limits>
#include <optional>

#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/DynMember.h"
#include "service/SessionRecords.h"

namespace Varnix::PF::Service {

namespace {

#define ZV_FN_EXECUTE "Varnix::PF::Service::ServerResponseSubscribe::Execute"
#define ZV_FN_ES "Varnix::PF::Service::ServerResponseSubscribe::ESCreateReader"
#define ZV_FN_V1 "Varnix::PF::Service::ServerResponseSubscribe::HMICreateReaderV1"
#define ZV_FN_V2 "Varnix::PF::Service::ServerResponseSubscribe::HMICreateReaderV2"
constexpr const char* kObjectMarker = "XMLType";
constexpr std::uint32_t kObjectMode = 4;
constexpr std::uint32_t kTypeXmlVersion = 11;
constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;

// Leading blanks, then an optional sign: the start of a number's digits and whether it is negative.
std::size_t SkipBlanksAndSign(const std::string& text, std::size_t position, bool& negative) {
    // The cast to unsigned char is needed because isspace is undefined for negative char values.
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    // For "  -5" the result is position 3 with negative set. The sign is skipped even when no
    // digit follows, so the callers have to deal with missing digits themselves.
    negative = position < text.size() && text[position] == '-';
    if (position < text.size() && (text[position] == '-' || text[position] == '+')) {
        ++position;
    }
    return position;
}

// The member id of an ES type text: read like the C library's atoi, 0 without digits.
std::uint32_t AtoiMemberId(const std::string& text) {
    bool negative = false;
    std::size_t position = SkipBlanksAndSign(text, 0, negative);
    std::int64_t value = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])); ++position) {
        // Clamping at every digit keeps the product far inside 64 bits however long the text is.
        // "99999999999" gives 2147483647, and "12ab" gives 12 because reading stops at the first
        // other character.
        value = std::min<std::int64_t>(value * 10 + (text[position] - '0'), std::numeric_limits<std::int32_t>::max());
    }
    // A negative number wraps into the unsigned id: "-1" becomes 4294967295.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(negative ? -value : value));
}

// A number of a V1 type text read as a 32-bit unsigned number; none when the text has no digits or
// the number does not fit.
std::optional<std::uint32_t> ParseUnsigned(const std::string& text) {
    bool negative = false;
    std::size_t position = SkipBlanksAndSign(text, 0, negative);
    const std::size_t first = position;
    std::uint64_t value = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])); ++position) {
        value = value * 10 + static_cast<std::uint64_t>(text[position] - '0');
        // Testing after each digit stops the loop before the 64-bit value can overflow.
        // "4294967295" is accepted and "4294967296" is refused, where AtoiMemberId would clamp.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    // Without this test an empty text or a lone sign would read as 0, which is a valid id and a
    // valid index.
    if (position == first) {
        return std::nullopt;
    }
    const auto magnitude = static_cast<std::uint32_t>(value);
    // A minus sign negates modulo 2^32, so "-1" gives 4294967295. As a name index such a number
    // falls to the range check in HMICreateReaderV1.
    return negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

#define ZV_LOG_MEMBERS(function, members)                                            \
    for (const DDSAgent::DynMemberInfo& member : members) {                          \
        ZV_LOG(Debug, function, "", member.memberName, "'s type:", member.typeName); \
    }

}  // namespace

// The reference is writable although the method is const, and Execute uses it to edit the type
// list. The unchecked cast relies on the factory's choice by reply type.
ServerResponseSubscribeData& ServerResponseSubscribe::Reply() const {
    return static_cast<ServerResponseSubscribeData&>(*mResponse);
}

ESReturnInfo ServerResponseSubscribe::Execute(SubscribeAddress& address, SubscriptionRefData& subscription,
                                              const std::vector<std::string>& names, SampleStampsPtr stamps,
                                              ClientSubDriver* subDriver, SubscribeDataCallback callback,
                                              std::uint32_t modelVersion, CLISubStateDriver* stateDriver,
                                              SubStateCallback stateCallback) {
    ZV_LOG(Info, ZV_FN_EXECUTE, "Start ResponseSubscribe Execute", "");
    ESReturnInfo result = ReplyResult();
    ServerResponseSubscribeData& reply = Reply();
    // With no types there is nothing to build a reader from. The reply's own result is returned
    // and the subscription stays unchanged.
    if (reply.Types.empty()) {
        ZV_LOG(Warn, ZV_FN_EXECUTE, "Subscribe return type empty!", "");
        return result;
    }
    // The marker is removed from the reply itself, so the reader methods see only type texts. A
    // second Execute on the same reply would no longer find it and would apply the size check
    // below instead.
    if (reply.Types.front() == kObjectMarker) {
        // Only a list without the marker must match the names one to one here. After a marker the
        // length is left to the chosen reader method, since the V2 path does not pair texts with
        // names.
        reply.Types.erase(reply.Types.begin());
    } else if (reply.Types.size() != names.size()) {
        ZV_LOG(Error, ZV_FN_EXECUTE, "ResponseSubscribeType error", "");
        result.Msg = ZV_RESULT_CODE(ERR, SER, SubscribeTypeError, SER_ServerResponseSubscribe_CPP);
        return result;
    }
    // Topic and types must be stored before a reader is made: the drivers receive this
    // subscription, and the state reader derives its topic from TopicId. They remain set if
    // creating the reader fails.
    subscription.TopicId = reply.TopicId;
    subscription.PushDataType = reply.Types;
    if (static_cast<std::uint32_t>(subscription.Config.Mode) == kObjectMode) {
        result.Msg = HMICreateReader(address, subscription, names, stamps, subDriver, callback, modelVersion,
                                     stateDriver, stateCallback);
    } else {
        result.Msg = ESCreateReader(address, subscription, names, stamps, subDriver, callback, modelVersion,
                                    stateDriver, stateCallback);
    }
    return result;
}

ResultCode ServerResponseSubscribe::HMICreateReader(SubscribeAddress& address, SubscriptionRefData& subscription,
                                                    const std::vector<std::string>& names, SampleStampsPtr stamps,
                                                    ClientSubDriver* subDriver, SubscribeDataCallback callback,
                                                    std::uint32_t modelVersion, CLISubStateDriver* stateDriver,
                                                    SubStateCallback stateCallback) {
    // Version 10 takes the path that parses texts, version 11 the one that passes object texts on.
    // The older path receives no state driver or callback, so no state reader is made there.
    if (modelVersion < kTypeXmlVersion) {
        return HMICreateReaderV1(address, subscription, names, stamps, subDriver, callback, modelVersion);
    }
    return HMICreateReaderV2(address, subscription, stamps, subDriver, callback, modelVersion, stateDriver,
                             stateCallback);
}

ResultCode ServerResponseSubscribe::ESCreateReader(SubscribeAddress& address, SubscriptionRefData& subscription,
                                                   const std::vector<std::string>& names, SampleStampsPtr stamps,
                                                   ClientSubDriver* subDriver, SubscribeDataCallback callback,
                                                   std::uint32_t modelVersion, CLISubStateDriver* stateDriver,
                                                   SubStateCallback stateCallback) {
    const std::vector<std::string>& types = Reply().Types;
    if (types.size() < names.size()) {
        // Only a reply with the object marker gets here: one type text per name is not guaranteed.
        ZV_LOG(Error, ZV_FN_ES, "ResponseSubscribeType error", "");
        return ZV_RESULT_CODE(ERR, SER, SubscribeTypeError, SER_ServerResponseSubscribe_CPP);
    }
    DDSAgent::DynMemberList members;
    members.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& type = types[i];
        // "INT:5" gives type INT with member id 5, and "INT" alone gives id 0. Text i belongs to
        // name i, and texts beyond the last name are ignored.
        const std::size_t colon = type.find(':');
        if (colon == std::string::npos) {
            members.push_back({names[i], type, 0});
        } else {
            members.push_back({names[i], type.substr(0, colon), AtoiMemberId(type.substr(colon + 1))});
        }
    }
    ZV_LOG_MEMBERS(ZV_FN_ES, members)
    const std::uint32_t version = modelVersion;
    // The empty braces stand for the name indexes, which this path does not need because the
    // members already follow the order of the names.
    ResultCode code = subDriver->CreateReader(address.ipPort, subscription, members, callback, {}, &version, stamps);
    ZV_LOG(Debug, ZV_FN_ES, "ES CreateReader success", "");
    // The state reader is tried only after the value reader succeeded and only when a callback was
    // given. Its code then becomes the result of the whole step.
    if (code > 0 && stateCallback) {
        code = CreateStateReader(address, subscription, subDriver, stateDriver, stateCallback);
        ZV_LOG(Debug, ZV_FN_ES, "ES Create SubState Reader success", "");
    }
    return code;
}

ResultCode ServerResponseSubscribe::HMICreateReaderV1(SubscribeAddress& address, SubscriptionRefData& subscription,
                                                      const std::vector<std::string>& names, SampleStampsPtr stamps,
                                                      ClientSubDriver* subDriver, SubscribeDataCallback callback,
                                                      std::uint32_t modelVersion) {
    const std::vector<std::string>& types = Reply().Types;
    // The controller's texts are checked here: a number that is no number or does not fit, a name index
    // beyond the names and a list shorter than the names are refused, never thrown.
    const auto refuse = [](const std::string& text) {
        ZV_LOG(Error, ZV_FN_V1, "ResponseSubscribeType error: ", text);
        return ZV_RESULT_CODE(ERR, SER, SubscribeTypeError, SER_ServerResponseSubscribe_CPP);
    };
    if (types.size() < names.size()) {
        return refuse(std::to_string(types.size()) + " types for " + std::to_string(names.size()) + " names");
    }
    DDSAgent::DynMemberList members;
    // Runs parallel to members: each pass of the loop adds one entry to both, so position i in one
    // describes position i in the other.
    std::vector<std::uint32_t> indexes;
    members.reserve(names.size());
    indexes.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& type = types[i];
        // With three names, "REAL:7:2" has its colons at 4 and 6, which gives type REAL, member id
        // 7 and the third name. The index in the text picks the name, not the text's position in
        // the list.
        const std::size_t first = type.find(':');
        const std::size_t second = first == std::string::npos ? first : type.find(':', first + 1);
        // With fewer than two colons the whole text is the type, even if it holds one colon, and
        // the name is taken by position with id 0. kNoIndex keeps the two lists aligned and cannot
        // collide with a parsed index, which must be below the number of names.
        if (second == std::string::npos) {
            members.push_back({names[i], type, 0});
            indexes.push_back(kNoIndex);
            continue;
        }
        const std::optional<std::uint32_t> memberId = ParseUnsigned(type.substr(first + 1, second - first - 1));
        const std::optional<std::uint32_t> index = ParseUnsigned(type.substr(second + 1));
        // The range test has to come before names[*index] is used below. One bad text refuses the
        // whole subscription, and no reader has been created by then.
        if (!memberId || !index || *index >= names.size()) {
            return refuse(type);
        }
        members.push_back({names[*index], type.substr(0, first), *memberId});
        indexes.push_back(*index);
    }
    ZV_LOG_MEMBERS(ZV_FN_V1, members)
    const std::uint32_t version = modelVersion;
    // The indexes go along with the members, so the driver can tell which name each member was
    // matched to.
    const ResultCode code =
        subDriver->CreateReader(address.ipPort, subscription, members, callback, indexes, &version, stamps);
    ZV_LOG(Debug, ZV_FN_V1, "HMINoXML CreateReader success", "");
    return code;
}

ResultCode ServerResponseSubscribe::HMICreateReaderV2(SubscribeAddress& address, SubscriptionRefData& subscription,
                                                      SampleStampsPtr stamps, ClientSubDriver* subDriver,
                                                      SubscribeDataCallback callback, std::uint32_t modelVersion,
                                                      CLISubStateDriver* stateDriver, SubStateCallback stateCallback) {
    // The object texts are used unparsed and in the reply's order, and the subscribed names are
    // not consulted on this path.
    const std::vector<std::string>& objects = Reply().Types;
    if (objects.empty()) {
        // The marker alone: no layout and no sample type to read samples with.
        ZV_LOG(Error, ZV_FN_V2, "ResponseSubscribeType error", "");
        return ZV_RESULT_CODE(ERR, SER, SubscribeTypeError, SER_ServerResponseSubscribe_CPP);
    }
    for (const std::string& object : objects) {
        ZV_LOG(Info, ZV_FN_V2, "", object);
    }
    const std::uint32_t version = modelVersion;
    ResultCode code = subDriver->CreateReader(address.ipPort, subscription, objects, callback, &version, stamps);
    ZV_LOG(Info, ZV_FN_V2, "HMIWithXML CreateReader success topic ", subscription.TopicId);
    // As in ESCreateReader, a failed value reader gets no state reader, and the state reader's
    // code replaces the value reader's.
    if (code > 0 && stateCallback) {
        code = CreateStateReader(address, subscription, subDriver, stateDriver, stateCallback);
        ZV_LOG(Info, ZV_FN_V2, "HMI Create SubState Reader success topic ", subscription.TopicId, kSubStateSuffix);
    }
    return code;
}

ResultCode ServerResponseSubscribe::CreateStateReader(const SubscribeAddress& address,
                                                      const SubscriptionRefData& subscription,
                                                      ClientSubDriver* subDriver, CLISubStateDriver* stateDriver,
                                                      SubStateCallback stateCallback) {
    // Another session's step may retire and drop the station meanwhile: its participant is held here.
    const auto participant = subDriver->FindParticipant(address.ipPort);
    // Both the station and the participant inside it must exist, because the state reader is built
    // on the participant the values already use.
    if (!participant || participant->GetParticipant() == nullptr) {
        return ZV_RESULT_CODE(ERR, SER, CreateParticipantError, SER_ServerResponseSubscribe_CPP);
    }
    // Registering comes before CreateReader, which is given only the address and has to find the
    // participant through it.
    stateDriver->RegisterParticipant(address.ipPort, participant);  // state readers follow the current value station
    const std::uint32_t port = address.subTCPPort;
    bool created = false;
    // The suffix on topic and name keeps the state reader apart from the value reader at the same
    // address, and unsubscribing appends the same suffix to remove it. The callback is moved
    // because this is its last use.
    return stateDriver->CreateReader(address.ipPort, &port, subscription.TopicId + kSubStateSuffix,
                                     subscription.Name + kSubStateSuffix, std::move(stateCallback), &created);
}

}  // namespace Varnix::PF::Service
