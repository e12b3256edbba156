// What the log library takes from the operating system beyond the standard library.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace PF::Utils::LOG {

// Full path of the running program's executable; empty when it cannot be read.
std::string ExecutablePath();

// Local calendar time of `seconds` since 1970; false when it cannot be converted.
bool LocalCalendar(std::int64_t seconds, std::tm& calendar);

}  // namespace PF::Utils::LOG
