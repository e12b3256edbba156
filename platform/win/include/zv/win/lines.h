// Lines of a text as Windows programs read them: LF or CR LF ends a line; a last line without
// end counts, an empty end does not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv::win {

std::vector<std::string> SplitLines(std::string_view text);

}  // namespace zv::win
