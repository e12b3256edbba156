// One run of a host: configure the plug-in's devices and blocks, drive its device timer, report what arrives
// in the blocks, send writes and watch them come back, then delete the devices.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "drvhost/HostConfig.h"
#include "drvhost/PluginLibrary.h"

namespace DrvHost {

// Bytes to write into a device's block, sent once the block holds a first value.
struct WriteOrder {
    std::string device;
    std::string block;
    std::vector<std::uint8_t> bytes;
};

struct RunOptions {
    int timerMs = 200;  // device timer period
    int seconds = 20;   // the run fails when it has not finished by then
    int updates = 1;    // values every block must have received before the run ends
    int logLevel = 8;   // the plug-in's log lines at or above this level are printed
    std::vector<WriteOrder> writes;
};

// "DEVICE/BLOCK=HEXBYTES"; nothing when the text is not of that form.
std::optional<WriteOrder> ParseWriteOrder(const std::string& text);

// True when every block that the plug-in took received a value and every write was read back in time. A write to
// a block the host file does not name ends the run before the plug-in is told of anything.
bool RunHost(const PluginEntries& plugin, const std::vector<DeviceSetup>& setups, const RunOptions& options,
             std::ostream& out);

}  // namespace DrvHost
