#pragma once
// Diagnosis records: the controller's record stream turned into DiagText records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "external/ExternalRecords.h"
#include "objectmodel/DataClasses.h"

namespace Varnix::PF::External {

// The records laid back to back in bytes, in stream order; language non-zero: English texts, zero: Chinese.
// Decoding stops at a record length of 0 or above 100, and at a record that runs past the bytes.
std::vector<DiagText> ParseDiagData(const std::uint8_t* bytes, std::size_t count, std::int32_t language);

// A record time as local "YYYY-mm-dd HH:MM:SS.<ms>.<us>.<ns>", the three fractions in decimal without leading
// zeros. Times above 922337203685477580 count nanoseconds, smaller ones milliseconds since 1970 UTC.
std::string FormatDiagTime(std::uint64_t time);

// Data callback of the diagnosis subscriptions: new records to the caller's diagnosis callback.
void SubDiagDataCB(const std::string& callbackName, const std::vector<AttributeData>& values);

}  // namespace Varnix::PF::External
