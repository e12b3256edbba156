/*
 * Checks how ParseDiagData splits a byte stream into diagnosis records and turns each into a
 * DiagText, and how FormatDiagTime writes a record's time. Byte streams come from the simulator's
 * record builder, with single bytes overwritten where a case needs it, or are written out by hand.
 * They pass through Parse, which picks the language of the catalog texts, and the decoded fields
 * are compared with literals or with times from LocalSecond.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "controller_sim/DiagnosisRecords.h"
#include "DiagRecords.h"

namespace Varnix::PF::External {
namespace {

constexpr std::int32_t kEnglish = 1;
constexpr std::int32_t kChinese = 0;

// Uses the local time zone, so the expected texts hold wherever the test runs. The format ends
// with a dot because callers append milliseconds, microseconds and nanoseconds, as in "0.0.0".
std::string LocalSecond(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.", &local);
    return text;
}

// Writes the low `width` bytes of value, lowest first: 0x1234 at 4 gives 0x34, 0x12. The vector
// must already hold at + width bytes, and width may be at most 8, the size of value.
void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// One record of `length` bytes.
std::vector<std::uint8_t> Record(std::size_t length, std::uint16_t eventNo, std::uint64_t time,
                                 const std::vector<std::string>& params = {}) {
    return ControllerSim::DiagnosisRecord(eventNo, time, params, length);
}

std::vector<DiagText> Parse(const std::vector<std::uint8_t>& bytes, std::int32_t language = kEnglish) {
    return ParseDiagData(bytes.data(), bytes.size(), language);
}

// `first` is taken by value, so the caller's record stays as it was and can start several streams.
std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(DiagRecords, DecodesTheFieldsOfARecord) {
    std::vector<std::uint8_t> bytes = Record(24, 0x1007, 1000);
    bytes[1] = 0xAB;
    // As a signed 16-bit number 0xFFFE is -2; the decoded word is expected as its magnitude, 2.
    // The 64-bit value at byte 16 keeps its sign instead.
    PutLe(bytes, 2, 0xFFFE, 2);
    PutLe(bytes, 4, 0x1234, 2);
    PutLe(bytes, 16, 0xFFFFFFFFFFFFFFFE, 8);
    const std::vector<DiagText> records = Parse(bytes);
    ASSERT_EQ(records.size(), 1u);
    const DiagText& record = records[0];
    EXPECT_EQ(record.EventNo, 0x1007);
    EXPECT_EQ(record.RecordByte1, 0xAB);
    EXPECT_EQ(record.RecordWord2, 0x2);
    EXPECT_EQ(record.RecordWord4, 0x1234);
    EXPECT_EQ(record.RecordValue16, -2);
    EXPECT_EQ(record.Time, LocalSecond(1) + "0.0.0");
    EXPECT_EQ(record.Description, "PLC Abnormal Power outage - Failure");
    EXPECT_EQ(record.Help, "");
    EXPECT_EQ(Parse(bytes, kChinese)[0].Description, "PLC 异常断电");
}

TEST(DiagRecords, ParametersFromRecordsOf33BytesOn) {
    const std::vector<std::string> params = {"ab", "c"};
    EXPECT_EQ(Parse(Record(40, 0x2012, 0, params))[0].Description,
              "Program unit ab at c:{2}: Array {3} (type {4}) index {5} out-of-bounds triggered.");
    // The count, the length and all six letters lie in bytes 24 to 31, so the cut to 32 bytes
    // loses none of them: the placeholders stay because of the record's length alone.
    std::vector<std::uint8_t> withText = Record(33, 0x2012, 0, {"abcdef"});
    withText[0] = 32;  // the same bytes as a 32-byte record carry no parameters
    withText.resize(32);
    EXPECT_EQ(Parse(withText)[0].Description,
              "Program unit {0} at {1}:{2}: Array {3} (type {4}) index {5} out-of-bounds triggered.");
    // A parameter's text ends at its first zero byte.
    EXPECT_EQ(Parse(Record(40, 0x2012, 0, {std::string("ab\0z", 4)}))[0].Description.substr(0, 16), "Program unit ab ");
}

TEST(DiagRecords, WhereTheStreamEnds) {
    const std::vector<std::uint8_t> one = Record(24, 0x1007, 0);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t records;
    } cases[] = {
        {"two records", Joined(one, Record(30, 0x400b, 0)), 2},
        {"the second runs one byte past the value", Joined(one, {25, 0, 0}), 1},
        {"a zero length after the first", Joined(one, {0, 1, 2}), 1},
        {"a length above 100", Joined(one, {101}), 1},
        {"a first byte of 101", {101, 0, 0}, 0},
        {"a first byte of 0", {0}, 0},
        {"a single byte of 1", {1}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(c.bytes).size(), c.records) << c.what;
    }
    // An empty value may come with a null pointer.
    EXPECT_TRUE(ParseDiagData(nullptr, 0, kEnglish).empty());
}

// Records shorter than their fixed fields, and parameters that run past their record, are read only up to the
// record's end; the next record is decoded from its own start.
TEST(DiagRecords, ReadsNothingPastARecordEnd) {
    // The time starts at byte 8 and has just two bytes here, 0xE8 and 0x03. The absent high bytes
    // count as zero, which gives 1000 ms, one second. The value at byte 16 is wholly absent and
    // reads as 0.
    std::vector<std::uint8_t> shortRecord = {10, 7, 1, 0, 2, 0, 0x07, 0x10, 0xE8, 0x03};
    const std::vector<DiagText> records = Parse(shortRecord);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].EventNo, 0x1007);
    EXPECT_EQ(records[0].RecordByte1, 7);
    EXPECT_EQ(records[0].RecordWord2, 1);
    EXPECT_EQ(records[0].RecordWord4, 2);
    EXPECT_EQ(records[0].Time, LocalSecond(1) + "0.0.0");
    EXPECT_EQ(records[0].RecordValue16, 0);

    std::vector<std::uint8_t> overrun = Record(34, 0x2012, 0);
    overrun[24] = 3;  // three parameters announced
    overrun[25] = 1;  // the first: one byte
    overrun[26] = 'x';
    // The text would take bytes 28 to 67 of a 34-byte record. The first parameter is kept, {1} and
    // {2} stay unfilled, and the next record is still found at byte 34.
    overrun[27] = 40;  // the second runs past the record
    const std::vector<std::uint8_t> stream = Joined(overrun, Record(24, 0x1007, 0));
    const std::vector<DiagText> decoded = Parse(stream);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].Description,
              "Program unit x at {1}:{2}: Array {3} (type {4}) index {5} out-of-bounds triggered.");
    EXPECT_EQ(decoded[1].EventNo, 0x1007);
}

// Records are decoded on the readers' threads and on callers' threads at once, all from the one catalog.
TEST(DiagRecords, DecodingOnSeveralThreadsAtOnce) {
    const std::vector<std::uint8_t> bytes = Record(40, 0x2012, 0, {"ab", "c"});
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < 4; ++t) {
        // `t` is copied because the loop changes it while threads run; `right` is shared and
        // therefore atomic.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::vector<DiagText> records = Parse(bytes, t % 2 == 0 ? kEnglish : kChinese);
                right += records.size() == 1 && !records[0].Description.empty() ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Four threads with 50 rounds each.
    EXPECT_EQ(right.load(), 200);
}

// The size of the number decides its unit: 1'700'000'000'123 is read as milliseconds and leaves
// 123 after the seconds, while 1'700'000'000'123'456'789 is read as nanoseconds and leaves
// 123.456.789.
TEST(DiagRecords, TimeTexts) {
    EXPECT_EQ(FormatDiagTime(5), LocalSecond(0) + "5.0.0");
    EXPECT_EQ(FormatDiagTime(1'700'000'000'123), LocalSecond(1'700'000'000) + "123.0.0");
    EXPECT_EQ(FormatDiagTime(1'700'000'000'123'456'789), LocalSecond(1'700'000'000) + "123.456.789");
    // Times between the two ranges count milliseconds far beyond today; they give a text and end nothing.
    EXPECT_FALSE(FormatDiagTime(922'337'203'685'477'580).empty());
    EXPECT_FALSE(FormatDiagTime(~std::uint64_t{0}).empty());
}

}  // namespace
}  // namespace Varnix::PF::External
