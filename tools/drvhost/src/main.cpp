// drvhost: a host for the driver plug-in. Loads it with dlopen, configures the devices and data blocks of a
// host file, runs the device timer, prints block updates as they arrive, and sends the writes given on the
// command line once their block holds a first value. Ends when every block that the plug-in took has received a
// value (--updates N: N values) and every write has been read back (exit 0), or when the time is up (exit 1).
//
//   drvhost --config FILE [--plugin LIBRARY] [--timer-ms N] [--seconds N] [--updates N] [--log-level L]
//           [--write DEVICE/BLOCK=HEXBYTES]...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "drvhost/HostConfig.h"
#include "drvhost/HostRun.h"
#include "drvhost/PluginLibrary.h"

namespace {

using namespace DrvHost;

int Usage() {
    std::cerr << "usage: drvhost --config FILE [--plugin LIBRARY] [--timer-ms N] [--seconds N] [--updates N] "
                 "[--log-level L] [--write DEVICE/BLOCK=HEXBYTES]...\n";
    return 2;
}

bool ParseNumber(const std::string& text, int low, int high, int& value) {
    try {
        std::size_t used = 0;
        value = std::stoi(text, &used);
        return used == text.size() && value >= low && value <= high;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string configPath;
    std::string pluginPath = ZV_MARDEL_PATH;
    RunOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        const std::string value = argv[++i];
        if (option == "--config") {
            configPath = value;
        } else if (option == "--plugin") {
            pluginPath = value;
        } else if (option == "--timer-ms" && ParseNumber(value, 10, 60000, options.timerMs)) {
        } else if (option == "--seconds" && ParseNumber(value, 1, 3600, options.seconds)) {
        } else if (option == "--updates" && ParseNumber(value, 1, 1000000, options.updates)) {
        } else if (option == "--log-level" && ParseNumber(value, 0, 16, options.logLevel)) {
        } else if (option == "--write") {
            auto order = ParseWriteOrder(value);
            if (!order) {
                std::cerr << "drvhost: bad write '" << value << "': expected DEVICE/BLOCK=HEXBYTES\n";
                return 2;
            }
            options.writes.push_back(std::move(*order));
        } else {
            return Usage();
        }
    }
    if (configPath.empty()) {
        return Usage();
    }
    std::ifstream file(configPath);
    if (!file) {
        std::cerr << "drvhost: cannot read " << configPath << "\n";
        return 1;
    }
    std::string error;
    const auto setups = ReadHostConfig(file, error);
    if (!setups) {
        std::cerr << "drvhost: " << configPath << ": " << error << "\n";
        return 1;
    }
    const auto plugin = PluginLibrary::Load(pluginPath, error);
    if (!plugin) {
        std::cerr << "drvhost: " << error << "\n";
        return 1;
    }
    return RunHost(plugin->Entries(), *setups, options, std::cout) ? 0 : 1;
}
