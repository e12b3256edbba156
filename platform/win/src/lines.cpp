/*
 * Cuts text into lines at each '\n' and drops one '\r' from a line's end; "a\r\n\nb\n" gives "a",
 * "" and "b", with no empty last line.
 */
#include "zv/win/lines.h"

namespace zv::win {

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

}  // namespace zv::win
