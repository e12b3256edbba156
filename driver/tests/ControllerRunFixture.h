// Tests of the plug-in against the simulated controller program, as a host runs it: one device on a single controller
// or on a redundant pair, whose counter MAIN.V goes up every second, and the host's timer passing every 200 ms while
// the test waits, the plug-in's clock moving on as much.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ControllerProcess.h"
#include "PluginFixture.h"

namespace MardelTesting {

// Between two passes of the host's timer.
inline constexpr std::chrono::milliseconds kTimerPeriod{200};

struct ControllerCase {
    const char* name;
    std::vector<std::string> options;  // of the simulated controller program
    std::string connParam;             // of the device
    std::vector<std::string> links;    // the addresses of the device's links
};

void PrintTo(const ControllerCase& run, std::ostream* out);
std::string CaseName(const ::testing::TestParamInfo<ControllerCase>& info);

// A single controller, and a redundant pair.
inline const ControllerCase kSingleAndPair[] = {
    {"Single", {}, "ip=127.0.0.1", {"127.0.0.1"}},
    {"Pair", {"--pair"}, "ip=127.0.0.1;ip2=127.0.0.2", {"127.0.0.1", "127.0.0.2"}},
};

class ControllerRun : public PluginTest {
protected:
    // Starts the program of the case with a DDS side and the counter, and adds a device on it with one block of the
    // counter, after one timer call.
    void StartCountingDevice(const ControllerCase& run);
    // Runs the host's timer until `ready`; false when `within` passed first.
    bool PassUntil(const std::function<bool()>& ready, std::chrono::milliseconds within);
    // Runs the host's timer over `span`; false as soon as `holds` does not.
    bool PassesHold(const std::function<bool()>& holds, std::chrono::milliseconds span);

    ControllerProcess controller;
    DrvDeviceHandle device = nullptr;
    DrvBlockHandle block = nullptr;
};

class ControllerRunTest : public ControllerRun, public ::testing::WithParamInterface<ControllerCase> {
protected:
    void StartCountingDevice() { ControllerRun::StartCountingDevice(GetParam()); }
};

}  // namespace MardelTesting
