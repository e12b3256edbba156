#include "common/LogStatement.h"

#include "runtimelog/LogFormat.h"
#include "runtimelog/LogHead.h"

namespace Varnix::PF::Utility::LogStatementLine {

namespace {

constexpr std::uint64_t kNoMillisecond = ~std::uint64_t{0};

// The head that every line of one millisecond and level starts with, "YYYY-MM-DD hh:mm:ss.mmm|thread|LEVEL|", made
// once for them. It has no destructor, so statements in destructors run at the thread's exit still find it.
struct LineHead {
    char text[96];
    std::size_t size = 0;
    std::uint64_t millisecond = kNoMillisecond;
    unsigned int level = 0;
};

thread_local LineHead tHead;

}  // namespace

void Begin(std::string& line, unsigned int level, std::string_view function, std::string_view message) {
    LineHead& head = tHead;
    const std::uint64_t timeUs = ::PF::Utils::LOG::CurrentTimeUs();
    const std::uint64_t millisecond = timeUs / 1000;
    if (millisecond == head.millisecond && level == head.level) {
        line.assign(head.text, head.size);
    } else {
        ::PF::Utils::LOG::LogHead logHead;
        logHead.flags = static_cast<std::uint16_t>(level);
        logHead.threadId = ::PF::Utils::LOG::CurrentThreadId();
        logHead.timeUs = timeUs;
        line.clear();
        // The line of an empty function and message ends in the separator between the two, which the
        // function of each line is put before.
        ::PF::Utils::LOG::AppendLogLineMillSecond(line, logHead, {}, {}, {});
        line.pop_back();
        head.size = line.copy(head.text, sizeof(head.text));
        head.millisecond = line.size() <= sizeof(head.text) ? millisecond : kNoMillisecond;
        head.level = level;
    }
    line.append(function).append(1, '|').append(message);
}

void Submit(std::string& line) {
    line.push_back('\n');
    ::PF::Utils::LOG::SubmitLogLine(line);
    // A buffer that once held a longer line is given back, so a rare long value does not stay with its thread.
    if (line.capacity() > ::PF::Utils::LOG::detail::kKeptLineBufferBytes) {
        std::string().swap(line);
    }
}

}  // namespace Varnix::PF::Utility::LogStatementLine
