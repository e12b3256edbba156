// The order of texts by their bytes in the system code page (936), as the installer's lists and records keep them.
#pragma once

#include <string>

// True when `left` comes before `right` by their code page 936 bytes; texts with the same bytes there keep
// their UTF-8 byte order, so that different texts never count as equal.
bool AnsiLess(const std::string& left, const std::string& right);

struct AnsiOrder {
    bool operator()(const std::string& left, const std::string& right) const { return AnsiLess(left, right); }
};
