/*
 * Formats DDS GUIDs as text for log lines by looking up each half byte in a digit table, high half
 * first.
 */
#include "GuidText.h"

namespace Varnix::PF::DDSAgent {
namespace {

constexpr const char* kDigits = "0123456789abcdef";

}  // namespace

std::string GuidPrefixText(const std::array<std::uint8_t, 12>& prefix) {
    std::string text;
    // Twelve bytes need 24 digits and 11 dots, 35 characters, so room for 36 avoids growing the
    // text on the way.
    text.reserve(prefix.size() * 3);
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (i != 0) {
            text += '.';
        }
        text += kDigits[prefix[i] >> 4];
        text += kDigits[prefix[i] & 0xF];
    }
    return text;
}

std::string GuidText(const Varnix::rtps::GUID& guid) {
    if (guid.prefix == std::array<std::uint8_t, 12>{} && guid.entityId == std::array<std::uint8_t, 4>{}) {
        return "|Guid UNKNOWN|";
    }
    std::string text = GuidPrefixText(guid.prefix) + "|";
    for (std::size_t i = 0; i < guid.entityId.size(); ++i) {
        if (i != 0) {
            text += '.';
        }
        // A zero high half is left out, the low half never: 0x0a gives a, 0x00 gives 0 and 0xc1
        // gives c1.
        if (guid.entityId[i] >> 4 != 0) {
            text += kDigits[guid.entityId[i] >> 4];
        }
        text += kDigits[guid.entityId[i] & 0xF];
    }
    return text;
}

}  // namespace Varnix::PF::DDSAgent
