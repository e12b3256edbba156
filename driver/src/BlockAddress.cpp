/*
 * Reduces a block address to an upper-case name within one working copy: "plc:Tank#4" becomes
 * "TANK".
 */
#include "BlockAddress.h"

#include <cctype>

std::string ParseBlockAddress(std::string_view address) {
    std::string name(address);
    for (char& c : name) {
        // toupper is undefined for negative char values, hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos && colon + 1 < name.size()) {
        name.erase(0, colon + 1);
    }
    const std::size_t hash = name.rfind('#');
    if (hash != std::string::npos) {
        name.erase(hash);
    }
    return name;
}
