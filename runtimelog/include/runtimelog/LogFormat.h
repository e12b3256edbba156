// Line formatters and value rendering of the log library.
#pragma once

#include <charconv>
#include <functional>
#include <limits>
#include <system_error>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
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

namespace detail {

// What a line holds in place of a value that cannot be written.
inline constexpr std::string_view kValueNotWritten = "<value not written>";

// The characters std::to_chars writes of the value into a buffer of `Room` bytes; kValueNotWritten where they do not
// fit.
template <std::size_t Room, typename... Args>
std::string CharsOf(Args... args) {
    char chars[Room];
    const std::to_chars_result written = std::to_chars(chars, chars + Room, args...);
    return written.ec == std::errc() ? std::string(chars, written.ptr) : std::string(kValueNotWritten);
}

}  // namespace detail

// A value as text. Numbers, characters and truth values are written as operator<< writes them into a string stream
// under the classic "C" locale, whatever global locale the program has set: a number in plain digits, with no
// grouping, and a decimal point for a floating-point one ("1234.5", where a stream under a German locale writes
// "1.234,5"); an integer of any width, 128 bits among them, in all its digits. They are written without a stream:
// making one takes the C++ library's locale lock where the program has set a global locale, and a child forked without
// exec finds that lock held for good when another thread of its parent was making a stream at the fork. Values of
// other types (the program's own, pointers, enumerations) go through a default string stream, under the global locale.
template <typename T>
std::string StreamText(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "1" : "0";
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                         std::is_same_v<T, unsigned char>) {
        return std::string(1, static_cast<char>(value));
    } else if constexpr (std::is_integral_v<T>) {
        // Every digit, and a sign.
        return detail::CharsOf<std::numeric_limits<T>::digits10 + 2>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        // A stream writes a float as the double it makes of it, each as "%g" does: a sign, six digits, a point and
        // an exponent of up to five digits with its sign.
        using Written = std::conditional_t<std::is_same_v<T, long double>, long double, double>;
        return detail::CharsOf<32>(Written{value}, std::chars_format::general, 6);
    } else {
        std::ostringstream stream;
        stream << value;
        return std::move(stream).str();
    }
}

// Writes the line to standard output unchanged when console echo is on.
void OutputConsole(const std::string& line);

std::vector<unsigned char> GenerateEmptyLog();

}  // namespace PF::Utils::LOG
