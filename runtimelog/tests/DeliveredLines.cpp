/*
 * Reads log files back and sorts each line into a tally: drop reports, cut or long texts, numbered
 * writer lines, other statements and torn lines. ReadRolledFiles picks the order of the files and
 * hands each to ReadFile. The tallies and the last sequence of each writer carry over from file to
 * file, so the order check spans a whole rolled set. The remaining helpers form lines, name the
 * log and shorten its format.
 */
#include "DeliveredLines.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <vector>

#include "LinuxSystem.h"

namespace PF::Utils::LOG::testing {

namespace {

// Drop reports are recognised by these exact texts; one worded differently would fall through to
// the statement checks.
const std::string kDropFunction = "|WARN|PF::Utils::LOG::ShmArchiver::Run|";
const std::string kDroppedLines = kDropFunction + "log lines dropped, the ring was full: ";
const std::string kDroppedBytes = kDropFunction + "log bytes dropped, the ring was full: ";
const std::string kClosedLines = kDropFunction + "log lines dropped, the log was closed: ";
const std::string kClosedBytes = kDropFunction + "log bytes dropped, the log was closed: ";
const std::string kRefusedLines = kDropFunction + "log lines dropped, the file refused them: ";
const std::string kRefusedBytes = kDropFunction + "log bytes dropped, the file refused them: ";

// The count at the end of a drop line, added to `total`; false when the line is not one.
bool AddDropCount(const std::string& line, const std::string& text, std::int64_t& total) {
    const std::size_t at = line.find(text);
    if (at == std::string::npos) {
        return false;
    }
    // Parsing starts right after the matched text, so a line ending in "full: 12" adds 12.
    total += std::stoll(line.substr(at + text.size()));
    return true;
}

// What follows the head "time|thread|level|function|" of a line that begins with a digit, as the library's own
// lines do; the whole of any other line.
std::string_view StatementText(std::string_view line) {
    // For example, "2026-01-01 00:00:05.000|1|INFO|f|w2 7" gives "w2 7". With fewer than four bars
    // the whole line comes back, which lets ReadFile tell a missing head by the unchanged size.
    if (line.empty() || line[0] < '0' || line[0] > '9') {
        return line;
    }
    std::size_t at = 0;
    for (int bar = 0; bar < 4 && at != std::string_view::npos; ++bar) {
        at = line.find('|', at == 0 ? 0 : at + 1);
    }
    return at == std::string_view::npos ? line : line.substr(at + 1);
}

}  // namespace

std::string FormedLine(int writer, std::int64_t sequence, std::int64_t second) {
    // Holds for 0 to 99 only. A `second` of 3725 gives 01:02:05; at 86400 the clock wraps to
    // 00:00:00 while the date stays.
    const auto twoDigits = [](std::int64_t value) {
        return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
    };
    return "2026-01-01 " + twoDigits(second / 3600 % 24) + ":" + twoDigits(second / 60 % 60) + ":" +
           twoDigits(second % 60) + ".000|1|INFO|f|" + kWriterTexts[writer] + std::to_string(sequence) + "\n";
}

std::string ProgramLogName() {
    const std::string exe = ExecutablePath();
    return exe.substr(exe.find_last_of('/') + 1) + ".log";
}

// The formatter is shared state, so the saved one is put back on destruction; nested instances
// must end in reverse order. Meanwhile lines carry no head, a form StatementText passes through
// whole.
ShortLines::ShortLines() : m_saved(ModuleLogFormatter()) {
    ModuleLogFormatter() = [](const LogHead&, const std::string&, const std::string& text, const std::string& value) {
        return text + value;
    };
}

ShortLines::~ShortLines() { ModuleLogFormatter() = m_saved; }

void Delivered::ReadRolledFiles(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string copyPrefix = file.filename().string() + "_";
    std::vector<int> copies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(copyPrefix)) {
            continue;
        }
        int number = 0;
        const char* digits = name.data() + copyPrefix.size();
        const char* end = name.data() + name.size();
        // The number must fill the rest of the name: "app.log_3" is taken, "app.log_3.tmp" is not.
        // An empty or overflowing number leaves 0 and is refused.
        if (std::from_chars(digits, end, number).ptr == end && number > 0) {
            copies.push_back(number);
        }
    }
    // Sorting is by number, so copy 10 comes before copy 9, and the unnumbered file is read last.
    // ReadFile's order check relies on this sequence.
    std::sort(copies.begin(), copies.end(), std::greater<>());
    for (const int copy : copies) {
        ReadFile(path + "_" + std::to_string(copy));
    }
    if (std::filesystem::exists(path)) {
        ReadFile(path);
    }
}

void Delivered::ReadFile(const std::string& path, std::uint64_t from) {
    std::ifstream file(path, std::ios::binary);
    // `from` is a byte offset and should fall on the start of a line, or the first line read is
    // only a tail.
    file.seekg(static_cast<std::streamoff>(from));
    std::string line;
    while (std::getline(file, line)) {
        // Evaluation stops at the first match, so a report adds to one total. Full-ring and
        // closed-log drops share the same totals.
        if (AddDropCount(line, kDroppedLines, droppedLines) || AddDropCount(line, kDroppedBytes, droppedBytes) ||
            AddDropCount(line, kClosedLines, droppedLines) || AddDropCount(line, kClosedBytes, droppedBytes) ||
            AddDropCount(line, kRefusedLines, refusedLines) || AddDropCount(line, kRefusedBytes, refusedBytes)) {
            continue;
        }
        // A statement's line: "w<writer> <sequence>", alone or after the head of the library's own line form.
        const std::string_view text = StatementText(line);
        if (text.starts_with(kCutText)) {
            ++(text.ends_with('!') ? longLines : cutLines);
            continue;
        }
        // "w2 17" gives writer 2 and sequence 17: the writer is a single digit and the number
        // starts at index 3. The min keeps the start pointer inside a shorter text.
        std::int64_t sequence = -1;
        const int writer = text.size() > 3 && text[0] == 'w' && text[2] == ' ' ? text[1] - '0' : -1;
        const char* end = text.data() + text.size();
        const auto parsed = std::from_chars(text.data() + std::min<std::size_t>(3, text.size()), end, sequence);
        // The range check guards the indexing of `last` and `lines` below, and digits must run to
        // the end, so "w2 17x" is no writer line.
        if (writer < 0 || writer >= kMaxWriters || parsed.ec != std::errc() || parsed.ptr != end) {
            // A whole line in the library's own form is another statement's (the library's own lines).
            ++(text.size() != line.size() ? otherLines : torn);
            continue;
        }
        // A repeated sequence counts as out of order too, but a gap does not. As `last` also moves
        // backwards, 5, 3, 4 counts once, at the 3.
        outOfOrder += sequence <= last[writer] ? 1 : 0;
        last[writer] = sequence;
        ++lines[writer];
    }
}

// Sums the numbered writer lines only; cut, long, torn and other lines stay out.
std::int64_t Delivered::Written() const {
    std::int64_t written = 0;
    for (std::int64_t n : lines) {
        written += n;
    }
    return written;
}

}  // namespace PF::Utils::LOG::testing
