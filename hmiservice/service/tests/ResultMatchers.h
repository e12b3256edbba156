#pragma once

#include <cstdint>

#include "common/ResultCode.h"

namespace Varnix::PF::Testing {

// True when `code` is an error of subsystem Sub with the given error.
template <class Sub>
bool IsError(ResultCode code, typename Sub::Error error) {
    return code < 0 && GetSubsystem(code) == Sub::kSubsystem &&
           GetSubsystemCode(code) == static_cast<std::uint32_t>(error);
}

}  // namespace Varnix::PF::Testing
