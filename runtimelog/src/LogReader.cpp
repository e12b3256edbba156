#include "runtimelog/LogReader.h"

#include <array>
#include <bitset>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "ForkHandlers.h"
#include "runtimelog/LogFormat.h"

namespace PF::Utils::LOG {

namespace {

constexpr std::uint64_t kHeadSize = sizeof(LogHead);

// Runtime programs whose stored records are read without being named.
constexpr std::array<std::string_view, 9> kRuntimePrograms{"VarnixRuntime",   "VarnixRTCore",      "VarnixIOServer",
                                                           "VarnixScheduler", "VarnixMotion",      "VarnixDiagnosis",
                                                           "VarnixGateway",   "VarnixDataService", "VarnixWatchdog"};

using ProgramNames = std::set<std::string, std::less<>>;

// The accepted programs: a set that is never changed once made, replaced by a larger one as a program is added. A read
// takes the set of the moment under the mutex and reads without it, so that the mutex is held for no read: a fork,
// which holds it (ForkHandlers.h), never waits for one, and a child forked while another thread reads finds it free.
std::mutex gProgramsMutex;
std::shared_ptr<const ProgramNames> gPrograms =
    std::make_shared<const ProgramNames>(kRuntimePrograms.begin(), kRuntimePrograms.end());

std::shared_ptr<const ProgramNames> ValidPrograms() {
    std::lock_guard lock(gProgramsMutex);
    return gPrograms;
}

std::uint64_t VariableLength(const LogHead& head) {
    return std::uint64_t{head.functionLen} + head.programLen + head.textLen + head.contentLen;
}

// The accepted programs of one call, with the name lengths a plausible head may carry.
class Programs {
public:
    Programs() : m_names(ValidPrograms()) {
        for (const std::string& name : *m_names) {
            if (name.size() < m_lengths.size()) {
                m_lengths.set(name.size());
            }
        }
    }
    // A plausible head: its program length matches one accepted program.
    bool CheckLogHead(const LogHead& head) const { return m_lengths.test(head.programLen); }
    bool Accepts(std::string_view program) const { return m_names->find(program) != m_names->end(); }

private:
    const std::shared_ptr<const ProgramNames> m_names;
    std::bitset<65536> m_lengths;
};

LogHead HeadAt(const char* buffer, std::uint64_t position) {
    LogHead head;
    std::memcpy(&head, buffer + position, kHeadSize);
    return head;
}

// The program name of the record whose variable part starts at `p`; the caller has checked that the record lies
// within the buffer. Looked at before anything of the record is copied or formatted.
std::string_view ProgramOf(const LogHead& head, const char* p) { return {p + head.functionLen, head.programLen}; }

// The line of the stored record whose variable part starts at `p`: empty for a content type past the table.
std::string ReadLogRecord(const LogHead& head, const char* p) {
    const std::string function(p, head.functionLen);
    p += head.functionLen + head.programLen;
    const std::string text(p, head.textLen);
    p += head.textLen;
    if (head.contentType >= kContentTypeCount) {
        return {};
    }
    const std::string content = ParseLogContent(head.flags, head.contentType, p, head.contentLen);
    return gParseLogFunction(head, function, text, content);
}

}  // namespace

std::mutex& ValidProgramsMutex() { return gProgramsMutex; }

void AddVaildProgram(const std::string& name) {
    // Made outside the mutex; one added meanwhile by another thread is taken into it.
    std::shared_ptr<const ProgramNames> seen = ValidPrograms();
    for (;;) {
        if (seen->count(name) != 0) {
            return;
        }
        auto larger = std::make_shared<ProgramNames>(*seen);
        larger->insert(name);
        std::lock_guard lock(gProgramsMutex);
        if (gPrograms == seen) {
            gPrograms = std::move(larger);
            return;
        }
        seen = gPrograms;
    }
}

std::pair<std::uint64_t, bool> ParseLogline(LogHead& head, char* buffer, unsigned int size, bool continuation,
                                            LogLineMap& lines, std::string program) {
    if (buffer == nullptr || size <= kHeadSize) {
        return {0, continuation};
    }
    const Programs programs;
    // Takes the record whose variable part starts at `from`; gives the position after it, or `otherwise` when its
    // program is not accepted.
    auto take = [&](std::uint64_t from, std::uint64_t otherwise) {
        const std::uint64_t end = from + VariableLength(head);
        const std::string_view name = ProgramOf(head, buffer + from);
        if (!programs.Accepts(name)) {
            std::cout << "invalid Bytes" << end << '\n';
            return otherwise;
        }
        if (program.empty() || program == name) {
            lines[std::string(name)].push_back(ReadLogRecord(head, buffer + from));
        }
        return end;
    };
    std::uint64_t p = 0;
    while (p + kHeadSize < size) {
        if (continuation) {
            // The buffer starts with the variable part of the record whose head the previous call left.
            continuation = false;
            if (p + VariableLength(head) > size) {
                std::cout.flush();
                return {p, true};
            }
            p = take(p, p);
            continue;
        }
        head = HeadAt(buffer, p);
        while (!programs.CheckLogHead(head) && p + kHeadSize + 1 <= size) {
            ++p;
            std::cout << "invalid Bytes " << p << '\n';
            head = HeadAt(buffer, p);
        }
        const std::uint64_t start = p;
        p += kHeadSize;
        if (p + VariableLength(head) > size) {
            std::cout.flush();
            return {p, true};
        }
        p = take(p, start + 1);
    }
    std::cout.flush();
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
    const Programs programs;
    bool invalid = false;
    std::uint64_t p = 0;
    while (p + kHeadSize < size) {
        head = HeadAt(buffer, p);
        while (!programs.CheckLogHead(head) && p + kHeadSize + 1 <= size) {
            ++p;
            invalid = true;
            head = HeadAt(buffer, p);
        }
        if (p + kHeadSize + VariableLength(head) > size) {
            ++p;
            continue;
        }
        const char* record = buffer + p + kHeadSize;
        const std::string_view name = ProgramOf(head, record);
        if (programs.Accepts(name)) {
            lines[std::string(name)].push_back(ReadLogRecord(head, record));
            p += kHeadSize + VariableLength(head);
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
