// The log the session library writes for this program, <program>.log in the working folder, read back for what the
// library reports only there: why a connect failed, where the result word says no more than "TCPConnectError". The
// log is off, and no file written, where RUNTIMELOG.cfg was present below ZV_VARNIX_HOME as the library loaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Varnix::DemoClient {

class LibraryLog {
public:
    // Marks the log file's present end: only lines that reach the file after it are read.
    LibraryLog();

    const std::filesystem::path& Path() const { return m_path; }
    // Whether the library writes the log.
    static bool On();

    // The text of the first error line written after the mark; empty when none has reached the file within `wait`, at
    // once when the log is off.
    std::string FirstError(std::chrono::milliseconds wait) const;

private:
    std::string FirstErrorNow() const;

    std::filesystem::path m_path;
    std::uintmax_t m_mark = 0;
};

}  // namespace Varnix::DemoClient
