/*
 * Turns a topic's list of member entries into a dynamic struct type. BuildDynTypewithName looks up
 * each entry's type code in the builder map, and the function found there creates the member's
 * type and adds it under the next free id. The map is filled once from the known member families,
 * with RecordTypeBuilder serving composite records and PlainType the rest. The lengths and
 * defaults chosen here have to match what the value writers assume, because those decide by the
 * same length whether a text is a string or bytes.
 */
#include "ddsagent/DynTypeBuilder.h"

#include "common/LogStatement.h"
#include "objectmodel/MemberTypeTable.h"

namespace Varnix::PF::DDSAgent {

namespace {

using dds::DynamicType;
using dds::DynamicTypePtr;
using dds::TypeKind;

bool AddMember(dds::DynamicTypeBuilder* target, const DynMemberInfo& entry, unsigned memberId,
               const DynamicTypePtr& type) {
    return target->AddMember(memberId, entry.memberName, type) == 0;
}

// The member type of a family that is not a composite record, for an entry's count.
DynamicTypePtr PlainType(DynFamily family, std::uint32_t length) {
    using F = DynFamily;
    switch (family) {
        case F::UInt8:
            return DynamicType::Primitive(TypeKind::UInt8);
        case F::Int8:
            // Declared as a raw byte, which fits the byte setter that the value writer uses for
            // this family.
            return DynamicType::Primitive(TypeKind::Byte);
        case F::Char8:
            return DynamicType::Primitive(TypeKind::Char8);
        case F::Bool:
            return DynamicType::Primitive(TypeKind::Boolean);
        case F::Int16:
            return DynamicType::Primitive(TypeKind::Int16);
        case F::UInt16:
            return DynamicType::Primitive(TypeKind::UInt16);
        case F::Int32:
            return DynamicType::Primitive(TypeKind::Int32);
        case F::UInt32:
            return DynamicType::Primitive(TypeKind::UInt32);
        case F::Int64:
            return DynamicType::Primitive(TypeKind::Int64);
        case F::UInt64:
            return DynamicType::Primitive(TypeKind::UInt64);
        case F::Float32:
            return DynamicType::Primitive(TypeKind::Float32);
        case F::Float64:
            return DynamicType::Primitive(TypeKind::Float64);
        case F::String:
            // A text of a given count other than the long one is carried as that many bytes.
            if (length == 0 || length == kLongStringLength) {
                // Only length 0 is replaced by the default; the long length is used as the bound
                // itself.
                return DynamicType::String(length == 0 ? kDefaultStringBound : length);
            }
            return DynamicType::Array(DynamicType::Primitive(TypeKind::UInt8), length);
        case F::ByteSequence:
            return DynamicType::Sequence(DynamicType::Primitive(TypeKind::UInt8),
                                         length == 0 ? kDefaultSequenceBound : length);
        case F::StringSequence:
            // The entry's length plays no part here or for the map below: both the element texts
            // and the number of items have fixed bounds.
            return DynamicType::Sequence(DynamicType::String(kElementStringBound), kCollectionBound);
        case F::StringMap:
            return DynamicType::Map(DynamicType::String(kElementStringBound), DynamicType::String(kElementStringBound),
                                    kCollectionBound);
        case F::ByteArray:
            // Without a count the array has the items its type name gives ("array<uint8_t,16>").
            return DynamicType::Array(DynamicType::Primitive(TypeKind::UInt8), length == 0 ? kByteArrayItems : length);
        case F::WordArray:
            // SetUInt16Array repeats this default for length 0, so the two must change together.
            return DynamicType::Array(DynamicType::Primitive(TypeKind::UInt16), length == 0 ? kWordArrayItems : length);
        default:
            return nullptr;
    }
}

// The family is captured by value, while the length is read from the entry at each call, so one
// function serves entries of different lengths. A family PlainType does not know shows up only
// then, as false.
DynTypeBuilderFunc PlainTypeBuilder(DynFamily family) {
    return [family](dds::DynamicTypeBuilder* target, const DynMemberInfo& entry, const unsigned&,
                    const unsigned& memberId) {
        const DynamicTypePtr type = PlainType(family, entry.length);
        return type != nullptr && AddMember(target, entry, memberId, type);
    };
}

std::map<std::uint32_t, DynTypeBuilderFunc> MakeBuilderMap() {
    std::map<std::uint32_t, DynTypeBuilderFunc> map;
    for (const auto& [code, family] : DynMemberFamilies()) {
        DynTypeBuilderFunc builder = RecordTypeBuilder(family);
        // Moving the record builder is fine because it is not used again; the fallback is created
        // only when that builder is empty.
        map.emplace(code, builder ? std::move(builder) : PlainTypeBuilder(family));
    }
    return map;
}

}  // namespace

// The map must be complete before any builder in it runs, since record builders come back here to
// look up their own members.
const std::map<std::uint32_t, DynTypeBuilderFunc>& DynTypeBuilderMap() {
    static const std::map<std::uint32_t, DynTypeBuilderFunc> map = MakeBuilderMap();
    return map;
}

DynamicTypePtr DynTypeBuilder::BuildDynType(const std::string& topicName, const DynMemberList& members,
                                            unsigned modelVersion) {
    // The empty name makes the type take its name from the topic.
    return BuildDynTypewithName(topicName, members, modelVersion, std::string());
}

DynamicTypePtr DynTypeBuilder::BuildDynTypewithName(const std::string& topicName, const DynMemberList& members,
                                                    unsigned modelVersion, const std::string& typeName) {
    // A topic "Status" without a type name gives "dynStatus".
    dds::DynamicTypeBuilder builder(typeName.empty() ? "dyn" + topicName : typeName);
    const auto& builders = DynTypeBuilderMap();
    unsigned memberId = 0;
    for (const DynMemberInfo& entry : members) {
        // An entry of unknown type is left out and takes no id: for entries A, "?" and B, the ids
        // are A 0 and B 1. Code that reaches members by id must count the same way.
        if (entry.typeName == "?") {
            continue;
        }
        const std::uint32_t code = Serializer::GetMemberTypeId(entry.typeName);
        const auto found = builders.find(code);
        // One code without a builder gives up the whole type, because leaving the member out would
        // shift the ids of those after it.
        if (found == builders.end()) {
            ZV_LOG(Error, "Varnix::PF::DDSAgent::DynTypeBuilder::BuildDynTypewithName",
                   "DynType build func not found! DataType:", code);
            return nullptr;
        }
        ZV_LOG(Trace, "Varnix::PF::DDSAgent::DynTypeBuilder::BuildDynTypewithName", "",
               entry.memberName + ":" + entry.typeName + ":" + std::to_string(entry.length));
        if (!found->second(&builder, entry, modelVersion, memberId)) {
            return nullptr;
        }
        // Counted up only after the member was added, so the ids stay without gaps.
        ++memberId;
    }
    return builder.Build();
}

}  // namespace Varnix::PF::DDSAgent
