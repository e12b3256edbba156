#pragma once
// The one way ZVHMIService writes a log line. The statement reads the ring header's active and level words in
// place and builds nothing unless the line is to be written, so a statement that is switched off costs two
// loads and a compare:
//
//   ZV_LOG(Error, "Varnix::PF::Service::SessionBase::Connect", "connect failed. code:", ResultCodeToString(code));
//   ZV_LOG(Info, "Varnix::PF::Service::SessionBase::GetAttributes", "", "SessionId: ", id, " do GetAttributes");
//
// The level is one of Trace, Debug, Info, Warn, Error, Fatal, Record. The function name is the qualified name
// as the log lines print it, written out as a string literal: the compiler's own names differ. The message is a
// literal too. The value follows as one or more pieces, evaluated only when the line is written, each a text,
// a string or a number; the line shows them one after the other. A line is built once, in a buffer the
// calling thread keeps, and copied from there into the ring: no string is made for its pieces.

#include <charconv>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtimelog/RingHead.h"
#include "runtimelog/WriteLog.h"

namespace Varnix::PF::Utility {

// True when a statement at level is written: a ring exists, its active word is 1, its level word is at most
// level, and the process logs into its own ring.
inline bool LogStatementEnabled(unsigned int level) {
    const ::PF::Utils::LOG::RingHead* head = ::PF::Utils::LOG::RingHead::GetInstance();
    return head != nullptr && head->ActiveWord() == 1 && head->LevelWord() <= level &&
           ::PF::Utils::LOG::IsUPEnvironment();
}

namespace LogStatementLine {

// Empties `line` and puts into it the head of a line of the default form at `level`:
// "YYYY-MM-DD hh:mm:ss.mmm|thread|LEVEL|function|message". The value's pieces are appended to it.
void Begin(std::string& line, unsigned int level, std::string_view function, std::string_view message);
// Ends the line begun by Begin and stores it in the ring (a line longer than the ring takes is dropped).
void Submit(std::string& line);

// Appends one piece as the log line shows it: a character array up to its first NUL, a C string (a null one
// shows nothing), a string whole, a number of two bytes or more in decimal, anything else as operator<<
// writes it into a default string stream.
template <class T>
void Append(std::string& line, const T& piece) {
    if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
        line.append(piece, ::strnlen(piece, std::extent_v<T>));
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        if (piece != nullptr) {
            line.append(piece);
        }
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        line.append(piece);
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) > 1) {
        char digits[24];
        line.append(digits, std::to_chars(digits, digits + sizeof(digits), piece).ptr);
    } else {
        std::ostringstream stream;
        stream << piece;
        line.append(std::move(stream).str());
    }
}

}  // namespace LogStatementLine

// Builds the line of one statement and stores it. The function name and the message are literals, so their
// views end in a NUL. A module whose line formatter is not the default one hands its formatter the pieces as
// one value.
template <class... Pieces>
void WriteLogStatement(unsigned int level, std::string_view function, std::string_view message,
                       const Pieces&... pieces) {
    if (::PF::Utils::LOG::detail::IsDefaultFormatter(::PF::Utils::LOG::ModuleLogFormatter())) {
        // The thread's line buffer; a statement in a destructor that runs at the thread's exit after the buffer's
        // builds its line in a string of its own.
        std::string own;
        std::string* buffer = ::PF::Utils::LOG::detail::ThreadLineBuffer();
        std::string& line = buffer != nullptr ? *buffer : own;
        LogStatementLine::Begin(line, level, function, message);
        (LogStatementLine::Append(line, pieces), ...);
        LogStatementLine::Submit(line);
    } else if constexpr (sizeof...(Pieces) == 1) {
        ::PF::Utils::LOG::WriteLogRecord(message.data(), pieces..., static_cast<unsigned char>(level), function.data(),
                                         0, 0);
    } else {
        std::string value;
        (LogStatementLine::Append(value, pieces), ...);
        ::PF::Utils::LOG::WriteLogRecord(message.data(), value, static_cast<unsigned char>(level), function.data(), 0,
                                         0);
    }
}

}  // namespace Varnix::PF::Utility

#define ZV_LOG(level, function, message, ...)                                                                        \
    do {                                                                                                             \
        if (::Varnix::PF::Utility::LogStatementEnabled(::PF::Utils::LOG::kLevel##level)) {                           \
            ::Varnix::PF::Utility::WriteLogStatement(::PF::Utils::LOG::kLevel##level, std::string_view("" function), \
                                                     std::string_view("" message), __VA_ARGS__);                     \
        }                                                                                                            \
    } while (false)
