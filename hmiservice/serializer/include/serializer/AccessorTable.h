#pragma once
// Which codec serves each member type id: the static writer and reader of the member's C++ type, and the
// factories of the accessor objects for callers that hold one.

#include <cstdint>
#include <vector>

#include "serializer/AccessorFactory.h"

namespace Varnix::PF::Serializer {

// Writes or reads one member at `valueAddress`, with no accessor object.
using GetDataRun = ResultCode (*)(void* valueAddress, std::uint32_t projectVersion, IBuffer& buffer, Context& context);
using SetDataRun = ResultCode (*)(void* valueAddress, std::uint32_t projectVersion, IBuffer& buffer, Context& context);

struct AccessorFamilyEntry {
    std::uint32_t memberTypeId;
    GetDataFactory getter;
    SetDataFactory setter;
    GetDataRun runGetter;
    SetDataRun runSetter;
    // Members whose every value has the same number of bytes on the wire (numbers, enumerations, truth values,
    // fixed arrays of them) have it here, with the words their writer and reader return on success; 0 for
    // the others.
    std::uint32_t fixedBytes;
    ResultCode fixedWritten;
    ResultCode fixedRead;
    std::uint32_t recordClassId;  // the class of a member that holds a value record, 0 for the others
};

// Every member type id with its codec, in ascending id order.
const std::vector<AccessorFamilyEntry>& AccessorTable();

// The entry of a member type id, or null when no family serves it.
const AccessorFamilyEntry* FindAccessorFamily(std::uint32_t memberTypeId);

}  // namespace Varnix::PF::Serializer
