/*
 * Splits parameter texts into views of the caller's text, without copying, and compares and
 * converts such views.
 */
#include "ParamEntries.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace Mardel {

void ForEachParamEntry(std::string_view text, const std::function<void(std::string_view, std::string_view)>& entry) {
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        const std::string_view piece = text.substr(0, end);
        // With no further ";" the rest becomes empty and ends the loop: "a=1;b" reports a=1, then
        // passes over "b".
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos) {
            entry(piece.substr(0, equals), piece.substr(equals + 1));
        }
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower takes only unsigned char values or EOF, so a negative char must be cast first.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

long long DecimalValue(std::string_view text) {
    // strtoll needs a terminating null, which a view does not promise.
    const std::string copy(text);
    return std::strtoll(copy.c_str(), nullptr, 10);
}

}  // namespace Mardel
