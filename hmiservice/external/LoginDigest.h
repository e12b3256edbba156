#pragma once

#include <string>

namespace Varnix::PF::External {

// What the access handshake gets instead of the password: the first 10 bytes of its SHA-256 digest as 20
// lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& password);

// The text value of a quoted key in a JSON-like text, found by a plain scan: after the first "key", the first
// ':', then the text between the next two double quotes. Empty when the key is missing or has no quoted value.
std::string FindJsonStringValue(const std::string& text, const std::string& key);

}  // namespace Varnix::PF::External
