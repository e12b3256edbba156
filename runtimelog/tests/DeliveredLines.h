// What log files hold of writers' numbered lines ("w<writer> <sequence>", written with a formatter that keeps only
// the text and the value), and what their drop lines count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG::testing {

// The name of this program's log file in process-local mode.
std::string ProgramLogName();

inline constexpr int kMaxWriters = 8;
inline constexpr const char* kWriterTexts[kMaxWriters] = {"w0 ", "w1 ", "w2 ", "w3 ", "w4 ", "w5 ", "w6 ", "w7 "};
// The long lines of "runtimelog_writer cut": the text, then kCutLineBytes of 'x' and a '!' that ends a whole one.
inline constexpr const char* kCutText = "cut ";
inline constexpr std::size_t kCutLineBytes = 1000000;
inline constexpr int kCutLines = 6;

// The writer's numbered line in the library's own line form (as a log file made without the short lines holds it),
// at `second` seconds into a day.
std::string FormedLine(int writer, std::int64_t sequence, std::int64_t second);

// While it lives, this module's statements write their text and value only: short lines keep the files small, and
// the ring, the archiver and the drop lines stay the real ones.
class ShortLines {
public:
    ShortLines();
    ~ShortLines();
    ShortLines(const ShortLines&) = delete;
    ShortLines& operator=(const ShortLines&) = delete;

private:
    LogFormatter m_saved;
};

struct Delivered {
    std::int64_t lines[kMaxWriters] = {};
    // Lines the drop lines count, of a full ring or a closed log, and of the file that refused them; bytes they count
    // when the lines could not be told apart.
    std::int64_t droppedLines = 0;
    std::int64_t droppedBytes = 0;
    std::int64_t refusedLines = 0;
    std::int64_t refusedBytes = 0;
    std::int64_t torn = 0;
    // Lines in the library's own form of other statements than the writers' (the library's own).
    std::int64_t otherLines = 0;
    // The long lines of "runtimelog_writer cut": whole, and cut short (by a kill in the middle of their write).
    std::int64_t longLines = 0;
    std::int64_t cutLines = 0;
    std::int64_t outOfOrder = 0;
    std::int64_t last[kMaxWriters] = {-1, -1, -1, -1, -1, -1, -1, -1};

    // Reads the rolled copies of the file at `path` (every path_<n> beside it, the highest number first) and then the
    // file, after what was read before.
    void ReadRolledFiles(const std::string& path);
    // Reads the file at `path` from byte `from` on.
    void ReadFile(const std::string& path, std::uint64_t from = 0);
    std::int64_t Written() const;
};

}  // namespace PF::Utils::LOG::testing
