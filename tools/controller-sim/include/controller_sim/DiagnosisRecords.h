// The controller's diagnosis records: the byte stream that its "DiagFile" object holds and publishes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller_sim/Controller.h"

namespace Varnix::ControllerSim {

// One record: its length, the event number at bytes 6-7, the time at bytes 8-15 (little-endian) and, from
// byte 24 on, the parameter count and each parameter as a length byte and its text. The record is `length`
// bytes long, zero-filled, or just long enough for its content when `length` is 0.
std::vector<std::uint8_t> DiagnosisRecord(std::uint16_t eventNo, std::uint64_t time,
                                          const std::vector<std::string>& params = {}, std::size_t length = 0);

// Stores records as the controller's stored diagnosis ("DiagFile"."DiagData"): a power outage, then a
// refused state change of an EtherCAT slave; and no new ones yet ("DiagFile"."IncrementData", an empty byte
// sequence), so that a subscription of the new ones is made for byte sequences.
void StoreDiagnosisRecords(Controller& controller);

// Logs a new event at `time`, as the controller does: an array index out of bounds, the index being `index`. Its
// record joins the stored ones and is the new one, which a subscription of the new ones receives. One thread at a
// time.
void AddDiagnosisRecord(Controller& controller, std::uint64_t time, std::uint32_t index);

}  // namespace Varnix::ControllerSim
