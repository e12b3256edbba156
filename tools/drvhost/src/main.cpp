// drvhost: a host for the driver plug-in. Loads it with dlopen, configures the devices and data blocks of a
// host file, runs the device timer, prints block updates as they arrive, and sends the writes given on the
// command line once their block holds a first value. Ends when every block that the plug-in took has received a
// value (--updates N: N values) and every write has been read back (exit 0), or when the time is up (exit 1).
//
//   drvhost --config FILE [--plugin LIBRARY] [--timer-ms N] [--seconds N] [--updates N] [--log-level L]
//           [--write DEVICE/BLOCK=HEXBYTES]...
//   drvhost --help
//
// Exits 2, naming what it refuses, for options it does not take (CommandLine.cpp), and 1 when the host file or the
// plug-in cannot be used; the host file is read only where it is a regular file of a host file's size.
#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>

#include "CommandLine.h"
#include "drvhost/HostConfig.h"
#include "drvhost/HostRun.h"
#include "drvhost/PluginLibrary.h"
#include "filereading/ReadRegularFile.h"

using namespace DrvHost;

namespace {

// The largest host file read: a line of a device or a block takes some 60 bytes.
constexpr std::size_t kHostFileLimit = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
    ProgramOptions options;
    switch (ParseCommandLine(argc, argv, options, std::cerr)) {
        case Parsed::Help:
            PrintUsage(std::cout);
            return 0;
        case Parsed::Refused:
            return 2;
        case Parsed::Run:
            break;
    }
    std::string text;
    std::string error;
    if (!Varnix::FileReading::ReadRegularFile(options.configPath, kHostFileLimit, "a host file", text, error)) {
        std::cerr << "drvhost: " << error << "\n";
        return 1;
    }
    std::istringstream file(text);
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
