#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Varnix::PF::Serializer {

// Byte size of each IEC 61131-3 elementary type, by its lower-case name ("lreal" -> 8). Names that are not
// in the map have no size here.
const std::map<std::string, std::uint8_t>& IecTypeSizeMap();

}  // namespace Varnix::PF::Serializer
