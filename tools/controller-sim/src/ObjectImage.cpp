/*
 * Lays out the subscribed values as one packed block of bytes and describes that block in XML. The
 * constructor fixes name, key, type and size of each member from the values stored at that time;
 * Description and Encode both follow this list, so their order and sizes agree. Later values are
 * cut or padded to the fixed sizes. The key functions here translate subscribed and written names
 * into the store's object and attribute pairs, which must match for a write to reach a member.
 */
#include "controller_sim/ObjectImage.h"

#include <algorithm>
#include <cctype>

#include "objectmodel/IecTypeSizes.h"
#include "objectmodel/MemberTypeTable.h"

namespace Varnix::ControllerSim {

namespace {

// Attribute that holds an object's value; paths to parts of it are appended, as in ValueActual[2].
constexpr const char* kValueAttribute = "ValueActual";
constexpr const char* kUnreadable = "?";
// The type of a value the controller has never been given: four zero bytes.
const StoredValue kDefaultValue{"int32_t", {}};
constexpr const char* kStringType = "STRING";
constexpr const char* kBytesType = "ARRAY_BYTE";
// Two leading bytes, the room and the used length, then the characters.
constexpr std::uint32_t kStringBytes = kStringRoom + 2;
constexpr std::uint32_t kStringTypeId = 25;

struct IecKind {
    const char* name;
    std::uint32_t size;
};

// IEC kinds of the object model's elementary types, by member type id.
const std::map<std::uint32_t, IecKind>& KindsById() {
    static const std::map<std::uint32_t, IecKind> kinds = {
        {0, {"ULINT", 8}},  {5, {"REAL", 4}},  {8, {"DINT", 4}},  {18, {"UINT", 2}},
        {21, {"USINT", 1}}, {23, {"LINT", 8}}, {26, {"BOOL", 1}}, {31, {"INT", 2}},
        {37, {"UDINT", 4}}, {63, {"SINT", 1}}, {64, {"CHAR", 1}}, {65, {"LREAL", 8}},
    };
    return kinds;
}

std::string Lower(std::string text) {
    // Taken as unsigned char because tolower is undefined for negative values other than EOF,
    // which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Covers what would break an attribute in double quotes; an apostrophe may stay.
std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The characters of an object-model string: a 32-bit length, then the bytes (cut to what is there).
std::string_view StringCharacters(const std::vector<std::uint8_t>& value) {
    if (value.size() < 4) {
        return {};
    }
    // The top byte is widened first, as shifting a promoted int by 24 could reach the sign bit. A
    // length of 10 in a value of 7 bytes is cut to the 3 characters present.
    const std::uint32_t length = value[0] | value[1] << 8 | value[2] << 16 | static_cast<std::uint32_t>(value[3]) << 24;
    return {reinterpret_cast<const char*>(value.data()) + 4, std::min<std::size_t>(length, value.size() - 4)};
}

}  // namespace

// IEC names are looked up first, in any letter case, then object-model types by id. The result 0
// means not elementary, and ListTopic chooses its way of reading a value by that.
std::uint32_t ElementarySize(const std::string& dataType) {
    if (const auto iec = PF::Serializer::IecTypeSizeMap().find(Lower(dataType));
        iec != PF::Serializer::IecTypeSizeMap().end()) {
        return iec->second;
    }
    const auto kind = KindsById().find(PF::Serializer::GetMemberTypeId(dataType));
    return kind == KindsById().end() ? 0 : kind->second.size;
}

// An attribute stored under its own name wins; otherwise it is taken as a part of the object's
// value: "x" becomes ValueActual.x, "[2]" becomes ValueActual[2], and an empty one ValueActual.
// The result therefore depends on what is stored at the time of the call.
StoredKey ValueKey(const std::string& object, const std::string& attribute, const StoredValues& values) {
    if (!attribute.empty() && values.count({object, attribute}) != 0) {
        return {object, attribute};
    }
    const bool element = attribute.empty() || attribute.front() == '.' || attribute.front() == '[';
    return {object, kValueAttribute + (element ? attribute : "." + attribute)};
}

// Splits a written name at the first "." or "[" after the last "::", and turns the scopes into
// dots: GVL::data[3].x gives the object GVL.data and the attribute ValueActual[3].x. Without "::"
// the whole name is the object.
StoredKey WrittenKey(const std::string& name) {
    const std::size_t scope = name.rfind("::");
    if (scope == std::string::npos) {
        return {name, kValueAttribute};
    }
    const std::size_t member = name.find_first_of(".[", scope + 2);
    std::string object = name.substr(0, member);
    for (std::size_t at = object.find("::"); at != std::string::npos; at = object.find("::", at + 1)) {
        object.replace(at, 2, ".");
    }
    return {object, kValueAttribute + (member == std::string::npos ? std::string() : name.substr(member))};
}

ObjectImage::ObjectImage(const SubscriptionObject& subscription, const StoredValues& values) {
    const std::vector<std::string> names = SubscriptionNames(subscription);
    for (const SubscribeObject& object : subscription.objectRef) {
        for (const std::string& attribute : object.attributeNames) {
            Member member;
            // Names come in the same nested order, so the number of members built so far is the
            // index of this one.
            member.name = names[mMembers.size()];
            member.key = ValueKey(object.objectName, attribute, values);
            const auto found = values.find(member.key);
            const StoredValue& stored = found == values.end() ? kDefaultValue : found->second;
            if (stored.dataType == kUnreadable) {
                member.typeInfo = kUnreadable;
            } else if (const auto iec = PF::Serializer::IecTypeSizeMap().find(Lower(stored.dataType));
                       iec != PF::Serializer::IecTypeSizeMap().end()) {
                // IEC types keep their own name; the id table below would replace it with that of
                // an elementary kind.
                member.typeInfo = Upper(stored.dataType);
                member.size = iec->second;
            } else if (const std::uint32_t id = PF::Serializer::GetMemberTypeId(stored.dataType); id == kStringTypeId) {
                member.typeInfo = kStringType;
                member.size = kStringBytes;
                member.text = true;
            } else if (const auto kind = KindsById().find(id); kind != KindsById().end()) {
                member.typeInfo = kind->second.name;
                member.size = kind->second.size;
            } else {
                member.typeInfo = kBytesType;  // records, enumerations and byte vectors: their bytes as stored
                // The length stored now becomes the fixed size, so a value not yet stored at full
                // length is cut to it later.
                member.size = static_cast<std::uint32_t>(stored.value.size());
            }
            mMembers.push_back(std::move(member));
        }
    }
}

std::string ObjectImage::Description() const {
    std::string xml = "<Types><Type><Struct name=\"Object\">";
    for (std::size_t i = 0; i < mMembers.size(); ++i) {
        const Member& member = mMembers[i];
        xml += "<M name=\"" + XmlEscaped(member.name) + "\" typeInfo=\"" + member.typeInfo + "\"";
        // Strings and byte blocks need their length in the description, since the type name alone
        // does not give it.
        if (member.text || member.typeInfo == kBytesType) {
            xml += " arrayDimensions=\"" + std::to_string(member.size) + "\"";
        }
        xml += " index=\"" + std::to_string(i) + "\"/>";
    }
    return xml + "</Struct></Type></Types>";
}

std::vector<std::uint8_t> ObjectImage::Encode(const StoredValues& values) const {
    std::vector<std::uint8_t> image;
    for (const Member& member : mMembers) {
        const std::size_t start = image.size();
        // Space is taken before the value is looked up, so a missing value leaves zeros and the
        // members behind it keep their offsets.
        image.resize(start + member.size, 0);
        const auto stored = values.find(member.key);
        if (stored == values.end() || member.size == 0) {
            continue;
        }
        const std::vector<std::uint8_t>& value = stored->second.value;
        if (member.text) {
            // A string as the object model encodes it, or the characters a client wrote as bytes.
            const std::string_view characters =
                (PF::Serializer::GetMemberTypeId(stored->second.dataType) == kStringTypeId
                     ? StringCharacters(value)
                     : std::string_view(reinterpret_cast<const char*>(value.data()), value.size()))
                    .substr(0, kStringRoom);
            image[start] = kStringRoom;
            // At most kStringRoom after the substr above, so the copy stays within the member's
            // bytes.
            image[start + 1] = static_cast<std::uint8_t>(characters.size());
            std::copy(characters.begin(), characters.end(), image.begin() + static_cast<std::ptrdiff_t>(start + 2));
        } else {
            // A shorter value leaves the remaining bytes zero, a longer one loses its end: 4
            // stored bytes in a 2-byte INT give the first 2.
            std::copy_n(value.begin(), std::min<std::size_t>(value.size(), member.size),
                        image.begin() + static_cast<std::ptrdiff_t>(start));
        }
    }
    return image;
}

// Compares whole keys: a write to ValueActual.x does not match a member that holds ValueActual.
bool ObjectImage::Holds(const StoredKey& key) const {
    return std::any_of(mMembers.begin(), mMembers.end(), [&](const Member& member) { return member.key == key; });
}

}  // namespace Varnix::ControllerSim
