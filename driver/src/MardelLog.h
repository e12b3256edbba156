// The plug-in's log: every line goes through the host's log class with a level, a code (-1 with warnings and
// errors, else 0), the source line and the operation's name.
#pragma once

#include "hostdrv/CWYXLog.h"

namespace Mardel {

inline constexpr int kLogTrace = 1;    // per value
inline constexpr int kLogDetail = 2;   // details
inline constexpr int kLogNormal = 4;   // normal course
inline constexpr int kLogWarning = 8;  // warnings
inline constexpr int kLogError = 16;   // errors

// The process-wide log object.
CWYXLog& Log();

constexpr int LogCode(int level) { return level >= kLogWarning ? -1 : 0; }

// What the log shows of a password.
inline constexpr const char* kMaskedPassword = "******";

}  // namespace Mardel

#define MARDEL_LOG(level, function, ...) \
    ::Mardel::Log().NewLogMessage(level, ::Mardel::LogCode(level), __LINE__, function, __VA_ARGS__)
