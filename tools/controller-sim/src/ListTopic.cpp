#include "controller_sim/ListTopic.h"

#include <algorithm>
#include <cstdlib>

#include "controller_sim/ListSample.h"
#include "objectmodel/MemberTypeTable.h"
#include "service/SerializeUtils.h"

namespace Varnix::ControllerSim {
namespace {

// Default member type of a value the controller has never been given.
constexpr const char* kDefaultType = "int32_t";
// Type of a value the controller cannot read: a member without data.
constexpr const char* kUnreadable = "?";
constexpr std::uint32_t kStringTypeId = 25;
constexpr const char* kArrayPrefix = "array<";

// The object-model type a type name stands for: an IEC alias as the type it names ("?" stays itself).
std::string CanonicalType(const std::string& type) {
    if (type == kUnreadable) {
        return type;
    }
    const auto canonical = PF::Serializer::MemberTypeNameMap().find(PF::Serializer::GetMemberTypeId(type));
    return canonical == PF::Serializer::MemberTypeNameMap().end() ? type : canonical->second;
}

// The size a type text gives a variable of `dataType`: the characters of a string, the items of a fixed array,
// the bytes of an elementary value; 0 for the others (sequences and records, whose size the client does not read).
std::uint32_t MemberSize(const std::string& dataType) {
    if (dataType == kUnreadable) {
        return 0;
    }
    if (PF::Serializer::GetMemberTypeId(dataType) == kStringTypeId) {
        return kStringRoom;
    }
    const std::string canonical = CanonicalType(dataType);
    if (canonical.rfind(kArrayPrefix, 0) == 0) {
        const std::size_t comma = canonical.rfind(',');
        return comma == std::string::npos
                   ? 0
                   : static_cast<std::uint32_t>(std::strtoul(canonical.c_str() + comma + 1, nullptr, 10));
    }
    return ElementarySize(dataType);
}

}  // namespace

std::vector<std::string> ListTopic::TypeTexts(const SubscriptionObject& subscription, const StoredValues& values,
                                              bool indexed) {
    std::vector<std::string> types;
    for (const SubscribeObject& object : subscription.objectRef) {
        for (const std::string& attribute : object.attributeNames) {
            const auto stored = values.find(ValueKey(object.objectName, attribute, values));
            const std::string type = stored == values.end() ? std::string(kDefaultType) : stored->second.dataType;
            const std::string text = type + ":" + std::to_string(MemberSize(type));
            types.push_back(indexed ? text + ":" + std::to_string(types.size()) : text);
        }
    }
    return types;
}

// The members as the client builds them from the type texts, named as the subscription names them.
ListTopic::ListTopic(const std::string& topic, const SubscriptionObject& subscription,
                     const std::vector<std::string>& types, std::uint32_t version, const StoredValues& values)
    : mVersion(version) {
    for (const SubscribeObject& object : subscription.objectRef) {
        for (const std::string& attribute : object.attributeNames) {
            mKeys.push_back(ValueKey(object.objectName, attribute, values));
        }
    }
    const std::vector<std::string> names = SubscriptionNames(subscription);
    PF::DDSAgent::DynMemberList members;
    for (std::size_t i = 0; i < names.size() && i < types.size(); ++i) {
        const std::size_t colon = types[i].find(':');
        const std::string type = types[i].substr(0, colon);
        const std::uint32_t size =
            colon == std::string::npos
                ? 0
                : static_cast<std::uint32_t>(std::strtoul(types[i].c_str() + colon + 1, nullptr, 10));
        mTypes.push_back(CanonicalType(type));
        members.push_back({names[i], type, size});
    }
    mSample = std::make_unique<ListSample>(topic, std::move(members), version);
}

ListTopic::~ListTopic() = default;

bool ListTopic::Holds(const StoredKey& key) const { return std::find(mKeys.begin(), mKeys.end(), key) != mKeys.end(); }

ListTopic::MemberValues ListTopic::Take(const StoredValues& values) const {
    MemberValues taken(mTypes.size());
    for (std::size_t i = 0; i < mTypes.size(); ++i) {
        if (const auto stored = values.find(mKeys[i]); stored != values.end() && mTypes[i] != kUnreadable) {
            taken[i] = stored->second.value;
        }
    }
    return taken;
}

// Each value is read into its member's object-model type, as the sample's writers take it. A number (an elementary
// value) is its little-endian bytes, which the writers read where they lie: the reading by type name knows no signed
// byte or character.
std::optional<std::vector<std::uint8_t>> ListTopic::Encode(const MemberValues& values) const {
    const std::int32_t none = 0;
    std::vector<void*> read(mTypes.size(), nullptr);
    std::vector<const void*> members(mTypes.size(), &none);
    bool fits = values.size() == mTypes.size();
    for (std::size_t i = 0; fits && i < mTypes.size(); ++i) {
        if (!values[i]) {
            continue;
        }
        if (const std::uint32_t size = ElementarySize(mTypes[i]); size > 0) {
            fits = values[i]->size() >= size;
            members[i] = values[i]->data();
        } else {
            fits = PF::Serializer::VecUintToVoid(read[i], mTypes[i], *values[i], mVersion) >= 0 && read[i] != nullptr;
            members[i] = read[i];
        }
    }
    std::vector<std::uint8_t> body = fits ? mSample->Encode(members) : std::vector<std::uint8_t>();
    for (std::size_t i = 0; i < read.size(); ++i) {
        PF::Serializer::FreeVoidValue(read[i], mTypes[i]);
    }
    return body.empty() ? std::nullopt : std::optional(std::move(body));
}

}  // namespace Varnix::ControllerSim
