// The plug-in loaded once for a test or benchmark program, as a host loads it, with its test hooks and those of the
// client library it runs on.
#pragma once

#include <cstdint>

#include "ExternalTestHook.h"
#include "MardelTestHook.h"
#include "drvhost/PluginLibrary.h"

namespace MardelTesting {

struct LoadedPlugin {
    const DrvHost::PluginEntries& entries;
    void (*advanceClock)(std::int64_t milliseconds);
    void (*setPorts)(std::uint32_t requestPort, std::uint32_t subscribePort);
    void (*setSessionMaker)(Varnix::PF::External::ISessionExternal* (*make)());
    // The hooks of the client library's test build, which the plug-in binds to.
    const Varnix::PF::External::TestHook::Entries& library;
};

// Loads the client library's test build and then the plug-in on the first call (and aborts the program when
// either cannot be loaded) and calls Begin and Initialize.
const LoadedPlugin& Loaded();

}  // namespace MardelTesting
