// What tests of the plug-in reach beside the host's entry points.
#pragma once

#include <cstdint>

extern "C" {

// Moves the plug-in's steady clock forward, so timer passes and re-subscription waits run without waiting.
__attribute__((visibility("default"))) void MardelTestAdvanceClock(std::int64_t milliseconds);
}
