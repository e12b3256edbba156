// Self-registration of a control library: load it and call its exported "DllRegisterServer".
#pragma once

#include <cstdint>
#include <string_view>

namespace zv::win {

enum class RegisterOutcome { NotLoaded, NoEntryPoint, Called };

// On Called, `result` holds the entry point's result (negative means it refused).
RegisterOutcome RegisterControl(std::string_view path, int32_t* result);

}  // namespace zv::win
