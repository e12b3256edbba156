#include "DropLines.h"

#include <iostream>
#include <iterator>

#include "runtimelog/LogFormat.h"
#include "runtimelog/LogHead.h"
#include "runtimelog/RingHead.h"
#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG {

namespace {

constexpr const char* kDropFunction = "PF::Utils::LOG::ShmArchiver::Run";

// What the drop line of each cause says, in the order of the lines. They begin alike whatever the cause, so that a
// reader finds them all.
struct Cause {
    Dropped Drops::*dropped;
    const char* linesText;
    const char* bytesText;
};
constexpr Cause kCauses[] = {
    {&Drops::ring, "log lines dropped, the ring was full: ", "log bytes dropped, the ring was full: "},
    {&Drops::closed, "log lines dropped, the log was closed: ", "log bytes dropped, the log was closed: "},
    {&Drops::file, "log lines dropped, the file refused them: ", "log bytes dropped, the file refused them: "},
};
static_assert(std::size(kCauses) == std::tuple_size_v<DropLineEnds>);

// A drop line's text and count: lines while every dropped byte can be told apart into whole lines, bytes otherwise.
const char* TextOf(const Cause& cause, const Dropped& dropped) {
    return dropped.linesKnown ? cause.linesText : cause.bytesText;
}
std::uint64_t CountOf(const Dropped& dropped) { return dropped.linesKnown ? dropped.lines : dropped.bytes; }

}  // namespace

std::string DropLines(const Drops& drops, DropLineEnds& ends) {
    std::string lines;
    for (std::size_t i = 0; i < std::size(kCauses); ++i) {
        const Dropped& dropped = drops.*kCauses[i].dropped;
        ends[i] = 0;
        if (!dropped.Any()) {
            continue;
        }
        LogHead head;
        head.flags = static_cast<std::uint16_t>(kLevelWarn);
        head.threadId = CurrentThreadId();
        head.timeUs = CurrentTimeUs();
        lines += gParseLogFunction(head, kDropFunction, TextOf(kCauses[i], dropped), std::to_string(CountOf(dropped)));
        lines.push_back('\n');
        ends[i] = lines.size();
    }
    return lines;
}

Drops Untold(const Drops& drops, const DropLineEnds& ends, std::size_t held) {
    Drops untold;
    for (std::size_t i = 0; i < std::size(kCauses); ++i) {
        if (held < ends[i]) {
            untold.*kCauses[i].dropped = drops.*kCauses[i].dropped;
        }
    }
    return untold;
}

void TellUntoldDrops() {
    const Drops untold = TakeDropped();
    for (const Cause& cause : kCauses) {
        if (const Dropped& dropped = untold.*cause.dropped; dropped.Any()) {
            std::cerr << "ZVRuntimeLog: " << TextOf(cause, dropped) << CountOf(dropped) << std::endl;
        }
    }
}

}  // namespace PF::Utils::LOG
