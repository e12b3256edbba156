// drvhost's options.
#pragma once

#include <ostream>
#include <string>

#include "drvhost/HostRun.h"

namespace DrvHost {

struct ProgramOptions {
    std::string configPath;
    std::string pluginPath;  // the plug-in of this build unless --plugin names another
    RunOptions run;
};

// Reads the options into `options`. False, with the reason and the usage on `errors`, for an unknown option, a
// missing value or one not of its kind or range, and no --config; false, naming the write alone, for a write not of
// the form DEVICE/BLOCK=HEXBYTES.
bool ParseCommandLine(int argc, char** argv, ProgramOptions& options, std::ostream& errors);

}  // namespace DrvHost
