#include <array>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "CalendarCache.h"
#include "LogConfig.h"
#include "LogFormat.h"

namespace PF::Utils::LOG {

namespace {

constexpr std::array<std::string_view, 8> kLevelNames{"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "Record", ""};

// Date, time to the millisecond or microsecond, thread, level, function, then message text and content.
std::string FormatLine(const LogHead& head, const std::string& function, const std::string& text,
                       const std::string& content, bool microseconds)
{
    const CalendarFields time = UpdateTimeCache(head.timeUs);
    const std::string_view level = kLevelNames[head.flags & kLogLevelBits];
    char prefix[96];
    const int prefixLen =
        microseconds
            ? std::snprintf(prefix, sizeof(prefix), "%04d-%02d-%02d %02d:%02d:%02d.%06ld|%u|", time.year, time.month,
                            time.day, time.hour, time.minute, time.second, time.microseconds, head.threadId)
            : std::snprintf(prefix, sizeof(prefix), "%04d-%02d-%02d %02d:%02d:%02d.%03ld|%u|", time.year, time.month,
                            time.day, time.hour, time.minute, time.second, time.milliseconds, head.threadId);
    std::string line;
    // One more byte for the line feed the record builder appends.
    line.reserve(static_cast<std::size_t>(prefixLen) + level.size() + function.size() + text.size() +
                 content.size() + 3);
    line.append(prefix, static_cast<std::size_t>(prefixLen));
    line.append(level).append(1, '|').append(function).append(1, '|').append(text).append(content);
    return line;
}

}  // namespace

std::string ParseLogLineMillSecond(const LogHead& head, const std::string& function, const std::string& text,
                                   const std::string& content)
{
    return FormatLine(head, function, text, content, false);
}

std::string ParseLogLineMicroSecond(const LogHead& head, const std::string& function, const std::string& text,
                                    const std::string& content)
{
    return FormatLine(head, function, text, content, true);
}

void OutputConsole(const std::string& line)
{
    if (ConsoleEchoOn()) {
        std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

std::vector<unsigned char> GenerateEmptyLog()
{
    return {};
}

}  // namespace PF::Utils::LOG
