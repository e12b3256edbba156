// What tests of the plug-in reach beside the host's entry points.
#pragma once

#include <cstdint>

extern "C" {

// Moves the plug-in's steady clock forward, so timer passes and re-subscription waits run without waiting.
__attribute__((visibility("default"))) void MardelTestAdvanceClock(std::int64_t milliseconds);

// Ports for the sessions of devices added from now on, for a simulated controller on ports of its own;
// zeros restore the library's defaults.
__attribute__((visibility("default"))) void MardelTestSetPorts(std::uint32_t requestPort, std::uint32_t subscribePort);
}
