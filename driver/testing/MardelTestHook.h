// What tests of the plug-in reach beside the host's entry points. The plug-in's test build (mardel_testing) exports
// these; a test resolves them by name in the library it loaded.
#pragma once

#include <cstdint>

namespace Varnix::PF::External {
class ISessionExternal;
}

extern "C" {

// Moves the plug-in's steady clock forward, so timer passes and re-subscription waits run without waiting.
__attribute__((visibility("default"))) void MardelTestAdvanceClock(std::int64_t milliseconds);

// Ports for the sessions of devices added from now on, for a simulated controller on ports of its own;
// zeros restore the library's defaults.
__attribute__((visibility("default"))) void MardelTestSetPorts(std::uint32_t requestPort, std::uint32_t subscribePort);

// Sessions of devices added from now on come from `make` instead of the library's factory; null restores it. They
// go back through the library's DestroySessionExternal.
__attribute__((visibility("default"))) void MardelTestSetSessionMaker(
    Varnix::PF::External::ISessionExternal* (*make)());
}
