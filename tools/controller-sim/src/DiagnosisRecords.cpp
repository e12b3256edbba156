/*
 * Builds binary diagnosis records and keeps them in the simulated controller's store.
 * DiagnosisRecord lays out one record. StoreDiagnosisRecords seeds the store with two of them, and
 * AddDiagnosisRecord appends one more. Two byte sequences under the same object are kept together:
 * one has the records back to back, the other just the latest addition, empty at the start.
 */
#include "controller_sim/DiagnosisRecords.h"

#include <algorithm>
#include <optional>

namespace Varnix::ControllerSim {

namespace {

constexpr std::size_t kFixedBytes = 24;
constexpr std::uint64_t kOutageTime = 1'765'584'000'000;  // milliseconds since 1970
constexpr std::uint16_t kIndexOutOfBounds = 0x2012;
constexpr const char* kDiagnosisObject = "DiagFile";
constexpr const char* kStoredRecords = "DiagData";
constexpr const char* kNewRecords = "IncrementData";
constexpr const char* kByteSequence = "vector<uint8_t>";

// Writes the lowest bytes first and does not grow the vector, so at + width must lie within it:
// 0x400b with width 2 at 6 gives 0b at 6 and 40 at 7.
void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::vector<std::uint8_t> DiagnosisRecord(std::uint16_t eventNo, std::uint64_t time,
                                          const std::vector<std::string>& params, std::size_t length) {
    // Event number at 6, time at 8; the rest of the fixed part stays zero.
    std::vector<std::uint8_t> bytes(kFixedBytes, 0);
    PutLe(bytes, 6, eventNo, 2);
    PutLe(bytes, 8, time, 8);
    if (!params.empty()) {
        bytes.push_back(static_cast<std::uint8_t>(params.size()));
        for (const std::string& param : params) {
            bytes.push_back(static_cast<std::uint8_t>(param.size()));
            bytes.insert(bytes.end(), param.begin(), param.end());
        }
    }
    bytes.resize(std::max(bytes.size(), length), 0);
    // Set last because the size includes parameters and padding. The four parameters "eth0", "3",
    // "PREOP", "OP" take 1 + 5 + 2 + 6 + 3 = 17 bytes, so that record has 41 before padding.
    bytes[0] = static_cast<std::uint8_t>(bytes.size());
    return bytes;
}

void StoreDiagnosisRecords(Controller& controller) {
    std::vector<std::uint8_t> stream = DiagnosisRecord(0x1007, kOutageTime);
    const std::vector<std::uint8_t> refusal =
        DiagnosisRecord(0x400b, kOutageTime + 61'250, {"eth0", "3", "PREOP", "OP"});
    stream.insert(stream.end(), refusal.begin(), refusal.end());
    controller.Store(kDiagnosisObject, kStoredRecords, {kByteSequence, stream});
    controller.Store(kDiagnosisObject, kNewRecords, {kByteSequence, {}});
}

void AddDiagnosisRecord(Controller& controller, std::uint64_t time, std::uint32_t index) {
    const std::vector<std::uint8_t> record = DiagnosisRecord(
        kIndexOutOfBounds, time, {"MAIN", "12", "5", "values", "ARRAY[0..9] OF INT", std::to_string(index)});
    const std::optional<StoredValue> stored = controller.Stored(kDiagnosisObject, kStoredRecords);
    // A controller without stored records starts from an empty stream.
    std::vector<std::uint8_t> stream = stored ? stored->value : std::vector<std::uint8_t>();
    stream.insert(stream.end(), record.begin(), record.end());
    controller.Store(kDiagnosisObject, kStoredRecords, {kByteSequence, std::move(stream)});
    controller.Store(kDiagnosisObject, kNewRecords, {kByteSequence, record});
}

}  // namespace Varnix::ControllerSim
