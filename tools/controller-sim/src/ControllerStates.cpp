/*
 * Stores a controller's execution state and redundancy role as system values. Each function
 * encodes its numbers with Encoded and pairs the bytes with a type name. StoreSystemValue then
 * stores that pair under two keys, so both hold the same value.
 */
#include "controller_sim/ControllerStates.h"

#include "controller_sim/Wire.h"
#include "objectmodel/ClassIdPath.h"
#include "objectmodel/DataClasses.h"

namespace Varnix::ControllerSim {

namespace {

constexpr std::uint32_t kRunning = 3;
constexpr std::uint32_t kStopped = 1;

// Writes the numbers in list order, so the order at the call is the order of the fields in the
// bytes.
std::vector<std::uint8_t> Encoded(std::initializer_list<std::uint32_t> numbers) {
    WireWriter writer(kDomainVersion);
    for (const std::uint32_t number : numbers) {
        writer(number);
    }
    return writer.Bytes();
}

// Stores the value of a system object under its name and under its class id.
template <class Data>
void StoreSystemValue(Controller& controller, const char* object, const char* attribute, const StoredValue& value) {
    controller.Store(object, attribute, value);
    controller.Store(PF::Serializer::kClassIdPath<Data>, attribute, value);
}

}  // namespace

void StoreExecutionState(Controller& controller, bool running) {
    StoreSystemValue<CPUExecutionSystemData>(controller, "CPUExecutionSystem", "ExeState",
                                             {"RTExecutionState", Encoded({running ? kRunning : kStopped})});
}

void StoreRedundancyRole(Controller& controller, RedundancyRole role, std::uint32_t rack) {
    // The role goes first, then the rack; swapping them would change the encoded value without a
    // compile error.
    StoreSystemValue<RedunSystemData>(controller, "RedunSystem", "RedunInfo",
                                      {"RedundancyInfo", Encoded({static_cast<std::uint32_t>(role), rack})});
}

}  // namespace Varnix::ControllerSim
