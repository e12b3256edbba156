#include "common/LogStatement.h"

#include "runtimelog/LogFormat.h"
#include "runtimelog/LogHead.h"

namespace Varnix::PF::Utility::LogStatementLine {

namespace {

// A buffer that once held a longer line is given back, so a rare long value does not stay with its thread.
constexpr std::size_t kKeptCapacity = 64 * 1024;
constexpr std::uint64_t kNoMillisecond = ~std::uint64_t{0};

// What a thread keeps between its statements: the line being built, and the head that every line of one
// millisecond and level starts with, "YYYY-MM-DD hh:mm:ss.mmm|thread|LEVEL|", made once for them.
struct ThreadLines {
    std::string line;
    std::string head;
    std::uint64_t headMillisecond = kNoMillisecond;
    unsigned int headLevel = 0;
};

// Not inlined, so a statement finds its thread's lines once rather than after every call it makes.
[[gnu::noinline]] ThreadLines& Lines() {
    thread_local ThreadLines lines;
    return lines;
}

}  // namespace

std::string& Begin(unsigned int level, std::string_view function, std::string_view message) {
    ThreadLines& lines = Lines();
    const std::uint64_t timeUs = ::PF::Utils::LOG::CurrentTimeUs();
    const std::uint64_t millisecond = timeUs / 1000;
    if (millisecond != lines.headMillisecond || level != lines.headLevel) {
        ::PF::Utils::LOG::LogHead head;
        head.flags = static_cast<std::uint16_t>(level);
        head.threadId = ::PF::Utils::LOG::CurrentThreadId();
        head.timeUs = timeUs;
        lines.head.clear();
        // The line of an empty function and message ends in the separator between the two, which the
        // function of each line is put before.
        ::PF::Utils::LOG::AppendLogLineMillSecond(lines.head, head, {}, {}, {});
        lines.head.pop_back();
        lines.headMillisecond = millisecond;
        lines.headLevel = level;
    }
    std::string& line = lines.line;
    line.assign(lines.head).append(function).append(1, '|').append(message);
    return line;
}

void Submit(std::string& line) {
    line.push_back('\n');
    ::PF::Utils::LOG::SubmitLogLine(line);
    if (line.capacity() > kKeptCapacity) {
        std::string().swap(line);
    }
}

}  // namespace Varnix::PF::Utility::LogStatementLine
