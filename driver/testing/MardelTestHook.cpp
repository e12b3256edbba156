/*
 * Passes each exported hook on to the plug-in's own function, so that a test changes the clock,
 * ports and session maker inside the loaded plug-in.
 */
#include "MardelTestHook.h"

#include <chrono>

#include "DriverClock.h"
#include "LinkPorts.h"
#include "LinkSessions.h"

void MardelTestAdvanceClock(std::int64_t milliseconds) {
    Mardel::AdvanceClock(std::chrono::milliseconds(milliseconds));
}

void MardelTestSetPorts(std::uint32_t requestPort, std::uint32_t subscribePort) {
    Mardel::SetLinkPorts(requestPort, subscribePort);
}

void MardelTestSetSessionMaker(Varnix::PF::External::ISessionExternal* (*make)()) { Mardel::SetSessionMaker(make); }
