/*
 * Sets up a simulated controller with one device and one block on a counting variable, and drives
 * the device's timer for the tests. StartCountingDevice comes first, since the two pass functions
 * work on the device it adds.
 */
#include "ControllerRunFixture.h"

#include "testsupport/Listeners.h"
#include "testsupport/WaitUntil.h"

namespace MardelTesting {

void PrintTo(const ControllerCase& run, std::ostream* out) { *out << run.name; }

std::string CaseName(const ::testing::TestParamInfo<ControllerCase>& info) { return info.param.name; }

void ControllerRun::StartCountingDevice(const ControllerCase& run) {
    std::string error;
    const std::uint16_t ddsPort = Varnix::Testing::ReusablePort();
    std::vector<std::string> arguments = run.options;
    arguments.insert(arguments.end(), {"--dds-port", std::to_string(ddsPort), "--tick", "MAIN.V"});
    // A failed assertion leaves only this function, so callers must check for fatal failures
    // before going on.
    ASSERT_TRUE(controller.Start(kUser, kPassword, error, arguments)) << error;
    // Fingerprint and port are known only once the program has started.
    TrustController(controller.Fingerprint(), controller.Port(), ddsPort);
    device = AddDevice(run.connParam);
    block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
}

bool ControllerRun::PassUntil(const std::function<bool()>& ready, std::chrono::milliseconds within) {
    return Varnix::Testing::RepeatUntil(
        [&] {
            PassAfter(device, kTimerPeriod);
            return true;
        },
        ready, kTimerPeriod, within);
}

bool ControllerRun::PassesHold(const std::function<bool()>& holds, std::chrono::milliseconds span) {
    auto nextPass = std::chrono::steady_clock::now();
    return Varnix::Testing::HoldsFor(
        [&] {
            // The condition may be checked more often than the timer is due. The next pass is
            // counted from the last due time, not from now, so a late pass does not shift those
            // after it.
            if (std::chrono::steady_clock::now() >= nextPass) {
                PassAfter(device, kTimerPeriod);
                nextPass += kTimerPeriod;
            }
            return holds();
        },
        span);
}

}  // namespace MardelTesting
