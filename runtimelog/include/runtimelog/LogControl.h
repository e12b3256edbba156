// Start-up and close of the log library. The library starts itself when it is loaded: without RUNTIMELOG.cfg
// below ZV_VARNIX_HOME it keeps a process-local ring and an archiver writing <program>.log in the current
// directory; with the file present the process's log statements are skipped. <program> is the name of the program's
// file as the library loaded, kept for the log, its copies and its lock whatever becomes of that file meanwhile (an
// upgrade that replaces it, say).
#pragma once

#include <string>

namespace PF::Utils::LOG {

// Init, LogDoConfigure and CloseResource take turns, whatever threads call them: one called while another runs waits
// for its end, so the one that ends last leaves its settings standing. Once the library has closed as the program
// exits (or the library unloads), each does nothing.

// The start-up that runs at load.
void Init();

// Restarts logging in process-local mode with the settings of `configPath` (a missing file keeps the current ones)
// and the archiver writing into `logDir`. Throws std::filesystem::filesystem_error when `logDir` cannot be created;
// false, doing nothing, once the library has closed.
bool LogDoConfigure(std::string configPath, std::string logDir);

// Stops the archiver and releases the ring.
void CloseResource();

// Reason 1 runs Init, reason 0 CloseResource; returns 1.
int DllMain(void* module, unsigned long reason, void* reserved);

}  // namespace PF::Utils::LOG
