#pragma once
// The walk plan of a class: its members in wire order, each with the accessor family that moves it,
// found once in the registries and kept for the life of the process. The walks run plans instead of
// looking members, chains and accessor factories up again for every object.

#include <cstdint>
#include <vector>

#include "objectmodel/StructTypeData.h"
#include "serializer/AccessorTable.h"

namespace Varnix::PF::Serializer {

struct PlannedMember {
    const StructMemberData* member;     // the registry's record, never freed
    const AccessorFamilyEntry* family;  // null when no family serves the member's type id

    ResultCode Write(void* address, std::uint32_t projectVersion, IBuffer& buffer, Context& context) const;
    ResultCode Read(void* address, std::uint32_t projectVersion, IBuffer& buffer, Context& context) const;
};

struct WalkPlan {
    std::vector<PlannedMember> members;  // what the registry's iterator visits, in its order
};

// The plan of a class of the process registry, or null where its iterator stands at the end at once
// (an unknown class id, or a class without members to start on). The plans are made together on the
// first call and never change afterwards, so any thread may run them without locks.
const WalkPlan* FindWalkPlan(std::uint32_t classId);

}  // namespace Varnix::PF::Serializer
