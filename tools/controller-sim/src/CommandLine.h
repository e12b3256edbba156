// controller-sim's options.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "controller_sim/Server.h"

namespace Varnix::ControllerSim {

struct ProgramOptions {
    ServerConfig config;  // at port 60000 and with a DDS side unless told otherwise; its users are the caller's
    std::string user = "admin";
    std::vector<std::string> ticking;
    bool trace = false;
    bool pair = false;
};

enum class Parsed { Run, Help, Refused };

// Reads the options into `options`. Refused, with the reason on `errors`, for an unknown option, a missing value (an
// empty certificate or key file name among them) or one not of its kind or range, --cert without --key or the other
// way round, and --pair with an option that a pair does not take.
Parsed ParseCommandLine(int argc, char** argv, ProgramOptions& options, std::ostream& errors);

void PrintUsage(std::ostream& out);
// The usage, then what the program does and the signals it takes.
void PrintHelp(std::ostream& out);

}  // namespace Varnix::ControllerSim
