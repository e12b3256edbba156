/*
 * Hides password values in texts meant for the log, rewriting the JSON text in place. A match on
 * the attribute's name masks the whole text. Otherwise a plain scan of the text decides whether it
 * is parsed at all, and only then are matching members masked at every depth and the text written
 * anew.
 */
#include "LogMasking.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Varnix::PF::Service {

namespace {

using nlohmann::json;

constexpr std::string_view kPasswordWord = "password";

// The word in any letter case. Its letters are ASCII, so folding the ASCII capitals is all the case there is;
// the comparison starts only where a p stands.
bool SpeaksOfPassword(std::string_view name) {
    constexpr char kCaseBit = 0x20;
    for (std::size_t at = 0; at + kPasswordWord.size() <= name.size(); ++at) {
        // Setting bit 0x20 turns P (0x50) into p (0x70), so one comparison covers both cases
        // before the full match is tried.
        if ((name[at] | kCaseBit) != kPasswordWord[0]) {
            continue;
        }
        const auto lower = [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        };
        if (std::equal(kPasswordWord.begin(), kPasswordWord.end(), name.begin() + at, lower)) {
            return true;
        }
    }
    return false;
}

void MaskPasswordMembers(json& value) {
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (SpeaksOfPassword(member.key())) {
                *member = kMaskedText;
            } else {
                MaskPasswordMembers(*member);
            }
        }
    } else if (value.is_array()) {
        for (json& element : value) {
            MaskPasswordMembers(element);
        }
    }
}

}  // namespace

void MaskValueText(const std::string& attributeName, std::string& jsonText) {
    if (SpeaksOfPassword(attributeName)) {
        jsonText = kMaskedText;
        return;
    }
    if (!SpeaksOfPassword(jsonText)) {
        return;
    }
    // With exceptions turned off, malformed text gives a discarded value. Its password members
    // cannot be located then, so the whole text is masked.
    json value = json::parse(jsonText, nullptr, false);
    if (value.is_discarded()) {
        jsonText = kMaskedText;
        return;
    }
    MaskPasswordMembers(value);
    // The text comes out compact on one line, and the replace handler keeps dump from throwing on
    // invalid UTF-8.
    jsonText = value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string MaskedBytesText(const std::string& typeName, const std::vector<std::uint8_t>& bytes) {
    if (typeName == "vector<UMACUser>") {
        return kMaskedText;
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace Varnix::PF::Service
