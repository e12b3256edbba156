// Line formatters and value rendering of the log library.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtimelog/LogHead.h"

namespace PF::Utils::LOG {

// Turns (head, function name, message text, content) into one line without its line feed.
using LogFormatter =
    std::function<std::string(const LogHead&, const std::string&, const std::string&, const std::string&)>;

// The formatter of the lines built inside this library; starts as ParseLogLineMillSecond.
extern LogFormatter gParseLogFunction;

// "YYYY-MM-DD hh:mm:ss.mmm|thread|LEVEL|function|textcontent" in local time.
std::string ParseLogLineMillSecond(const LogHead& head, const std::string& function, const std::string& text,
                                   const std::string& content);
// Appends the same line as ParseLogLineMillSecond to `line`.
void AppendLogLineMillSecond(std::string& line, const LogHead& head, std::string_view function, std::string_view text,
                             std::string_view content);
// The same line with microseconds.
std::string ParseLogLineMicroSecond(const LogHead& head, const std::string& function, const std::string& text,
                                    const std::string& content);

// Raw-bytes flag in `flags`: hexadecimal dump of `length` bytes. Otherwise the value by content type;
// a typed value shorter than its type renders empty.
std::string ParseLogContent(unsigned short flags, unsigned int type, const char* bytes, unsigned int length);

// Writes the line to standard output unchanged when console echo is on.
void OutputConsole(const std::string& line);

std::vector<unsigned char> GenerateEmptyLog();

}  // namespace PF::Utils::LOG
