// drvhost: a host for the driver plug-in. Loads it with dlopen, configures the devices and data blocks of a
// host file, runs the device timer, prints block updates as they arrive, and sends the writes given on the
// command line once their block holds a first value. Ends when every block that the plug-in took has received a
// value (--updates N: N values) and every write has been read back (exit 0), or when the time is up (exit 1).
//
//   drvhost --config FILE [--plugin LIBRARY] [--timer-ms N] [--seconds N] [--updates N] [--log-level L]
//           [--write DEVICE/BLOCK=HEXBYTES]...
//
// Exits 2, naming what it refuses, for options it does not take (CommandLine.cpp), and 1 when the host file or the
// plug-in cannot be used.
#include <fstream>
#include <iostream>
#include <string>

#include "CommandLine.h"
#include "drvhost/HostConfig.h"
#include "drvhost/HostRun.h"
#include "drvhost/PluginLibrary.h"

using namespace DrvHost;

int main(int argc, char** argv) {
    ProgramOptions options;
    if (!ParseCommandLine(argc, argv, options, std::cerr)) {
        return 2;
    }
    std::ifstream file(options.configPath);
    if (!file) {
        std::cerr << "drvhost: cannot read " << options.configPath << "\n";
        return 1;
    }
    std::string error;
    const auto setups = ReadHostConfig(file, error);
    if (!setups) {
        std::cerr << "drvhost: " << options.configPath << ": " << error << "\n";
        return 1;
    }
    const auto plugin = PluginLibrary::Load(options.pluginPath, error);
    if (!plugin) {
        std::cerr << "drvhost: " << error << "\n";
        return 1;
    }
    return RunHost(plugin->Entries(), *setups, options.run, std::cout) ? 0 : 1;
}
