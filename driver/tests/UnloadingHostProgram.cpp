// A host that unloads the plug-in while the client library stays loaded, as another component of its process keeps
// it: it loads the plug-in, reads a value of the controller through it, uninitialises and unloads it, twice (the first
// time after deleting its device, the second with the device still added), and then ends as a program does, its
// statics destroyed. Arguments: the controller's request and DDS ports, the user and the password. Exit codes: 0 when
// all went well; 2 when a round did not read the value; 3 when the plug-in did not unload; 1 for the rest.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>

#include "MardelTestHook.h"
#include "drvhost/PluginLibrary.h"
#include "hostdrv/HostRecorder.h"

namespace {

constexpr std::chrono::seconds kValueWait{20};

// One load of the plug-in: its device reads MAIN.V; the device is deleted first when `deleteDevice`.
int LoadReadAndUnload(char** argv, bool deleteDevice) {
    std::string error;
    auto plugin = DrvHost::PluginLibrary::Load(ZV_MARDEL_PATH, error);
    if (!plugin) {
        std::cerr << "plug-in: " << error << "\n";
        return 1;
    }
    const auto setPorts = reinterpret_cast<decltype(&MardelTestSetPorts)>(plugin->Symbol("MardelTestSetPorts"));
    if (setPorts == nullptr) {
        std::cerr << "no MardelTestSetPorts\n";
        return 1;
    }
    const DrvHost::PluginEntries& entries = plugin->Entries();
    entries.Begin();
    entries.Initialize();
    setPorts(static_cast<std::uint32_t>(std::stoul(argv[1])), static_cast<std::uint32_t>(std::stoul(argv[2])));
    const DrvDeviceHandle device = HostDrv::AddDevice({"plc", "ip=127.0.0.1", argv[3], argv[4], "", 0});
    const DrvBlockHandle block = HostDrv::AddBlock(device, {"value", "MAIN.V", "3", 4, 4});
    entries.OnDeviceAdd(device);
    entries.OnDataBlockAdd(device, block);
    entries.OnDeviceTimer(device);
    const bool read = HostDrv::WaitUntil(
        [&] {
            const auto state = HostDrv::Block(block);
            return state && state->dataUpdates > 0;
        },
        kValueWait);
    if (deleteDevice) {
        entries.OnDeviceDelete(device);
    }
    entries.UnInitialize();
    plugin.reset();
    HostDrv::RemoveDevice(device);
    if (!read) {
        std::cerr << "no value read\n";
        return 2;
    }
    if (::dlopen(ZV_MARDEL_PATH, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
        std::cerr << "the plug-in stayed loaded\n";
        return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " <port> <dds port> <user> <password>\n";
        return 1;
    }
    // The client library, as the host's other component keeps it: loaded first, and never unloaded.
    if (::dlopen(ZV_HMI_TESTING_PATH, RTLD_NOW | RTLD_LOCAL) == nullptr) {
        std::cerr << ::dlerror() << "\n";
        return 1;
    }
    for (const bool deleteDevice : {true, false}) {
        if (const int failed = LoadReadAndUnload(argv, deleteDevice); failed != 0) {
            return failed;
        }
    }
    std::cout << "unloaded twice\n";
    return 0;
}
