#include "LibraryLog.h"

#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "runtimelog/RingHead.h"

namespace Varnix::DemoClient {
namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(50);
constexpr std::string_view kErrorLevel = "ERROR";

std::filesystem::path LogPath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::string("demo-client") : program.filename().string()) + ".log";
}

std::uintmax_t SizeOf(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The text of a line "time|thread|LEVEL|function|text" at error level; empty for any other line.
std::string_view ErrorText(std::string_view line) {
    std::size_t bars[4] = {};
    std::size_t from = 0;
    for (std::size_t& bar : bars) {
        bar = line.find('|', from);
        if (bar == std::string_view::npos) {
            return {};
        }
        from = bar + 1;
    }
    const std::string_view level = line.substr(bars[1] + 1, bars[2] - bars[1] - 1);
    return level == kErrorLevel ? line.substr(bars[3] + 1) : std::string_view();
}

}  // namespace

LibraryLog::LibraryLog() : m_path(LogPath()), m_mark(SizeOf(m_path)) {}

// Where the configuration file turns the log off, the library leaves its process-local mode for the shared one, in
// which this process records nothing.
bool LibraryLog::On() { return PF::Utils::LOG::IsUPEnvironment(); }

std::string LibraryLog::FirstError(std::chrono::milliseconds wait) const {
    if (!On()) {
        return "";
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::string text = FirstErrorNow();
        if (!text.empty() || std::chrono::steady_clock::now() >= deadline) {
            return text;
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
}

std::string LibraryLog::FirstErrorNow() const {
    std::ifstream file(m_path, std::ios::binary);
    // A file shorter than the mark was rolled over or cut since: all of it is new.
    if (!file || !file.seekg(static_cast<std::streamoff>(SizeOf(m_path) < m_mark ? 0 : m_mark))) {
        return "";
    }
    std::string line;
    // Only whole lines: the last one may still be on its way.
    while (std::getline(file, line) && !file.eof()) {
        if (const std::string_view text = ErrorText(line); !text.empty()) {
            return std::string(text);
        }
    }
    return "";
}

}  // namespace Varnix::DemoClient
