#include "LogMasking.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Varnix::PF::Service {

namespace {

using nlohmann::json;

constexpr std::string_view kPasswordWord = "password";

bool SpeaksOfPassword(std::string_view name) {
    const auto lower = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(name.begin(), name.end(), kPasswordWord.begin(), kPasswordWord.end(), lower) != name.end();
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
    json value = json::parse(jsonText, nullptr, false);
    if (value.is_discarded()) {
        jsonText = kMaskedText;
        return;
    }
    MaskPasswordMembers(value);
    jsonText = value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string MaskedBytesText(const std::string& typeName, const std::vector<std::uint8_t>& bytes) {
    if (typeName == "vector<UMACUser>") {
        return kMaskedText;
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace Varnix::PF::Service
