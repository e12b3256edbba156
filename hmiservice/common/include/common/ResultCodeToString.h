#pragma once

#include <string>

#include "common/ResultCode.h"

namespace Varnix::PF::Utility {

// One line naming every field of code, for logs and for callers that search it for an error name, e.g.
// "(-9196350340305780652):|ERR(8)|DDS:ParticipantInitFail:(6:1)|DDS:DDS_NorthCLIParticipant_CPP(458760)|LineNo:84|".
// Fields without a name in the dictionary are written as UNKNOWN with their number. Never fails.
std::string ResultCodeToString(ResultCode code);

}  // namespace Varnix::PF::Utility
