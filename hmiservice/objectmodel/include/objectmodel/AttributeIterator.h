#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "common/ResultCode.h"
#include "objectmodel/StructTypeData.h"

namespace Varnix::PF::Serializer {

using StructTypeMap = std::map<std::uint32_t, StructTypeData*>;

// The member that stands for "no member": empty names, every number 0. Shared by all iterators and never freed,
// so walks that run while the process ends still find it.
const StructMemberData& EndMemberData();

// Walks the members of one class in wire order: the root-most base class's members first, then each derived
// class's down to the class itself. A walk:
//
//   auto* registry = AttributeContainer::Instance();
//   const AttributeIterator end = registry->End();
//   for (AttributeIterator it = registry->Find(classId); !(it == end); it = it.Next()) { use(*it); }
class AttributeIterator {
public:
    AttributeIterator();
    AttributeIterator(const AttributeIterator& other) = default;
    AttributeIterator& operator=(const AttributeIterator& other);
    virtual ~AttributeIterator() = default;

    // Stands on the first member of the class, or at the end when the class is 0 or not in the map.
    void Begin(std::uint32_t classId, const StructTypeMap* types);
    // Advances to the next member, or to the end after the class's last one. Returns this iterator.
    virtual AttributeIterator& Next();

    const StructMemberData& operator*() const {
        if (AtEnd()) {
            return *m_endMember;
        }
        return *m_currentType->m_members[m_memberIndex];
    }
    const StructMemberData* operator->() const { return &**this; }
    // True when both stand on the same member record, or both at the end.
    bool operator==(const AttributeIterator& other) const {
        if (AtEnd() || other.AtEnd()) return AtEnd() && other.AtEnd();
        return m_currentType->m_members[m_memberIndex] == other.m_currentType->m_members[other.m_memberIndex];
    }

    ResultCode LastCode() const { return m_lastCode; }

private:
    bool AtEnd() const { return m_currentType == nullptr || m_memberIndex >= m_currentType->m_members.size(); }
    ResultCode LoadClassChain();
    void EnterClass(std::uint32_t classId);

    ResultCode m_lastCode;
    std::vector<std::uint32_t> m_classStack;  // classes still to walk; the next at the back
    const StructTypeMap* m_types = nullptr;
    const StructTypeData* m_currentType = nullptr;
    const StructMemberData* m_endMember;
    std::uint32_t m_classId = 0;
    std::uint32_t m_memberIndex = 0;
};

}  // namespace Varnix::PF::Serializer
