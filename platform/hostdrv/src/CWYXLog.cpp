/*
 * Formats printf-style log calls and hands the text to two sinks, the runtime log and the host
 * recorder. Each sink has its own level test, and the text is built only when at least one wants
 * it. The start and stop calls are merely recorded.
 */
#include "hostdrv/CWYXLog.h"

#include "runtimelog/WriteLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "hostdrv/HostRecorder.h"

namespace {

// The runtime log's level for a host level.
unsigned int RuntimeLevel(std::int32_t level) {
    using namespace PF::Utils::LOG;
    // Tested from the top down, so a level in between falls to the step below it: 12 becomes a
    // warning, 3 debug.
    if (level >= 16) {
        return kLevelError;
    }
    if (level >= 8) {
        return kLevelWarn;
    }
    if (level >= 4) {
        return kLevelInfo;
    }
    return level >= 2 ? kLevelDebug : kLevelTrace;
}

// Measures first, then writes. The measuring pass uses up its va_list, hence the copy. A failed or
// empty result gives an empty string.
std::string Format(const char* format, va_list values) {
    va_list copy;
    va_copy(copy, values);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) {
        return {};
    }
    // One byte more for vsnprintf's terminator, cut off again below: "%d" with 42 measures 2, gets
    // 3 bytes and ends as 2 characters.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, values);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

CWYXLog::CWYXLog() = default;
CWYXLog::~CWYXLog() = default;

void CWYXLog::SetLogFileNameThread(const char* name) {
    HostDrv::Record(HostDrv::Call("CWYXLog::SetLogFileNameThread", nullptr, nullptr, 0, name == nullptr ? "" : name));
}

void CWYXLog::StopLogThread() { HostDrv::Record(HostDrv::Call("CWYXLog::StopLogThread")); }

void CWYXLog::NewLogMessage(std::int32_t level, std::int32_t code, std::int32_t line, const char* function,
                            const char* format, ...) {
    const unsigned int runtimeLevel = RuntimeLevel(level);
    const bool toRuntimeLog = PF::Utils::LOG::LogGate(runtimeLevel);
    if (format == nullptr || (!toRuntimeLog && !HostDrv::LogEnabled(level))) {
        return;
    }
    va_list values;
    va_start(values, format);
    std::string text = Format(format, values);
    va_end(values);
    const char* name = function == nullptr ? "" : function;
    if (toRuntimeLog) {
        PF::Utils::LOG::WriteLogRecord(text.c_str(), std::string(), static_cast<unsigned char>(runtimeLevel), name, 0,
                                       0);
    }
    if (HostDrv::LogEnabled(level)) {
        // The text is moved here, so this sink has to come after the runtime log.
        HostDrv::RecordLog({level, code, line, name, std::move(text)});
    }
}
