#include "DeliveredLines.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "LinuxSystem.h"

namespace PF::Utils::LOG::testing {

namespace {

const std::string kDropFunction = "|WARN|PF::Utils::LOG::ShmArchiver::Run|";
const std::string kDroppedLines = kDropFunction + "log lines dropped, the ring was full: ";
const std::string kDroppedBytes = kDropFunction + "log bytes dropped, the ring was full: ";
const std::string kRefusedLines = kDropFunction + "log lines dropped, the file refused them: ";
const std::string kRefusedBytes = kDropFunction + "log bytes dropped, the file refused them: ";

// The count at the end of a drop line, added to `total`; false when the line is not one.
bool AddDropCount(const std::string& line, const std::string& text, std::int64_t& total) {
    const std::size_t at = line.find(text);
    if (at == std::string::npos) {
        return false;
    }
    total += std::stoll(line.substr(at + text.size()));
    return true;
}

}  // namespace

std::string ProgramLogName() {
    const std::string exe = ExecutablePath();
    return exe.substr(exe.find_last_of('/') + 1) + ".log";
}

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
        int number = 0;
        const char* digits = name.data() + copyPrefix.size();
        const char* end = name.data() + name.size();
        if (name.starts_with(copyPrefix) && std::from_chars(digits, end, number).ptr == end && number > 0) {
            copies.push_back(number);
        }
    }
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
    file.seekg(static_cast<std::streamoff>(from));
    std::string line;
    while (std::getline(file, line)) {
        if (AddDropCount(line, kDroppedLines, droppedLines) || AddDropCount(line, kDroppedBytes, droppedBytes) ||
            AddDropCount(line, kRefusedLines, refusedLines) || AddDropCount(line, kRefusedBytes, refusedBytes)) {
            continue;
        }
        // A statement's line: "w<writer> <sequence>".
        std::int64_t sequence = -1;
        const int writer = line.size() > 3 && line[0] == 'w' && line[2] == ' ' ? line[1] - '0' : -1;
        const auto parsed = std::from_chars(line.data() + 3, line.data() + line.size(), sequence);
        if (writer < 0 || writer >= kMaxWriters || parsed.ec != std::errc() ||
            parsed.ptr != line.data() + line.size()) {
            ++torn;
            continue;
        }
        outOfOrder += sequence <= last[writer] ? 1 : 0;
        last[writer] = sequence;
        ++lines[writer];
    }
}

std::int64_t Delivered::Written() const {
    std::int64_t written = 0;
    for (std::int64_t n : lines) {
        written += n;
    }
    return written;
}

}  // namespace PF::Utils::LOG::testing
