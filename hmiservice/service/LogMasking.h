#pragma once
// Log texts of values that may hold secrets: password members and password attributes are written masked.

#include <cstdint>
#include <string>
#include <vector>

namespace Varnix::PF::Service {

inline constexpr const char* kMaskedText = "******";

// Turns the JSON text of a value into what a log line may show of it: masked whole when the attribute's name
// speaks of a password, with every "Password" member masked otherwise; a text without passwords stays as it is.
void MaskValueText(const std::string& attributeName, std::string& jsonText);
// Encoded value bytes as characters, masked whole for types that hold password members.
std::string MaskedBytesText(const std::string& typeName, const std::vector<std::uint8_t>& bytes);

}  // namespace Varnix::PF::Service
