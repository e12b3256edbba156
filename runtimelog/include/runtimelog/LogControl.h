// Start-up and close of the log library. The library starts itself when it is loaded: without RUNTIMELOG.cfg
// below ZV_VARNIX_HOME it keeps a process-local ring and an archiver writing <program>.log in the current
// directory; with the file present the process's log statements are skipped.
#pragma once

#include <string>

namespace PF::Utils::LOG {

// The start-up that runs at load.
void Init();

// Restarts logging in process-local mode with the settings of `configPath` (a missing file keeps the current ones)
// and the archiver writing into `logDir`. Throws std::filesystem::filesystem_error when `logDir` cannot be created.
bool LogDoConfigure(std::string configPath, std::string logDir);

// Stops the archiver and releases the ring.
void CloseResource();

// Reason 1 runs Init, reason 0 CloseResource; returns 1.
int DllMain(void* module, unsigned long reason, void* reserved);

}  // namespace PF::Utils::LOG
