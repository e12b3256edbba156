// Stored log records as the record reader takes them, built for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "runtimelog/LogHead.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG::testing {

struct Record {
    std::string function = "Ns::f";
    std::string program = "VarnixRuntime";
    std::string text = "text ";
    std::string content = "value";
    std::uint32_t contentType = kContentBytes;
};

// A stored record: head, function name, program name, text, value.
inline std::string Stored(const Record& r, LogHead head = {}) {
    head.flags = kLevelWarn;
    head.functionLen = static_cast<std::uint16_t>(r.function.size());
    head.programLen = static_cast<std::uint16_t>(r.program.size());
    head.textLen = static_cast<std::uint16_t>(r.text.size());
    head.contentLen = static_cast<std::uint32_t>(r.content.size());
    head.contentType = r.contentType;
    head.threadId = 42;
    std::string bytes(sizeof(head), '\0');
    std::memcpy(bytes.data(), &head, sizeof(head));
    return bytes + r.function + r.program + r.text + r.content;
}

}  // namespace PF::Utils::LOG::testing
