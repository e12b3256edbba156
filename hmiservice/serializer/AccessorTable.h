#pragma once
// Which accessor family serves each member type id.

#include <cstdint>
#include <vector>

#include "serializer/AccessorFactory.h"

namespace Varnix::PF::Serializer {

struct AccessorFamilyEntry {
    std::uint32_t memberTypeId;
    GetDataFactory getter;
    SetDataFactory setter;
};

// Every member type id with its getter and setter factory, in ascending id order.
const std::vector<AccessorFamilyEntry>& AccessorTable();

}  // namespace Varnix::PF::Serializer
