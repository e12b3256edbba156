/*
 * Merges the new invisible positions with those of the previous call so that only the differences
 * change a type name, then marks the deleted ones.
 */
#include "HiddenMarks.h"

#include <algorithm>

namespace Varnix::PF::DDSAgent {

namespace {

constexpr const char* kHiddenType = "?";

}  // namespace

void ApplyHiddenMarks(std::vector<std::uint32_t> invisible, const std::vector<std::uint32_t>& deleted,
                      std::vector<std::uint32_t>& hidden, const std::vector<AttributeData>& templates,
                      std::vector<AttributeData>& values) {
    std::sort(invisible.begin(), invisible.end());
    invisible.erase(std::unique(invisible.begin(), invisible.end()), invisible.end());
    const std::size_t count = std::min(values.size(), templates.size());
    auto i = invisible.begin();
    auto h = hidden.begin();
    // The walk needs both lists sorted; hidden is, because the last call left it that way. With
    // hidden 1, 4 and invisible 4, 7, position 1 gets its name back, 4 is left alone and 7 is
    // marked.
    while (i != invisible.end() || h != hidden.end()) {
        if (h == hidden.end() || (i != invisible.end() && *i < *h)) {
            if (*i < count) {
                values[*i].DataType = kHiddenType;
            }
            ++i;
        } else if (i == invisible.end() || *h < *i) {
            if (*h < count) {
                values[*h].DataType = templates[*h].DataType;
            }
            ++h;
        } else {
            ++i;
            ++h;
        }
    }
    hidden = std::move(invisible);
    // Runs after the merge, so a position that is restored there but also deleted ends up marked.
    for (std::uint32_t index : deleted) {
        if (index < count) {
            values[index].DataType = kHiddenType;
        }
    }
}

}  // namespace Varnix::PF::DDSAgent
