/*
 * Checks how the two ParseLogline overloads turn stored log bytes into formatted lines grouped by
 * program, and how far they get in a buffer. Stored() turns a Record into bytes, a test joins,
 * cuts or patches them, and the lines parsed are compared with what Line() gives for the same
 * Record. ParseFirst() drives the overload that can stop inside a record and go on in a later
 * call, where the LogHead filled by one call has to be handed to the next. The parser reports
 * bytes it skips on standard output, so tests that feed it bad input capture that output.
 */
#include <gmock/gmock.h>

#include <cstring>
#include <random>

#include "runtimelog/LogFormat.h"
#include "runtimelog/LogReader.h"
#include "runtimelog/RingHead.h"
#include "StoredRecords.h"

namespace PF::Utils::LOG::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Formats through gParseLogFunction, the hook the parser uses too, so an expectation follows
// whichever formatter is installed. The level and thread set here have to agree with the head
// Stored() writes, as far as the formatter prints them. The content goes in as finished text: a
// typed value must be rendered by the caller first.
std::string Line(const Record& r) {
    LogHead head;
    head.flags = kLevelWarn;
    head.threadId = 42;
    return gParseLogFunction(head, r.function, r.text, r.content);
}

// Parses from a heap block of exactly the buffer's size, so that the address sanitizer sees any read past it.
struct Parse {
    // Bytes consumed, and whether a record was cut so that the next call must continue it.
    std::pair<std::uint64_t, bool> result;
    LogLineMap lines;
    // Goes in as the head to continue from and comes back as the parser left it; a continuing call
    // needs the one from the call before.
    LogHead head;
};

