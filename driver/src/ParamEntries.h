// The device parameter texts: entries of key "=" value separated by ";", keys without regard to case.
#pragma once

#include <functional>
#include <string_view>

namespace Mardel {

// Calls `entry` with key and value of every entry that has an "=", in order; empty entries and entries
// without "=" are skipped. The key is the part before the first "=", the value the rest.
void ForEachParamEntry(std::string_view text, const std::function<void(std::string_view, std::string_view)>& entry);

bool EqualsNoCase(std::string_view a, std::string_view b);

// The text read as a decimal integer as the C library reads it: leading blanks and a sign allowed, reading
// stops at the first other character, and text without digits counts as 0.
long long DecimalValue(std::string_view text);

}  // namespace Mardel
