// The host framework's log class. Levels rise in severity: 1 per-value trace, 2 detail, 4 normal course,
// 8 warning, 16 error. Each message becomes one line of the runtime log.
#pragma once

#include <cstdint>

class CWYXLog {
public:
    CWYXLog();
    ~CWYXLog();
    CWYXLog(const CWYXLog&) = delete;
    CWYXLog& operator=(const CWYXLog&) = delete;

    // Starts logging under `name`.
    void SetLogFileNameThread(const char* name);
    void StopLogThread();
    // One log line: printf `format` with its values.
    void NewLogMessage(std::int32_t level, std::int32_t code, std::int32_t line, const char* function,
                       const char* format, ...) __attribute__((format(printf, 6, 7)));
};
