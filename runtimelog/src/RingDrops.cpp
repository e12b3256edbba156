#include <cstring>
#include <mutex>

#include "ForkHandlers.h"
#include "RingControl.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG {

namespace {

std::mutex gDroppedMutex;

// What drops took since the archiver last asked. Guarded by gDroppedMutex.
Drops gDropped;

void Add(Dropped& to, const Dropped& taken) {
    to.lines += taken.lines;
    to.bytes += taken.bytes;
    to.linesKnown = to.linesKnown && taken.linesKnown;
}

// Line feeds in `bytes`, eight bytes at a time: a full ring's unread bytes are counted while writers wait for room.
std::uint64_t CountLineFeeds(std::string_view bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t kFeeds = kOnes * '\n';
    // Each byte of the running sums counts at most 31, so that all eight add up within one byte.
    constexpr std::size_t kWordsPerSum = 31;
    std::uint64_t count = 0;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        std::uint64_t sums = 0;
        for (std::size_t words = 0; words < kWordsPerSum && at + 8 <= bytes.size(); ++words, at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, sizeof(word));
            const std::uint64_t other = word ^ kFeeds;  // zero bytes where the line feeds are
            sums += (~(((other & kLow7) + kLow7) | other) & ~kLow7) >> 7;
        }
        count += (sums * kOnes) >> 56;
    }
    for (; at < bytes.size(); ++at) {
        count += bytes[at] == '\n' ? 1 : 0;
    }
    return count;
}

}  // namespace

std::mutex& DroppedMutex() { return gDroppedMutex; }

// What the parent dropped is the parent's to tell: a child forked without exec counts its own drops only.
void ForgetParentsDrops() { gDropped = Drops{}; }

Drops TakeDropped() {
    std::lock_guard lock(gDroppedMutex);
    const Drops taken = gDropped;
    gDropped = Drops{};
    return taken;
}

void AddDropped(std::string_view first, std::string_view second, bool startsALine, DropCause cause) {
    const std::string_view last = second.empty() ? first : second;
    const bool whole = startsALine && !last.empty() && last.back() == '\n';
    const Dropped dropped{whole ? CountLineFeeds(first) + CountLineFeeds(second) : 0, first.size() + second.size(),
                          whole};
    std::lock_guard lock(gDroppedMutex);
    Add(cause == DropCause::Ring     ? gDropped.ring
        : cause == DropCause::Closed ? gDropped.closed
                                     : gDropped.file,
        dropped);
}

void AddDropped(const Drops& taken) {
    std::lock_guard lock(gDroppedMutex);
    Add(gDropped.ring, taken.ring);
    Add(gDropped.closed, taken.closed);
    Add(gDropped.file, taken.file);
}

void CountUnstoredLine(const void* line, unsigned int len) {
    AddDropped(std::string_view(static_cast<const char*>(line), len), {}, true, DropCause::Closed);
}

}  // namespace PF::Utils::LOG
