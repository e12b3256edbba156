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

enum class Parsed { Run, Help, Refused };

// Reads the options into `options`. Help for --help. Refused, with the reason and the usage on `errors`, for an
// unknown option, a missing value (an empty file or library name among them) or one not of its kind or range, and no
// --config; refused, naming the write alone, for a write not of the form DEVICE/BLOCK=HEXBYTES.
Parsed ParseCommandLine(int argc, char** argv, ProgramOptions& options, std::ostream& errors);

void PrintUsage(std::ostream& out);

}  // namespace DrvHost
