#pragma once
// Values of the object model written into the dynamic data of a struct built by DynTypeBuilder: the mirror of
// DynTypeParser, for a side that publishes samples.

#include <cstdint>
#include <functional>
#include <map>

#include "dds/dynamic/DynamicData.h"
#include "ddsagent/DynMember.h"

namespace Varnix::PF::DDSAgent {

// Writes one member: (target struct, address of a value of the member's object-model type, member, model
// version); true when the engine took every write.
using DynDataAssignorFunc =
    std::function<bool(dds::DynamicData*, unsigned char*, const DynMemberRef&, const unsigned&)>;

// Member type code -> the writer of its member; the 38 codes of DynMemberFamilies().
const std::map<std::uint32_t, DynDataAssignorFunc>& DynDataAssignorMap();

// The writer of one composite family (nested records and the sequence of network states).
DynDataAssignorFunc RecordAssignor(DynFamily family);

}  // namespace Varnix::PF::DDSAgent
