/*
 * Assembles function names for log lines, for example
 * Varnix::PF::Serializer::GetUintData<int>::GetData.
 */
#include "TypeSpelling.h"

namespace Varnix::PF::Serializer {

std::string QualifiedName(std::string_view family, std::initializer_list<std::string> arguments,
                          std::string_view method) {
    std::string name = "Varnix::PF::Serializer::";
    name += family;
    name += '<';
    bool first = true;
    for (const std::string& argument : arguments) {
        if (!first) name += ',';
        name += argument;
        first = false;
    }
    // Looks at the last argument's end; with no arguments the last character is the opening
    // bracket.
    if (name.back() == '>') name += ' ';
    name += ">::";
    name += method;
    return name;
}

}  // namespace Varnix::PF::Serializer
