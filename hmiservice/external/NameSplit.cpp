#include "NameSplit.h"

#include <algorithm>
#include <string_view>

namespace Varnix::PF::External {

namespace {

constexpr const char* kWriteAttribute = "ValueActual";

// Every "::" written as '.', left to right.
std::string DotsForScopes(std::string_view object) {
    std::string dotted;
    dotted.reserve(object.size());
    for (std::size_t at = 0; at < object.size(); ++at) {
        if (object[at] == ':' && at + 1 < object.size() && object[at + 1] == ':') {
            dotted += '.';
            ++at;
        } else {
            dotted += object[at];
        }
    }
    return dotted;
}

// The object is the name up to the first '.' or '[' at member or later, with "::" written as '.'; the attribute
// is the rest, its '.' or '[' kept.
SplitName SplitQualified(const std::string& name, std::size_t member) {
    std::size_t at = std::string::npos;
    if (member < name.size()) {
        at = std::min(name.find('.', member), name.find('[', member));
    }
    if (at == std::string::npos) {
        return {DotsForScopes(name), {}};
    }
    return {DotsForScopes(std::string_view(name).substr(0, at)), name.substr(at)};
}

}  // namespace

SplitName SplitSubscribeName(const std::string& name, bool hmiMode) {
    const std::size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
        return SplitQualified(name, colon + 2);
    }
    const std::size_t dot = name.find('.');
    if (!hmiMode && dot != std::string::npos) {
        return {name.substr(0, dot), name.substr(dot + 1)};
    }
    return {name, {}};
}

SplitName SplitWriteName(const std::string& name) {
    const std::size_t scope = name.rfind("::");
    if (scope == std::string::npos) {
        return {name, kWriteAttribute};
    }
    SplitName split = SplitQualified(name, scope + 2);
    split.attribute.insert(0, kWriteAttribute);
    return split;
}

}  // namespace Varnix::PF::External
