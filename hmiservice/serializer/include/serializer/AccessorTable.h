#pragma once
// Which accessor family serves each member type id.

#include <cstdint>
#include <vector>

#include "serializer/AccessorFactory.h"

namespace Varnix::PF::Serializer {

// Runs the member's accessor once, made on the stack: what a walk calls instead of a factory when it
// has no use for the accessor object itself.
using GetDataRun = ResultCode (*)(void* valueAddress, std::uint32_t projectVersion, IBuffer& buffer, Context& context);
using SetDataRun = ResultCode (*)(void* valueAddress, std::uint32_t projectVersion, IBuffer& buffer, Context& context);

struct AccessorFamilyEntry {
    std::uint32_t memberTypeId;
    GetDataFactory getter;
    SetDataFactory setter;
    GetDataRun runGetter;
    SetDataRun runSetter;
};

// Every member type id with its getter and setter factory, in ascending id order.
const std::vector<AccessorFamilyEntry>& AccessorTable();

// The entry of a member type id, or null when no family serves it.
const AccessorFamilyEntry* FindAccessorFamily(std::uint32_t memberTypeId);

}  // namespace Varnix::PF::Serializer