Parse ParseFirst(const std::string& bytes, bool continuation = false, const std::string& filter = "",
                 const LogHead& head = {}) {
    Parse parse;
    parse.head = head;
    // An empty input still gets one byte, while the length passed to the parser stays 0.
    std::unique_ptr<char[]> buffer(new char[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    parse.result = ParseLogline(parse.head, buffer.get(), static_cast<unsigned int>(bytes.size()), continuation,
                                parse.lines, filter);
    return parse;
}

TEST(ParseLogline, ReadsRecordsByProgramAndFilter) {
    Record second;
    second.program = "VarnixMotion";
    second.text = "count ";
    // The explicit length keeps the three zero bytes, which would otherwise end the string after
    // the first byte. The four bytes are 7 with the lowest byte first, hence the "7" expected
    // below.
    second.content = std::string("\x07\x00\x00\x00", 4);
    second.contentType = kContentUInt32;
    const std::string bytes = Stored(Record{}) + Stored(second) + Stored(Record{});

    const Parse all = ParseFirst(bytes);
    EXPECT_EQ(all.result, std::make_pair(std::uint64_t{bytes.size()}, false));
    EXPECT_THAT(all.lines.at("VarnixRuntime"), ElementsAre(Line(Record{}), Line(Record{})));
    Record rendered = second;
    rendered.content = "7";
    EXPECT_THAT(all.lines.at("VarnixMotion"), ElementsAre(Line(rendered)));

    const Parse filtered = ParseFirst(bytes, false, "VarnixMotion");
    EXPECT_EQ(filtered.lines.count("VarnixRuntime"), 0u);
    EXPECT_EQ(filtered.lines.at("VarnixMotion").size(), 1u);
}

TEST(ParseLogline, RecordCutByTheBufferEndContinuesInTheNextCall) {
    const std::string whole = Stored(Record{});
    // 20 bytes are less than the 32-byte head. Nothing is consumed, and the continuation flag
    // comes back as it was passed in.
    EXPECT_EQ(ParseFirst(whole.substr(0, 20), true).result, std::make_pair(std::uint64_t{0}, true));
    EXPECT_EQ(ParseFirst(whole.substr(0, 20), false).result, std::make_pair(std::uint64_t{0}, false));

    const std::string bytes = Stored(Record{}) + whole.substr(0, 40);
    Parse first = ParseFirst(bytes);
    // Of the 40 bytes of the second record, the 32 of its head are consumed and the 8 after it are
    // not. The next buffer therefore has to start at byte 32 of that record, with the head carried
    // over separately.
    EXPECT_EQ(first.result, std::make_pair(std::uint64_t{whole.size() + 32}, true));
    const Parse rest = ParseFirst(whole.substr(32) + Stored(Record{}), true, "", first.head);
    EXPECT_EQ(rest.result.second, false);
    EXPECT_EQ(rest.lines.at("VarnixRuntime").size(), 2u);
}

TEST(ParseLogline, ForeignProgramIsSkippedFromTheByteAfterItsStart) {
    Record foreign;
    foreign.program = "OtherProgram1";  // as long as an accepted name, so its head looks plausible
    const std::string bytes = Stored(foreign) + Stored(Record{});
    ::testing::internal::CaptureStdout();
    const Parse parse = ParseFirst(bytes);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The two messages differ in the space before the number, so both are matched literally.
    EXPECT_THAT(out, HasSubstr("invalid Bytes" + std::to_string(Stored(foreign).size()) + "\n"));
    EXPECT_THAT(out, HasSubstr("invalid Bytes 2\n"));
    EXPECT_THAT(parse.lines.at("VarnixRuntime"), ElementsAre(Line(Record{})));
}

TEST(ParseLogline, LyingRecordsStayWithinTheBuffer) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // One byte of content declared as a double, which needs eight.
    Record shortValue;
    shortValue.content = "x";
    shortValue.contentType = kContentDouble;
    LogHead huge;
    huge.contentLen = 0xFFFFFFFFu;
    std::string hugeRecord = Stored(Record{});
    // Overwrites the value length, four bytes at offset 8 of the head; the two 16-bit name lengths
    // patched below sit at offsets 4 and 6.
    std::memcpy(hugeRecord.data() + 8, &huge.contentLen, 4);
    std::string longNames = Stored(Record{});
    const std::uint16_t maxLen = 0xFFFF;
    std::memcpy(longNames.data() + 4, &maxLen, 2);
    std::memcpy(longNames.data() + 6, &maxLen, 2);
    const Case cases[] = {
        {"value longer than the buffer", hugeRecord},
        {"names longer than the buffer", longNames},
        {"value shorter than its type", Stored(shortValue)},
        {"head only", Stored(Record{}).substr(0, 33)},
        {"content type out of range", Stored(Record{"f", "VarnixRuntime", "t", "v", 99})},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        const Parse first = ParseFirst(c.bytes);
        // Feeds the same bytes again as a continuation, so the lengths left in the head are
        // applied to bytes that begin with a head instead of a record's body.
        const Parse resumed = ParseFirst(c.bytes, true, "", first.head);
        ::testing::internal::GetCapturedStdout();
        // A fresh call may report up to one head length, 32 bytes, more than the buffer holds; a
        // resumed call may not.
        EXPECT_LE(first.result.first, c.bytes.size() + 32) << c.name;
        EXPECT_LE(resumed.result.first, c.bytes.size()) << c.name;
    }
    Record typed = shortValue;
    typed.content = "";
    const Parse shortParse = ParseFirst(Stored(shortValue));
    // The record is kept and its line is formatted with an empty value; an unknown content type,
    // below, gives an empty line instead.
    EXPECT_THAT(shortParse.lines.at("VarnixRuntime"), ElementsAre(Line(typed)));
    const Parse outOfRange = ParseFirst(Stored(Record{"f", "VarnixRuntime", "t", "v", 99}));
    EXPECT_THAT(outOfRange.lines.at("VarnixRuntime"), ElementsAre(IsEmpty()));
}

TEST(ParseLogline, RandomBytesNeverReadPastTheBuffer) {
    // A fixed seed makes each run try the same 200 buffers.
    std::mt19937 random(7);
    const std::string valid = Stored(Record{});
    for (int round = 0; round < 200; ++round) {
        std::string bytes(32 + random() % 200, '\0');
        for (char& c : bytes) {
            // Three bytes in four stay below 16, which keeps many length fields low: two such
            // bytes make at most 0x0F0F, 3855, instead of 65535. Lengths near the buffer's size
            // get further into the parser than huge ones.
            c = static_cast<char>(random() % 4 == 0 ? random() : random() % 16);
        }
        bytes.insert(random() % bytes.size(), valid);
        ::testing::internal::CaptureStdout();
        // No expectation on the result: this call is there for the address sanitizer, as the block
        // is exactly as long as the input.
        ParseFirst(bytes);
        LogHead head;
        LogLineMap lines;
        std::unique_ptr<char[]> buffer(new char[bytes.size()]);
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
        EXPECT_LE(ParseLogline(head, buffer.get(), static_cast<unsigned int>(bytes.size()), lines, ""), bytes.size());
        ::testing::internal::GetCapturedStdout();
    }
}

// Foreign records that each claim the rest of the buffer as their value, then `valid` records of VarnixRuntime.
std::string ForeignRecordsClaimingTheRest(int foreign, int valid) {
    Record own;
    std::string tail;
    for (int i = 0; i < valid; ++i) {
        tail += Stored(own);
    }
    Record other;
    other.program = "OtherProgram1";
    other.content = "";
    const std::size_t recordBytes = Stored(other).size();
    std::string bytes;
    for (int i = 0; i < foreign; ++i) {
        LogHead head;
        // Exactly the bytes that follow record i, so each claim ends at the buffer's end and no
        // record looks cut. With 3 foreign records of r bytes and a tail of t, the claims are 2r +
        // t, r + t and t.
        head.contentLen = static_cast<std::uint32_t>((foreign - i - 1) * recordBytes + tail.size());
        std::string record = Stored(other);
        std::memcpy(record.data() + 8, &head.contentLen, 4);
        bytes += record;
    }
    return bytes + tail;
}

// A foreign record claiming the rest of the buffer used to be copied and formatted before its program was looked
// at, and the next one a byte later again: quadratic work on a crafted buffer.
TEST(ParseLogline, OnlyRecordsThatAreUsedAreFormatted) {
    std::size_t formatted = 0;
    const LogFormatter saved = gParseLogFunction;
    // The counter refers to a local of this test, so the saved formatter must be back before the
    // test returns. Line() would count as well while this is installed.
    gParseLogFunction = [&](const LogHead& head, const std::string& f, const std::string& t, const std::string& c) {
        ++formatted;
        return ParseLogLineMillSecond(head, f, t, c);
    };
    auto count = [](const LogLineMap& lines) {
        std::size_t n = 0;
        for (const auto& entry : lines) {
            n += entry.second.size();
        }
        return n;
    };
    std::string bytes = ForeignRecordsClaimingTheRest(500, 3);
    ::testing::internal::CaptureStdout();
    for (const char* filter : {"", "VarnixMotion"}) {
        formatted = 0;
        const Parse parse = ParseFirst(bytes, false, filter);
        // Each formatted line must be one that was kept. Under "VarnixMotion" no record in the
        // buffer matches, so nothing may be formatted at all.
        EXPECT_EQ(formatted, count(parse.lines)) << filter;
    }
    formatted = 0;
    LogHead head;
    LogLineMap lines;
    EXPECT_EQ(ParseLogline(head, bytes.data(), static_cast<unsigned int>(bytes.size()), lines, ""), bytes.size());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines.at("VarnixRuntime").size(), 3u);
    EXPECT_EQ(formatted, 3u);
    gParseLogFunction = saved;
}

// In this overload the last argument admits one more program beside the usual ones, whereas the
// filter of the other overload narrows the result to one.
TEST(ParseLogline, WholeBufferReaderAcceptsAnExtraProgram) {
    Record own;
    own.program = "HostTool";
    const std::string bytes = Stored(own) + Stored(Record{});
    std::string copy = bytes;
    LogHead head;
    LogLineMap lines;
    ::testing::internal::CaptureStdout();
    const std::uint64_t end =
        ParseLogline(head, copy.data(), static_cast<unsigned int>(copy.size()), lines, "HostTool");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(end, bytes.size());
    EXPECT_THAT(lines.at("HostTool"), ElementsAre(Line(own)));
    EXPECT_THAT(lines.at("VarnixRuntime"), ElementsAre(Line(Record{})));
    // With less than a whole head in the buffer, the returned end stays at 0.
    EXPECT_EQ(ParseLogline(head, copy.data(), 20, lines, ""), 0u);
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
