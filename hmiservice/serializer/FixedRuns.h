#pragma once
// Finding the runs of fixed-size members in a plan whose members and places are known.

#include <cstdint>
#include <functional>

#include "serializer/WalkPlan.h"

namespace Varnix::PF::Serializer {

// The plan of a class id, or null; plans of record classes must have their places.
using PlanLookup = std::function<const WalkPlan*(std::uint32_t classId)>;

// Marks the runs of `plan` at the members they start at and adds their pieces to the plan. The members
// that hold a root's class id stand alone: readers of a root have read them already.
void FindFixedRuns(WalkPlan& plan, const PlanLookup& planOf);

}  // namespace Varnix::PF::Serializer
