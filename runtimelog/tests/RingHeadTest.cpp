/*
 * Tests the ring both through its calls and by reading and writing its header words at fixed byte
 * offsets. The single-threaded cases set the four indices by hand to reach the end of the data
 * area and the 32-bit wrap, then compare what Drain returns with a generated pattern. The two
 * close tests use a ring made by SetupRing instead of the fixture's block, and call it through a
 * pointer taken before the close. The last test runs writers against a reader and balances lines
 * read plus lines dropped against lines written, which works because SetUp empties the drop counts
 * first.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "RingControl.h"
#include "RingFixture.h"
#include "LogStartup.h"
#include "testsupport/WaitUntil.h"

namespace PF::Utils::LOG::testing {
namespace {

// Byte offsets from the start of the block. The fields are 32-bit words, except the component
// mask, which takes 64 bits and is therefore copied separately rather than read through Word.
constexpr std::size_t kActive = 8, kLevel = 12, kMask = 16, kCapacity = 20, kWriteReserve = 24, kWriteCommit = 28,
                      kReadReserve = 32, kReadCommit = 36, kComponentMask = 40;
constexpr std::uint32_t kCapacityBytes = kRingBlockSize - kRingHeadSize;

// 131 is odd, so the byte values repeat only after 256 positions, and a copy shifted by fewer
// bytes than that differs from the original. Seed 7 gives 7, 138, 13 and so on.
std::string Pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    }
    return s;
}

TEST_F(RingTest, InitPlacesTheHeaderAtTheFixedOffsets) {
    EXPECT_EQ(static_cast<void*>(m_ring), static_cast<void*>(Block()));
    EXPECT_EQ(RingHead::sRing, Data());
    EXPECT_EQ(Word(kMask), 8388607u);
    EXPECT_EQ(Word(kCapacity), 8388608u);
    // Equal reserve and commit indices on both sides are what an empty, idle ring looks like; the
    // tests below recreate that state at other positions.
    for (std::size_t offset : {kActive, kLevel, kWriteReserve, kWriteCommit, kReadReserve, kReadCommit}) {
        EXPECT_EQ(Word(offset), 0u) << offset;
    }
    std::uint64_t componentMask;
    std::memcpy(&componentMask, Block() + kComponentMask, sizeof(componentMask));
    EXPECT_EQ(componentMask, ~std::uint64_t{0});

    // The setters must land in the block itself, at the same offsets, and not in some copy beside
    // it.
    m_ring->SetActive(1);
    m_ring->SetLevel(4);
    m_ring->SetComponentMask(0x1234);
    EXPECT_EQ(Word(kActive), 1u);
    EXPECT_EQ(Word(kLevel), 4u);
    std::memcpy(&componentMask, Block() + kComponentMask, sizeof(componentMask));
    EXPECT_EQ(componentMask, 0x1234u);
}

TEST_F(RingTest, InitRefusesABlockTooSmallForTheHeader) {
    // The component mask alone fills bytes 40 to 47, so a block of 47 bytes is one short of
    // holding it. The refusal must also leave the installed instance as it was.
    alignas(8) char small[47];
    EXPECT_EQ(RingHead::Init(small, sizeof(small), RingHead::instance), 0);
    EXPECT_EQ(RingHead::GetInstance(), m_ring);
}

TEST_F(RingTest, AcceptsLinesUpToOneByteBelowCapacity) {
    struct Case {
        std::uint32_t length;
        int accepted;
    };
    // An empty line and one as large as the whole data area both return 0 and leave nothing to
    // drain. Draining after each case empties the ring, so the nearly full line does not meet
    // leftovers.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{kCapacityBytes - 1, 1}, Case{kCapacityBytes, 0}}) {
        const std::string line = Pattern(c.length, c.length);
        const int result = m_ring->Enqueue(line.data(), c.length);
        EXPECT_EQ(result, c.accepted ? static_cast<int>(c.length) : 0) << c.length;
        EXPECT_EQ(Drain(), c.accepted ? line : std::string()) << c.length;
    }
}

TEST_F(RingTest, LinesEndingAtOrStraddlingTheEndComeBackIdentical) {
    // All four indices get the same value, which makes an empty ring at that position. From
    // capacity - 10 the ten bytes end exactly at the end of the data area; from capacity - 4, four
    // bytes go there and six continue at its start.
    for (std::uint32_t start : {kCapacityBytes - 10, kCapacityBytes - 4}) {
        for (std::size_t offset : {kWriteReserve, kWriteCommit, kReadReserve, kReadCommit}) {
            SetWord(offset, start);
        }
        const std::string line = Pattern(10, start);
        ASSERT_EQ(m_ring->Enqueue(line.data(), 10), 10);
        EXPECT_EQ(Drain(), line) << start;
    }
}

TEST_F(RingTest, IndicesWrapAcrossTwoToThe32) {
    // The indices run freely over 32 bits and are masked only to find a byte. This start is 16
    // below the wrap, so 40 bytes bring the commit index to 24, and 24 - 0xFFFFFFF0 is still 40 in
    // unsigned arithmetic, as Count must report.
    const std::uint32_t start = 0xFFFFFFF0u;
    for (std::size_t offset : {kWriteReserve, kWriteCommit, kReadReserve, kReadCommit}) {
        SetWord(offset, start);
    }
    const std::string line = Pattern(40, 7);
    ASSERT_EQ(m_ring->Enqueue(line.data(), 40), 40);
    EXPECT_EQ(Word(kWriteCommit), 24u);
    EXPECT_EQ(m_ring->Count(), 40u);
    // Index i lives at i AND mask: the first 16 bytes at the end of the data area, the rest at its start.
    EXPECT_EQ(std::string(Data() + (start & (kCapacityBytes - 1)), 16), line.substr(0, 16));
    EXPECT_EQ(std::string(Data(), 24), line.substr(16));
    EXPECT_EQ(Drain(), line);
    EXPECT_EQ(Word(kReadCommit), 24u);
}

TEST_F(RingTest, FullRingDropsEveryUnreadByteForTheNewLine) {
    // 8000000 + 500000 is more than the 8388608 bytes of capacity, so the second line cannot join
    // the first. The ring gives up all of the old line, not just the 111392 bytes it is short.
    const std::string old = Pattern(8000000, 1);
    const std::string line = Pattern(500000, 2);
    ASSERT_EQ(m_ring->Enqueue(old.data(), static_cast<unsigned int>(old.size())), 8000000);
    ASSERT_EQ(m_ring->Enqueue(line.data(), static_cast<unsigned int>(line.size())), 500000);
    EXPECT_EQ(Drain(), line);
}

TEST_F(RingTest, InconsistentHeaderRefusesTraffic) {
    // A refused line still returns its full length, so the return value alone does not show that
    // nothing was stored; Count and the commit index do.
    m_ring->SetLevel(7);
    const std::string line = Pattern(10, 3);
    EXPECT_EQ(m_ring->Enqueue(line.data(), 10), 10);
    EXPECT_EQ(m_ring->Count(), 0u);
    m_ring->SetLevel(2);
    // The write reserve index is now 5 while the commit index is 0. Enqueue must not publish past
    // that gap, and Dequeue must hand out nothing.
    SetWord(kWriteReserve, 5);  // a reservation that was never published
    EXPECT_EQ(m_ring->Enqueue(line.data(), 10), 10);
    EXPECT_EQ(Word(kWriteCommit), 0u);
    char out[16];
    EXPECT_EQ(m_ring->Dequeue(out, sizeof(out)), 0);
}

TEST_F(RingTest, DequeueCopiesAtMostRoom) {
    const std::string line = Pattern(100, 4);
    ASSERT_EQ(m_ring->Enqueue(line.data(), 100), 100);
    // The buffer has one byte more than the room passed in, and that last '#' shows whether
    // Dequeue wrote past the room. The 70 bytes left over must stay in the ring for the next read.
    std::vector<char> out(31, '#');
    EXPECT_EQ(m_ring->Dequeue(out.data(), 30), 30);
    EXPECT_EQ(std::string(out.data(), 30), line.substr(0, 30));
    EXPECT_EQ(out[30], '#');
    EXPECT_EQ(Drain(), line.substr(30));
}

TEST_F(RingTest, SharedModeStoresNothingAndReportsTheWholeRoom) {
    SetUPEnvironment(false);
    const std::string line = Pattern(10, 5);
    EXPECT_EQ(m_ring->Enqueue(line.data(), 10), 10);
    EXPECT_EQ(m_ring->Count(), 0u);
    // Dequeue's result is the whole room here although no byte was copied, so in this mode a
    // positive result does not mean that the buffer was filled.
    std::vector<char> out(kCapacityBytes, '#');
    EXPECT_EQ(m_ring->Dequeue(out.data(), kCapacityBytes), static_cast<int>(kCapacityBytes));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == '#'; }));
    SetUPEnvironment(true);
}

TEST_F(RingTest, GateFollowsActiveAndLevel) {
    m_ring->SetActive(1);
    m_ring->SetLevel(kLevelInfo);
    for (unsigned level = 0; level <= kLevelRecord; ++level) {
        EXPECT_EQ(LogGate(level), level >= kLevelInfo) << level;
    }
    // Either condition closes the gate by itself: an inactive ring, or no installed ring at all,
    // stops even kLevelRecord, which passed a moment before.
    m_ring->SetActive(0);
    EXPECT_FALSE(LogGate(kLevelRecord));
    RingHead::instance.store(nullptr);
    EXPECT_FALSE(LogGate(kLevelRecord));
}

// The undefined-behaviour sanitizer checks an object's dynamic type before a member call; a writer racing the close
// makes its call unchecked, and what is tested here is that the ring itself stays off the freed block.
[[gnu::no_sanitize("vptr")]] int LateEnqueue(RingHead* stale) { return stale->Enqueue("late line\n", 10); }

[[gnu::no_sanitize("vptr")]] int LateDequeue(RingHead* stale, char* out, unsigned int room) {
    return stale->Dequeue(out, room);
}

TEST_F(RingTest, WriterHoldingAClosedRingStaysOffTheFreedBlock) {
    // The fixture's block belongs to the test and outlives the close, so it would prove nothing.
    // Clearing the instance first lets SetupRing install its own ring, whose block the close does
    // free.
    RingHead::instance.store(nullptr);
    ASSERT_TRUE(SetupRing());
    RingHead* stale = RingHead::GetInstance();
    ASSERT_NE(stale, nullptr);
    CloseReadThreadAndResource();
    // The block is freed: under AddressSanitizer any touch of it fails the test.
    EXPECT_EQ(LateEnqueue(stale), 0);
    char out[16];
    EXPECT_EQ(LateDequeue(stale, out, sizeof(out)), 0);
}

TEST_F(RingTest, WritersRacingTheCloseStayOffTheFreedBlock) {
    RingHead::instance.store(nullptr);
    ASSERT_TRUE(SetupRing());
    RingHead::GetInstance()->SetActive(1);
    constexpr int kWriters = 4;
    std::atomic<int> written{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&] {
            while (!stop.load()) {
                // The pointer is fetched anew for each line, so the close can fall between the
                // fetch and the call. After the close the fetch gives null and the writer just
                // spins until told to stop.
                if (RingHead* ring = RingHead::GetInstance()) {
                    written += LateEnqueue(ring) > 0 ? 1 : 0;
                }
            }
        });
    }
    // Makes sure the writers are well under way before the close. The outcome is not checked here;
    // if the wait times out, the count checked at the end fails instead.
    Varnix::Testing::WaitUntil([&] { return written.load() >= 1000; }, std::chrono::seconds(10));
    // The writers keep going while the ring is dropped and its block freed: under AddressSanitizer a touch of the
    // freed block fails the test.
    CloseReadThreadAndResource();
    // Set only after the close has returned, so that writers are running throughout it. They must
    // be joined before the test ends because they use its local variables by reference.
    stop = true;
    for (auto& t : writers) {
        t.join();
    }
    EXPECT_GE(written.load(), 1000);
    EXPECT_EQ(RingHead::GetInstance(), nullptr);
}

// Lines are "<writer> <sequence> <payload>\n" with a payload derived from both numbers.
std::string WriterLine(int writer, int sequence) {
    // Payloads are 20 to 109 characters long. Writer 1 with sequence 5 gets 20 + 12 = 32
    // characters, and 36 % 26 = 10 picks the letter 'k'.
    const auto length = static_cast<std::size_t>(20 + (writer * 7 + sequence) % 90);
    const auto letter = static_cast<char>('a' + (writer * 31 + sequence) % 26);
    return std::to_string(writer) + " " + std::to_string(sequence) + " " + std::string(length, letter) + "\n";
}

// What a reader got from the ring, checked line by line: every line whole, each writer's lines in order.
struct Received {
    int lines = 0;
    std::map<int, int> nextSequence;

    // Rebuilds each line from the two numbers it carries and compares the whole, so a torn or
    // mixed line fails. Gaps in a writer's sequence are allowed, since lines may have been
    // dropped, but a repeated or earlier number is not. A failed ASSERT ends only this call, not
    // the calling test.
    void Check(const std::string& bytes) {
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::size_t end = bytes.find('\n', pos);
            ASSERT_NE(end, std::string::npos);
            const std::string line = bytes.substr(pos, end + 1 - pos);
            int writer = -1, sequence = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &writer, &sequence), 2) << line;
            ASSERT_EQ(line, WriterLine(writer, sequence));
            ASSERT_GE(sequence, nextSequence[writer]) << "writer " << writer;
            nextSequence[writer] = sequence + 1;
            pos = end + 1;
            ++lines;
        }
    }
};

TEST_F(RingTest, ConcurrentWritersAndAReaderLoseNothingUncounted) {
    constexpr int kWriters = 8;
    struct Case {
        const char* name;
        std::uint32_t dataBytes;
        int linesEach;
        bool readerWaitsForADrop;  // false: it reads as fast as it can
    };
    // The roomy ring cannot overflow even if the reader never runs: 24000 lines of at most 117
    // bytes come to about 2.8 MB. The small one holds a few dozen lines at best, so it drops as
    // soon as the reader falls behind.
    for (const Case& c : {Case{"roomy ring, eager reader", kCapacityBytes, 3000, false},
                          Case{"small ring, reader behind", 1024, 20000, true}}) {
        SCOPED_TRACE(c.name);
        const auto block = std::make_unique<std::uint64_t[]>((kRingHeadSize + c.dataBytes) / sizeof(std::uint64_t));
        ASSERT_EQ(RingHead::Init(block.get(), static_cast<int>(kRingHeadSize + c.dataBytes), RingHead::instance), 1);
        RingHead* ring = RingHead::GetInstance();
        std::atomic<int> running{kWriters};
        std::string received;
        Dropped dropped;
        std::thread reader([&] {
            std::vector<char> buffer(c.dataBytes);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                // Must be read before the Dequeue. Only when the writers had finished before an
                // empty read is it certain that nothing more can arrive; checked afterwards, a
                // line enqueued in between would be lost from the balance.
                const bool last = running.load() == 0;
                const int n = ring->Dequeue(buffer.data(), c.dataBytes);
                received.append(buffer.data(), static_cast<std::size_t>(std::max(n, 0)));
                if (last && n <= 0) {
                    return;
                }
                // Behind the writers: the next read waits until a full ring has dropped what it held.
                do {
                    // Taking the counts also resets them, so they are summed here. One unknown
                    // line count makes the total unknown for good.
                    const Dropped taken = TakeDropped().ring;
                    dropped.lines += taken.lines;
                    dropped.bytes += taken.bytes;
                    dropped.linesKnown = dropped.linesKnown && taken.linesKnown;
                    if (taken.Any() || !c.readerWaitsForADrop) {
                        break;
                    }
                    // The wait also ends once the writers finish or the deadline passes, so a ring
                    // that drops nothing more cannot hang the reader.
                    std::this_thread::yield();
                } while (running.load() != 0 && std::chrono::steady_clock::now() < deadline);
            }
        });
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                for (int s = 0; s < c.linesEach; ++s) {
                    const std::string line = WriterLine(w, s);
                    ring->Enqueue(line.data(), static_cast<unsigned int>(line.size()));
                }
                --running;
            });
        }
        for (auto& t : writers) {
            t.join();
        }
        reader.join();
        // Picks up drops counted after the reader's last take; without them the balance below
        // could come out short.
        const Dropped late = TakeDropped().ring;
        dropped.lines += late.lines;
        dropped.linesKnown = dropped.linesKnown && late.linesKnown;

        Received got;
        got.Check(received);
        EXPECT_TRUE(dropped.linesKnown);
        // Each line must be either read or counted as dropped: 24000 in the first case, 160000 in
        // the second.
        EXPECT_EQ(got.lines + static_cast<int>(dropped.lines), kWriters * c.linesEach)
            << got.lines << " read, " << dropped.lines << " dropped";
        EXPECT_EQ(dropped.lines != 0, c.readerWaitsForADrop);
        // The instance still points into this round's block, which is freed at the end of the loop
        // body.
        RingHead::instance.store(nullptr);
    }
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
