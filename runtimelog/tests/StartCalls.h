// The calls that start logging into a folder, as a program makes them: a reconfiguration over the log in use or after
// a close, a restart of the archiver, and the state manager's switches (which write into the data folder's log folder,
// whatever `folder` says). Each throws std::filesystem::filesystem_error where its folder cannot be made.
#pragma once

#include <string>

#include "LogStateManager.h"
#include "runtimelog/LogControl.h"

namespace PF::Utils::LOG::testing {

using StartCall = void (*)(const std::string& config, const std::string& folder);

inline void ConfigureAgain(const std::string& config, const std::string& folder) { LogDoConfigure(config, folder); }

inline void ConfigureAfterAClose(const std::string& config, const std::string& folder) {
    CloseResource();
    LogDoConfigure(config, folder);
}

inline void RestartTheArchiver(const std::string&, const std::string& folder) {
    LogStateManager::GetInstance()->RestartArchiver(folder);
}

inline void SwitchTheActiveStateOn(const std::string&, const std::string&) {
    LogStateManager::GetInstance()->SetActiveState(0);
    LogStateManager::GetInstance()->SetActiveState(1);
}

inline void SwitchTheSecondSwitchOn(const std::string&, const std::string&) {
    LogStateManager::GetInstance()->SetSecondSwitch(false);
    LogStateManager::GetInstance()->SetSecondSwitch(true);
}

}  // namespace PF::Utils::LOG::testing
