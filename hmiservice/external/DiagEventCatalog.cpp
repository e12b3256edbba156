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

// The most a text may grow to by its parameters. A record holds at most 75 bytes of parameters, so a text of the
// catalog filled with them stays far below; parameters whose "$'" and "$`" repeat the text would otherwise double
// it over and over, to gigabytes from one record. A text cut there ends with kCutMarker, and a stream of records
// costs at most a few hundred times its size.
constexpr std::size_t kLongestText = 8 * 1024;
constexpr std::string_view kCutMarker = "[...]";

// A text that takes what is appended up to a limit and drops the rest.
class CappedText {
public:
    explicit CappedText(std::size_t limit) : m_limit(limit) {}

    void Append(std::string_view piece) {
        const std::size_t room = m_limit - m_text.size();
        if (piece.size() > room) {
            m_cut = true;
        }
        m_text.append(piece.substr(0, room));
    }
    void Append(char c) { Append(std::string_view(&c, 1)); }

    bool Cut() const { return m_cut; }

    // The text; a cut one loses the rest of a character split at the limit and gets the marker.
    std::string Take() && {
        if (m_cut) {
            while (!m_text.empty() && (static_cast<unsigned char>(m_text.back()) & 0xC0) == 0x80) {
                m_text.pop_back();
            }
            if (!m_text.empty() && (static_cast<unsigned char>(m_text.back()) & 0x80) != 0) {
                m_text.pop_back();  // the lead byte of the split character
            }
            m_text += kCutMarker;
        }
        return std::move(m_text);
    }

private:
    std::size_t m_limit;
    std::string m_text;
    bool m_cut = false;
};

// Appends the replacement of one match as an ECMAScript replace writes it: "$$" is '$', "$&" and "$0" the match,
// "$`" the text between the previous match and this one, "$'" the text after this match; "$1" to "$99" name
// groups that a placeholder pattern does not have and give nothing; any other '$' stays.
void AppendReplacement(CappedText& out, std::string_view format, std::string_view match, std::string_view before,
                       std::string_view after) {
    for (std::size_t at = 0; at < format.size() && !out.Cut();) {
        const char c = format[at++];
        if (c != '$' || at == format.size()) {
            out.Append(c);
            continue;
        }
        const char next = format[at];
        if (next == '$') {
            out.Append('$');
            ++at;
        } else if (next == '&') {
            out.Append(match);
            ++at;
        } else if (next == '`') {
            out.Append(before);
            ++at;
        } else if (next == '\'') {
            out.Append(after);
            ++at;
        } else if (std::isdigit(static_cast<unsigned char>(next))) {
            int group = next - '0';
            if (++at < format.size() && std::isdigit(static_cast<unsigned char>(format[at]))) {
                group = group * 10 + (format[at++] - '0');
            }
            if (group == 0) {
                out.Append(match);
            }
        } else {
            out.Append('$');
        }
    }
}

// Every occurrence of placeholder in text, left to right, replaced by format; the result is cut at kLongestText.
CappedText ReplaceAll(std::string_view text, const std::string& placeholder, std::string_view format) {
    CappedText out(kLongestText);
    std::size_t done = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos && !out.Cut();
         at = text.find(placeholder, done)) {
        const std::string_view before = text.substr(done, at - done);
        out.Append(before);
        done = at + placeholder.size();
        AppendReplacement(out, format, text.substr(at, placeholder.size()), before, text.substr(done));
    }
    out.Append(text.substr(done));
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
            CappedText replaced = ReplaceAll(text, "{" + std::to_string(i) + "}", params[i]);
            const bool cut = replaced.Cut();
            text = std::move(replaced).Take();
            if (cut) {
                break;  // the later placeholders lie beyond the cut
            }
        }
    }
    return text;
}

}  // namespace Varnix::PF::External
