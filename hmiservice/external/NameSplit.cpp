#include "NameSplit.h"

#include <algorithm>

namespace Varnix::PF::External {

namespace {

constexpr const char* kWriteAttribute = "ValueActual";

std::string DotsForScopes(std::string object) {
    for (std::size_t at = object.find("::"); at != std::string::npos; at = object.find("::", at + 1)) {
        object.replace(at, 2, ".");
    }
    return object;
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
    return {DotsForScopes(name.substr(0, at)), name.substr(at)};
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
