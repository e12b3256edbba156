#pragma once
// The marks of members that the controller hides or deletes: such a value keeps receiving its bytes but is
// delivered with the type name "?".

#include <cstdint>
#include <vector>

#include "objectmodel/DataClasses.h"

namespace Varnix::PF::DDSAgent {

// Marks the values at the invisible and deleted positions with "?"; a position that has left the invisible list
// since the last call (hidden, updated to invisible here) gets its template's type name back. Positions outside
// the values are passed over; the lists may come in any order.
void ApplyHiddenMarks(std::vector<std::uint32_t> invisible, const std::vector<std::uint32_t>& deleted,
                      std::vector<std::uint32_t>& hidden, const std::vector<AttributeData>& templates,
                      std::vector<AttributeData>& values);

}  // namespace Varnix::PF::DDSAgent
