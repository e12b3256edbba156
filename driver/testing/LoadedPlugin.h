// The plug-in loaded once for a test or benchmark program, as a host loads it, with its test hooks.
#pragma once

#include <cstdint>

#include "drvhost/PluginLibrary.h"
#include "mardel/MardelTestHook.h"

namespace MardelTesting {

struct LoadedPlugin {
    const DrvHost::PluginEntries& entries;
    void (*advanceClock)(std::int64_t milliseconds);
    void (*setPorts)(std::uint32_t requestPort, std::uint32_t subscribePort);
    void (*setSessionMaker)(Varnix::PF::External::ISessionExternal* (*make)());
};

// Loads the plug-in on the first call (and aborts the program when it cannot) and calls Begin and Initialize.
const LoadedPlugin& Loaded();

}  // namespace MardelTesting
