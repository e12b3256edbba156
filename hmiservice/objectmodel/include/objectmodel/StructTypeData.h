#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Varnix::PF::Serializer {

// Schema record of one member of an object-model class.
struct StructMemberData {
    StructMemberData(std::string name, std::string typeName, std::uint64_t flags, std::uint32_t nameId,
                     std::uint32_t typeId, std::uint32_t reserved1, std::uint32_t sinceVersion,
                     std::uint32_t reserved2);

    std::string m_name;            // member name, as spelt on the wire and in JSON
    std::string m_typeName;        // type name: "int64_t", "vector<string>", "RTObjectData*", a class or enumeration
    std::uint64_t m_flags;         // carried as data
    std::uint32_t m_nameId;        // member id, unique over the whole schema
    std::uint32_t m_typeId;        // member type id: selects the accessor
    std::uint32_t m_reserved1;     // 0
    std::uint32_t m_sinceVersion;  // lowest project version that has the member
    std::uint32_t m_reserved2;     // 0
};

// Two member records agree in every field. The numbers are compared first: they settle almost every comparison
// of a walk without touching the strings.
inline bool SameContent(const StructMemberData& left, const StructMemberData& right) {
    return &left == &right || (left.m_nameId == right.m_nameId && left.m_typeId == right.m_typeId &&
                               left.m_flags == right.m_flags && left.m_sinceVersion == right.m_sinceVersion &&
                               left.m_reserved1 == right.m_reserved1 && left.m_reserved2 == right.m_reserved2 &&
                               left.m_name == right.m_name && left.m_typeName == right.m_typeName);
}

// Schema record of one object-model class: its own members, in wire order, owned by the record.
class StructTypeData {
public:
    StructTypeData(std::string name, std::uint32_t classId, std::uint32_t baseClassId, std::uint32_t sinceVersion,
                   std::uint32_t typeFlags, std::vector<StructMemberData*> members);
    StructTypeData(const StructTypeData&) = delete;
    StructTypeData& operator=(const StructTypeData&) = delete;
    virtual ~StructTypeData();

    std::string m_name;
    std::uint32_t m_classId;
    std::uint32_t m_baseClassId;  // 0 for a root class
    std::uint32_t m_sinceVersion;
    std::uint32_t m_typeFlags;  // carried as data
    std::vector<StructMemberData*> m_members;
};

}  // namespace Varnix::PF::Serializer
