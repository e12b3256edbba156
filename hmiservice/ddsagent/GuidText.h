#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "zvdds/Rtps.h"

namespace Varnix::PF::DDSAgent {

// The twelve prefix bytes as two-digit lower-case hex numbers separated by ".".
std::string GuidPrefixText(const std::array<std::uint8_t, 12>& prefix);
// "|Guid UNKNOWN|" for the all-zero GUID; otherwise the prefix text, "|", and the four entity-id bytes in
// lower-case hex without leading zeros separated by ".": 01.0f.00.2a.00.00.00.01.00.00.00.00|0.0.1.c1.
std::string GuidText(const Varnix::rtps::GUID& guid);

}  // namespace Varnix::PF::DDSAgent
