/*
 * Builds the text of a log line from its head, function, text and content. AppendLine does the
 * work: it takes the calendar fields from the shared cache, writes the time and the thread's
 * number into a stack buffer, then appends that and the variable parts to a string. The public
 * formatters differ in whether they return a new string or extend the caller's, and in the digits
 * of the fraction. None of them ends the line with a line feed.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <limits>
#include <string_view>

#include "CalendarCache.h"
#include "LogConfig.h"
#include "runtimelog/LogFormat.h"

namespace PF::Utils::LOG {

namespace {

// The level bits of the flags index this table unchecked, so they must stay below 8.
constexpr std::array<std::string_view, 8> kLevelNames{"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "Record", ""};

// Writes a non-negative value with leading zeros up to `width` digits, as printf's "%0<width>d" does.
char* PutPadded(char* out, long value, int width) {
    // Room for every digit of a long, and its sign.
    char digits[std::numeric_limits<long>::digits10 + 2];
    const char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    // 7 with width 4 gives 0007; a value with more digits than the width is written whole.
    for (auto n = end - digits; n < width; ++n) {
        *out++ = '0';
    }
    return std::copy(static_cast<const char*>(digits), end, out);
}

// Writes a value below 100 as two digits.
char* PutTwoDigits(char* out, long value) {
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

// Appends "YYYY-MM-DD hh:mm:ss.fff|thread|LEVEL|function|textcontent", the fraction in milliseconds or
// microseconds.
void AppendLine(std::string& line, const LogHead& head, std::string_view function, std::string_view text,
                std::string_view content, bool microseconds) {
    const CalendarFields time = UpdateTimeCache(head.timeUs);
    const std::string_view level = kLevelNames[head.flags & kLogLevelBits];
    // The year's digits and sign, the fixed fields with six digits of fraction, the thread's digits, two bars.
    char prefix[96];
    // With a 64-bit long and a 32-bit thread id this is 18 + 2 + 22 + 9 + 1 + 2 = 54 bytes. The
    // writes below do not check the room left, so a longer prefix needs its bytes counted here.
    static_assert(sizeof(prefix) >= std::numeric_limits<long>::digits10 + 2 + 22 +
                                        std::numeric_limits<decltype(head.threadId)>::digits10 + 1 + 2);
    char* p = PutPadded(prefix, time.year, 4);
    *p++ = '-';
    p = PutTwoDigits(p, time.month);
    *p++ = '-';
    p = PutTwoDigits(p, time.day);
    *p++ = ' ';
    p = PutTwoDigits(p, time.hour);
    *p++ = ':';
    p = PutTwoDigits(p, time.minute);
    *p++ = ':';
    p = PutTwoDigits(p, time.second);
    *p++ = '.';
    if (microseconds) {
        // Three pairs of digits: 123456 is written as 12, 34 and 56.
        p = PutTwoDigits(PutTwoDigits(PutTwoDigits(p, time.microseconds / 10000), time.microseconds / 100 % 100),
                         time.microseconds % 100);
    } else {
        *p++ = static_cast<char>('0' + time.milliseconds / 100);
        p = PutTwoDigits(p, time.milliseconds % 100);
    }
    *p++ = '|';
    p = std::to_chars(p, prefix + sizeof(prefix), head.threadId).ptr;
    *p++ = '|';
    const auto prefixLen = static_cast<std::size_t>(p - prefix);
    // One more byte for the line feed the record builder appends.
    line.reserve(line.size() + prefixLen + level.size() + function.size() + text.size() + content.size() + 3);
    line.append(prefix, prefixLen);
    // No bar goes between text and content, so the text brings its own separator, as the drop
    // lines' texts do with their closing colon and space.
    line.append(level).append(1, '|').append(function).append(1, '|').append(text).append(content);
}

std::string FormatLine(const LogHead& head, const std::string& function, const std::string& text,
                       const std::string& content, bool microseconds) {
    std::string line;
    AppendLine(line, head, function, text, content, microseconds);
    return line;
}

}  // namespace

std::string ParseLogLineMillSecond(const LogHead& head, const std::string& function, const std::string& text,
                                   const std::string& content) {
    return FormatLine(head, function, text, content, false);
}

std::string ParseLogLineMicroSecond(const LogHead& head, const std::string& function, const std::string& text,
                                    const std::string& content) {
    return FormatLine(head, function, text, content, true);
}

// Adds neither a line feed nor a flush, so a line meant to stand alone must already end in one.
void OutputConsole(const std::string& line) {
    if (ConsoleEchoOn()) {
        std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

// What the string already holds stays in front, and its spare capacity is used before any new
// memory is asked for.
void AppendLogLineMillSecond(std::string& line, const LogHead& head, std::string_view function, std::string_view text,
                             std::string_view content) {
    AppendLine(line, head, function, text, content, false);
}

std::vector<unsigned char> GenerateEmptyLog() { return {}; }

}  // namespace PF::Utils::LOG
