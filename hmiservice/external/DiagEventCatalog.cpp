#include "DiagEventCatalog.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

namespace Varnix::PF::External {

namespace {

nlohmann::json ParseCatalog() {
    std::string text;
    for (std::size_t i = 0; i < DiagEventCatalogPieceCount; ++i) {
        text += DiagEventCatalogText[i];
    }
    return nlohmann::json::parse(text, nullptr, false);
}

bool IsDescription(const std::string& member) { return member == "EventDescription" || member == "中文详情"; }

// Appends the replacement of one match as an ECMAScript replace writes it: "$$" is '$', "$&" and "$0" the match,
// "$`" the text between the previous match and this one, "$'" the text after this match; "$1" to "$99" name
// groups that a placeholder pattern does not have and give nothing; any other '$' stays.
void AppendReplacement(std::string& out, std::string_view format, std::string_view match, std::string_view before,
                       std::string_view after) {
    for (std::size_t at = 0; at < format.size();) {
        const char c = format[at++];
        if (c != '$' || at == format.size()) {
            out += c;
            continue;
        }
        const char next = format[at];
        if (next == '$') {
            out += '$';
            ++at;
        } else if (next == '&') {
            out += match;
            ++at;
        } else if (next == '`') {
            out += before;
            ++at;
        } else if (next == '\'') {
            out += after;
            ++at;
        } else if (std::isdigit(static_cast<unsigned char>(next))) {
            int group = next - '0';
            if (++at < format.size() && std::isdigit(static_cast<unsigned char>(format[at]))) {
                group = group * 10 + (format[at++] - '0');
            }
            if (group == 0) {
                out += match;
            }
        } else {
            out += '$';
        }
    }
}

// Every occurrence of placeholder in text, left to right, replaced by format.
std::string ReplaceAll(const std::string& text, const std::string& placeholder, const std::string& format) {
    std::string out;
    const std::string_view view(text);
    std::size_t done = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, done)) {
        const std::string_view before = view.substr(done, at - done);
        out += before;
        done = at + placeholder.size();
        AppendReplacement(out, format, view.substr(at, placeholder.size()), before, view.substr(done));
    }
    out += view.substr(done);
    return out;
}

}  // namespace

const nlohmann::json& DiagEventCatalog() {
    static const nlohmann::json catalog = ParseCatalog();
    return catalog;
}

std::string FormatDiagText(std::uint16_t eventNo, std::vector<std::string> params, std::string member) {
    const nlohmann::json& catalog = DiagEventCatalog();
    char key[8];
    std::snprintf(key, sizeof key, "0x%x", static_cast<unsigned>(eventNo));
    if (!catalog.is_object()) {
        return {};
    }
    const auto event = catalog.find(key);
    if (event == catalog.end() || !event->is_object()) {
        return {};
    }
    const auto value = event->find(member);
    if (value == event->end() || !value->is_string()) {
        return {};
    }
    std::string text = value->get<std::string>();
    if (IsDescription(member)) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            text = ReplaceAll(text, "{" + std::to_string(i) + "}", params[i]);
        }
    }
    return text;
}

}  // namespace Varnix::PF::External
