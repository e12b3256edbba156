/*
 * Holds the records that describe a class and its members. A class record takes over the member
 * pointers given to it and deletes them with itself, so each must come from new and belong to one
 * class record only.
 */
#include "objectmodel/StructTypeData.h"

#include <utility>

namespace Varnix::PF::Serializer {

StructMemberData::StructMemberData(std::string name, std::string typeName, std::uint64_t flags, std::uint32_t nameId,
                                   std::uint32_t typeId, std::uint32_t reserved1, std::uint32_t sinceVersion,
                                   std::uint32_t reserved2)
    : m_name(std::move(name)),
      m_typeName(std::move(typeName)),
      m_flags(flags),
      m_nameId(nameId),
      m_typeId(typeId),
      m_reserved1(reserved1),
      m_sinceVersion(sinceVersion),
      m_reserved2(reserved2) {}

// Copies only the pointers, in their given order, which is the order in which iterators later walk
// them.
StructTypeData::StructTypeData(std::string name, std::uint32_t classId, std::uint32_t baseClassId,
                               std::uint32_t sinceVersion, std::uint32_t typeFlags,
                               std::vector<StructMemberData*> members)
    : m_name(std::move(name)),
      m_classId(classId),
      m_baseClassId(baseClassId),
      m_sinceVersion(sinceVersion),
      m_typeFlags(typeFlags),
      m_members(members.begin(), members.end()) {}

StructTypeData::~StructTypeData() {
    for (StructMemberData* member : m_members) {
        delete member;
    }
}

}  // namespace Varnix::PF::Serializer
