#include "LogReader.h"

#include <array>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <string_view>

#include "LogFormat.h"

namespace PF::Utils::LOG {

namespace {

constexpr std::uint64_t kHeadSize = sizeof(LogHead);

// Runtime programs whose stored records are read without being named.
constexpr std::array<std::string_view, 9> kRuntimePrograms{"VarnixRuntime",   "VarnixRTCore",      "VarnixIOServer",
                                                           "VarnixScheduler", "VarnixMotion",      "VarnixDiagnosis",
                                                           "VarnixGateway",   "VarnixDataService", "VarnixWatchdog"};

struct ProgramSet {
    std::mutex mutex;
    std::set<std::string> names{kRuntimePrograms.begin(), kRuntimePrograms.end()};
};

ProgramSet& ValidPrograms() {
    static ProgramSet programs;
    return programs;
}

struct StoredRecord {
    std::string line;
    std::string program;
};

std::uint64_t VariableLength(const LogHead& head) {
    return std::uint64_t{head.functionLen} + head.programLen + head.textLen + head.contentLen;
}

// True when the head's program length matches one accepted program. The caller holds the set's lock.
bool CheckLogHead(const LogHead& head, const std::set<std::string>& names) {
    for (const std::string& name : names) {
        if (name.size() == head.programLen) {
            return true;
        }
    }
    return false;
}

LogHead HeadAt(const char* buffer, std::uint64_t position) {
    LogHead head;
    std::memcpy(&head, buffer + position, kHeadSize);
    return head;
}

// Reads the variable part of one record at `position`; the caller has checked that it lies within the buffer.
StoredRecord ReadLogRecord(const LogHead& head, const char* buffer, std::uint64_t& position) {
    const char* p = buffer + position;
    const std::string function(p, head.functionLen);
    p += head.functionLen;
    StoredRecord record{{}, std::string(p, head.programLen)};
    p += head.programLen;
    const std::string text(p, head.textLen);
    p += head.textLen;
    const std::string content = ParseLogContent(head.flags, head.contentType, p, head.contentLen);
    position += VariableLength(head);
    if (head.contentType < kContentTypeCount) {
        record.line = gParseLogFunction(head, function, text, content);
    }
    return record;
}

}  // namespace

void AddVaildProgram(const std::string& name) {
    ProgramSet& programs = ValidPrograms();
    std::lock_guard lock(programs.mutex);
    programs.names.insert(name);
}

std::pair<std::uint64_t, bool> ParseLogline(LogHead& head, char* buffer, unsigned int size, bool continuation,
                                            LogLineMap& lines, std::string program) {
    if (buffer == nullptr || size <= kHeadSize) {
        return {0, continuation};
    }
    ProgramSet& programs = ValidPrograms();
    std::lock_guard lock(programs.mutex);
    // Reads the record whose variable part starts at `from`; gives the position after it, or `otherwise` when
    // its program is not accepted.
    auto take = [&](std::uint64_t from, std::uint64_t otherwise) {
        std::uint64_t end = from;
        const StoredRecord record = ReadLogRecord(head, buffer, end);
        if (programs.names.count(record.program) == 0) {
            std::cout << "invalid Bytes" << end << std::endl;
            return otherwise;
        }
        if (program.empty() || program == record.program) {
            lines[record.program].push_back(record.line);
        }
        return end;
    };
    std::uint64_t p = 0;
    while (p + kHeadSize < size) {
        if (continuation) {
            // The buffer starts with the variable part of the record whose head the previous call left.
            continuation = false;
            if (p + VariableLength(head) > size) {
                return {p, true};
            }
            p = take(p, p);
            continue;
        }
        head = HeadAt(buffer, p);
        while (!CheckLogHead(head, programs.names) && p + kHeadSize + 1 <= size) {
            ++p;
            std::cout << "invalid Bytes " << p << std::endl;
            head = HeadAt(buffer, p);
        }
        const std::uint64_t start = p;
        p += kHeadSize;
        if (p + VariableLength(head) > size) {
            return {p, true};
        }
        p = take(p, start + 1);
    }
    return {p, false};
}

std::uint64_t ParseLogline(LogHead& head, char* buffer, unsigned int size, LogLineMap& lines,
                           std::string extraProgram) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    if (!extraProgram.empty()) {
        AddVaildProgram(extraProgram);
    }
    if (size <= kHeadSize) {
        return 0;
    }
    ProgramSet& programs = ValidPrograms();
    std::lock_guard lock(programs.mutex);
    bool invalid = false;
    std::uint64_t p = 0;
    while (p + kHeadSize < size) {
        head = HeadAt(buffer, p);
        while (!CheckLogHead(head, programs.names) && p + kHeadSize + 1 <= size) {
            ++p;
            invalid = true;
            head = HeadAt(buffer, p);
        }
        if (p + kHeadSize + VariableLength(head) > size) {
            ++p;
            continue;
        }
        std::uint64_t end = p + kHeadSize;
        const StoredRecord record = ReadLogRecord(head, buffer, end);
        if (programs.names.count(record.program) != 0) {
            lines[record.program].push_back(record.line);
            p = end;
        } else {
            invalid = true;
            ++p;
        }
    }
    if (invalid) {
        std::cout << "exist invalid bytes" << std::endl;
    }
    return p;
}

}  // namespace PF::Utils::LOG
