#pragma once
// For tests: a value sent through the engine's wire encoding, as a writer and a reader of its type would.

#include "dds/dynamic/DynamicData.h"

namespace Varnix::dds::testing {

// Encodes `from` in the CDR form of its type and decodes the bytes into `to`, a sample of the same type; false
// when the engine refuses either step.
bool ThroughCdr(DynamicSample& from, DynamicSample& to);

}  // namespace Varnix::dds::testing
