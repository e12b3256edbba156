// How deep the XML library's parser would nest while reading a text, found before it reads it. The parser
// descends one call level per element, so a text nested deep enough ends the thread that parses it; this scan
// walks the same tokens as the parser in one pass with a counter and builds nothing.
#pragma once

#include <cstddef>
#include <string_view>

// Deeper than any file the installer reads: such a file is refused as unreadable.
inline constexpr size_t kXmlDepthLimit = 256;

// True when the parser, given `text`, would reach an element below `limit` levels (the root element is level 1).
// The text ends at its first zero byte, as it does for the parser.
bool XmlNestsDeeperThan(std::string_view text, size_t limit);
