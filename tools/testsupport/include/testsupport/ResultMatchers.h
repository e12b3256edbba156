// Checks of the client library's result words, for its tests.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

namespace Varnix::Testing {

// True when `code` is an error of subsystem Sub with the given error.
template <class Sub>
bool IsError(PF::ResultCode code, typename Sub::Error error) {
    return code < 0 && PF::GetSubsystem(code) == Sub::kSubsystem &&
           PF::GetSubsystemCode(code) == static_cast<std::uint32_t>(error);
}

}  // namespace Varnix::Testing
