#pragma once

#include <cstdint>
#include <map>

#include "common/ResultCode.h"

namespace Varnix::PF::Serializer {

// Class id -> since-version of the class: the lowest project version that can exchange its objects.
const std::map<std::uint32_t, std::uint32_t>& ClassVersionMap();

// -2 when the class id is unknown, -1 when the peer's project version is below the class's since-version,
// 0 otherwise.
std::int64_t CheckClassVersion(std::uint32_t classId, std::uint32_t projectVersion);

// The same verdict as a code: ERR SEDE:VersionNotMactch, ERR SEDE:TypeNotFound or SUCCESS SEDE:OK.
ResultCode CheckClassVersionCode(std::uint32_t classId, std::uint32_t projectVersion);

}  // namespace Varnix::PF::Serializer
