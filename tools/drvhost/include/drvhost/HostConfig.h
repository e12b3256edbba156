// The devices and data blocks a host configures, read from a small text file, one record a line:
//
//   # comment
//   device <name> <connection parameter> <user> <password> <extended parameter> <cycle ms>
//   block <name> <address> <type> <item size> <block size>
//
// Fields are separated by blanks; "-" stands for an empty field; a password written as $NAME is read from the
// environment variable NAME, which must be set. A block belongs to the device above it; its sizes are above 0.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "hostdrv/HostRecorder.h"

namespace DrvHost {

struct DeviceSetup {
    HostDrv::DeviceConfig device;
    std::vector<HostDrv::BlockConfig> blocks;
};

// The devices of the text; nothing, with the line and its fault in `error`, when a line is not understood.
std::optional<std::vector<DeviceSetup>> ReadHostConfig(std::istream& text, std::string& error);

}  // namespace DrvHost
