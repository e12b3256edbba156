// The log statement: builds one line from a statement and stores it in the ring.
// Header code: every module that logs compiles its own copies for the value types it uses.
//
//   if (PF::Utils::LOG::LogGate(PF::Utils::LOG::kLevelInfo)) {
//       PF::Utils::LOG::WriteLog("connected to ", address, PF::Utils::LOG::kLevelInfo,
//                                "Varnix::PF::Service::SessionBase::Connect", 0, 0);
//   }
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "runtimelog/LogFormat.h"
#include "runtimelog/LogHead.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG {

// Longest line stored, line feed included; longer lines are dropped.
inline constexpr std::size_t kMaxLineBytes = 1048576;

// Id of the calling thread, fetched from the system once per thread.
std::uint32_t CurrentThreadId();
// System clock in microseconds since 1970-01-01 00:00 UTC.
std::uint64_t CurrentTimeUs();

// The formatter of the lines this module builds. Inside the log library it is gParseLogFunction; every other
// module has its own, starting as ParseLogLineMillSecond, so assigning gParseLogFunction does not touch it.
#ifdef ZV_RUNTIMELOG_BUILD
inline LogFormatter& ModuleLogFormatter() { return gParseLogFunction; }
#else
// Made as the module is loaded, not at its first statement: a first use is made under the C++ runtime's guard, which a
// child forked without exec finds held for good when another thread of its parent was making it at the fork. Empty
// until then (a statement of a constructor run at load, before it), which stands for the default formatter.
[[gnu::visibility("hidden")]] inline LogFormatter gModuleLogFormatter = ParseLogLineMillSecond;
[[gnu::visibility("hidden")]] inline LogFormatter& ModuleLogFormatter() { return gModuleLogFormatter; }
#endif

// Stores one finished line (line feed included) in the ring and echoes it; a line over kMaxLineBytes is dropped.
// A line whose ring was closed after the statement's gate is counted for the archiver's drop line.
inline void SubmitLogLine(const std::string& line) {
    if (line.size() > kMaxLineBytes) {
        return;
    }
    if (RingHead* head = RingHead::GetInstance()) {
        head->Enqueue(line.data(), static_cast<unsigned int>(line.size()));
    } else {
        CountUnstoredLine(line.data(), static_cast<unsigned int>(line.size()));
    }
    OutputConsole(line);
}

namespace detail {

template <typename T>
inline constexpr bool kIsCharArray =
    std::is_array_v<T>&& std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>;

template <typename T>
inline constexpr bool kIsCString = std::is_same_v<T, const char*> || std::is_same_v<T, char*>;

struct ValueBytes {
    const char* data;
    std::uint32_t length;
};

// The bytes of a statement's value: a character array's length argument (at most its size) when raw, else its
// text length; a C string's length argument when raw, else its text length; a string's size; other values their
// object size.
template <typename T>
ValueBytes BytesOf(const T& value, unsigned int length, bool raw) {
    if constexpr (kIsCharArray<T>) {
        constexpr std::size_t size = std::extent_v<T>;
        const std::size_t n = raw ? std::min<std::size_t>(length, size) : ::strnlen(value, size);
        return {value, static_cast<std::uint32_t>(n)};
    } else if constexpr (std::is_same_v<T, std::string>) {
        return {value.data(), static_cast<std::uint32_t>(value.size())};
    } else if constexpr (kIsCString<T>) {
        const std::size_t n = value == nullptr ? 0 : raw ? length : std::strlen(value);
        return {value, static_cast<std::uint32_t>(n)};
    } else {
        return {reinterpret_cast<const char*>(&value), static_cast<std::uint32_t>(sizeof(T))};
    }
}

// The value as text (StreamText for other than strings).
template <typename T>
std::string TextOf(const T& value, const ValueBytes& bytes) {
    if constexpr (kIsCharArray<T> || std::is_same_v<T, std::string> || kIsCString<T>) {
        return bytes.data == nullptr ? std::string() : std::string(bytes.data, bytes.length);
    } else {
        return StreamText(value);
    }
}

// A buffer that grew past this for a long line is given back after it.
inline constexpr std::size_t kKeptLineBufferBytes = 65536;

// The calling thread's buffer for the lines statements build, of every module; null once the thread has destroyed it
// on its way out (a statement in a later thread-exit destructor then builds its line in a string of its own). It is
// the log library's, so that a module that logs leaves no destructor to a thread's exit: the C library keeps a module
// loaded while one of its destructors waits for the end of a thread, so a module with one could not be unloaded while
// a thread it logged on lives.
std::string* ThreadLineBuffer();

// Whether the formatter is the default one, whose line the record builder can build in place.
// An empty one is the default one as well.
inline bool IsDefaultFormatter(const LogFormatter& formatter) {
    using Function = std::string (*)(const LogHead&, const std::string&, const std::string&, const std::string&);
    const Function* target = formatter.target<Function>();
    return !formatter || (target != nullptr && *target == &ParseLogLineMillSecond);
}

}  // namespace detail

// Builds the head, the content and the line of one statement and submits it.
template <typename T>
void WriteLogRecord(const char* text, const T& value, unsigned char level, const char* function, unsigned int length,
                    unsigned int rawFlag) {
    const detail::ValueBytes bytes = detail::BytesOf(value, length, rawFlag != 0);
    LogHead head;
    head.flags = static_cast<std::uint16_t>((rawFlag << 3) | level);
    head.contentLen = bytes.length;
    head.threadId = CurrentThreadId();
    head.timeUs = CurrentTimeUs();
    const std::string content = rawFlag != 0 ? ParseLogContent(head.flags, kContentBytes, bytes.data, bytes.length)
                                             : detail::TextOf(value, bytes);
    if (detail::IsDefaultFormatter(ModuleLogFormatter())) {
        // The default line is built in place, in the thread's line buffer: no copies of the names, and no
        // allocation once the buffer has grown to the thread's lines.
        std::string own;
        std::string* buffer = detail::ThreadLineBuffer();
        std::string& line = buffer != nullptr ? *buffer : own;
        line.clear();
        AppendLogLineMillSecond(line, head, function ? function : "", text ? text : "", content);
        line.push_back('\n');
        SubmitLogLine(line);
        if (line.capacity() > detail::kKeptLineBufferBytes) {
            std::string().swap(line);
        }
        return;
    }
    std::string line = ModuleLogFormatter()(head, function ? function : "", text ? text : "", content);
    line.push_back('\n');
    SubmitLogLine(line);
}

// One log statement. `length` is the byte count of a raw character-array value; `rawFlag` 1 dumps the value's
// bytes in hexadecimal. The last two arguments carry nothing. Nothing is built in shared mode.
template <typename T>
void WriteLog(const char* text, const T& value, unsigned char level, const char* function, unsigned int length,
              unsigned int rawFlag, std::uint64_t = 0, std::string = {}) {
    if (rawFlag == 1 && length == 0) {
        return;
    }
    if (!IsUPEnvironment()) {
        return;
    }
    WriteLogRecord(text, value, level, function, length, rawFlag);
}

}  // namespace PF::Utils::LOG
