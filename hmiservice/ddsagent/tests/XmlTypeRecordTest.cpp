// Raw object samples decoded by their XML type description: layouts, byte order, alignment, and descriptions
// or samples that must be refused.

#include <gtest/gtest.h>

#include <chrono>

#include "testsupport/HeapInUse.h"
#include "testsupport/Hex.h"
#include "testsupport/LogCapture.h"
#include "HiddenMarks.h"
#include "ddsagent/XmlTypeRecord.h"

namespace Varnix::PF::DDSAgent {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Align = std::map<std::string, std::uint8_t>;

using Varnix::Testing::Hex;

// A description: the definitions, then the object whose members are given.
std::string Description(const std::string& objectMembers, const std::string& definitions = "") {
    return "<Types>" + definitions + "<Type><Struct name=\"Obj\">" + objectMembers + "</Struct></Type></Types>";
}

// Packed, this takes 5 bytes: a at 0 and b right behind it at 1. In the decoded value b moves to
// offset 4 under the default alignment, which makes 8 bytes with three zero bytes between.
const std::string kS1 =
    R"(<Type><Struct name="S1"><M name="a" typeInfo="SINT" offset="0"/><M name="b" typeInfo="DINT" offset="1"/>)"
    R"(</Struct></Type>)";
// The array takes 4 bytes, that is two INT, and S1 follows with 5, so a packed S2 has 9 bytes and
// a decoded one 4 + 8 = 12. The name of the last member starts with a digit, which makes it a gap
// that adds nothing to the value.
const std::string kS2 =
    R"(<Type><Struct name="S2"><M name="w" typeInfo="ARRAY_INT" offset="0" length="4"/>)"
    R"(<M name="in" structFlag="1" hash="S1" offset="4"/><M name="9gap" typeInfo="INT" offset="0"/></Struct></Type>)";

struct Expected {
    std::string name;
    std::string type;
    Bytes value;
};

// One sample with its description and the values it must give, in the order of the index
// attributes.
struct Case {
    const char* what;
    std::string xml;
    // Alignment by the name of an object member; a struct without an entry is laid out with 4.
    Align align;
    Bytes sample;
    // False reverses the bytes within each number, while the order of members and elements stays
    // as it is.
    bool sameEndianness;
    std::vector<Expected> values;
};

// The bytes in a sample are packed, the decoded values are aligned. Numbers in the samples count
// upwards, so an expected value shows which sample bytes it came from.
TEST(XmlTypeRecord, LayoutsByteOrderAndAlignment) {
    const std::string xy = R"(<M name="x" typeInfo="INT" index="0"/><M name="y" typeInfo="REAL" index="1"/>)";
    const std::string s = R"(<M name="s" structFlag="1" hash="S1" typeInfo="S1" length="5" index="0"/>)";
    // For an array of structs arrayDimensions counts bytes: 10 with a typeLen of 5 gives two
    // elements, each growing from 5 to 8 bytes. For an array of numbers it counts elements: "2,3"
    // makes 6 INT, or 12 bytes, and the SINT behind them reads byte 13. A mask picks a bit by its
    // value: 05 & 4 is set and 03 & 4 is not. A gap still has a place among the values, which
    // stays empty.
    const Case cases[] = {
        {"scalars",
         Description(xy),
         {},
         Hex("01 02 03 04 05 06"),
         true,
         {{"x", "INT", Hex("01 02")}, {"y", "REAL", Hex("03 04 05 06")}}},
        {"big-endian scalars",
         Description(xy),
         {},
         Hex("01 02 03 04 05 06"),
         false,
         {{"x", "INT", Hex("02 01")}, {"y", "REAL", Hex("06 05 04 03")}}},
        {"trailing padding",
         Description(xy),
         {},
         Hex("01 02 03 04 05 06 07 08"),
         true,
         {{"x", "INT", Hex("01 02")}, {"y", "REAL", Hex("03 04 05 06")}}},
        {"struct aligned to 4",
         Description(s, kS1),
         {},
         Hex("11 22 33 44 55"),
         true,
         {{"s", "S1", Hex("11 00 00 00 22 33 44 55")}}},
        {"struct aligned to 1",
         Description(s, kS1),
         {{"s", 1}},
         Hex("11 22 33 44 55"),
         true,
         {{"s", "S1", Hex("11 22 33 44 55")}}},
        {"big-endian struct",
         Description(s, kS1),
         {{"s", 8}},
         Hex("11 22 33 44 55"),
         false,
         {{"s", "S1", Hex("11 00 00 00 55 44 33 22")}}},
        {"nested struct and array in a definition",
         Description(R"(<M name="t" structFlag="1" hash="S2" typeInfo="S2" length="9" index="0"/>)", kS1 + kS2),
         {},
         Hex("01 02 03 04 05 06 07 08 09"),
         true,
         {{"t", "S2", Hex("01 02 03 04 05 00 00 00 06 07 08 09")}}},
        {"array of structs",
         Description(R"(<M name="v" typeInfo="ARRAY_S1" hash="S1" typeLen="5" arrayDimensions="10" index="0"/>)", kS1),
         {},
         Hex("01 02 03 04 05 06 07 08 09 0A"),
         true,
         {{"v", "ARRAY_S1", Hex("01 00 00 00 02 03 04 05 06 00 00 00 07 08 09 0A")}}},
        {"bit masks and bbool",
         Description(
             R"(<M name="on" typeInfo="BIT" mask="4" index="0"/><M name="off" typeInfo="bit" mask="4" index="1"/>)"
             R"(<M name="b" typeInfo="BBOOL" index="2"/>)"),
         {},
         Hex("05 03 02"),
         true,
         {{"on", "BIT", Hex("01")}, {"off", "BIT", Hex("00")}, {"b", "BOOL", Hex("00")}}},
        {"array dimensions multiply",
         Description(
             R"(<M name="a" typeInfo="ARRAY_INT" arrayDimensions="2,3" index="0"/><M name="n" typeInfo="SINT" index="1"/>)"),
         {},
         Hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D"),
         false,
         {{"a", "ARRAY_INT", Hex("02 01 04 03 06 05 08 07 0A 09 0C 0B")}, {"n", "SINT", Hex("0D")}}},
        {"gap moves the next member and fills no value",
         Description(R"(<M name="0pad" arrayDimensions="3"/><M name="x" typeInfo="SINT" index="0"/>)"),
         {},
         Hex("01 02 03 04"),
         true,
         {{"x", "SINT", Hex("04")}, {"", "", {}}}},
        {"texts",
         Description(
             R"(<M name="s" typeInfo="STRING" arrayDimensions="3" index="0"/><M name="w" typeInfo="WSTRING" arrayDimensions="2" index="1"/>)"),
         {},
         Hex("61 62 63 41 00 42 00"),
         false,
         {{"s", "STRING", Hex("63 62 61")}, {"w", "WSTRING", Hex("00 41 00 42")}}},
        {"unknown kinds take no bytes",
         Description(
             R"(<M name="q" typeInfo="?" index="0"/><M name="z" typeInfo="POINTER" index="1"/><M name="x" typeInfo="byte" index="2"/>)"),
         {},
         Hex("07"),
         true,
         {{"q", "?", {}}, {"z", "POINTER", {}}, {"x", "BYTE", Hex("07")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<AttributeData> values = DecodeRawSample(
            c.xml, c.align, c.sample.data(), static_cast<std::uint32_t>(c.sample.size()), c.sameEndianness);
        // Checked before the loop, which indexes both lists with the same i.
        ASSERT_EQ(values.size(), c.values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i].Name, c.values[i].name);
            EXPECT_EQ(values[i].DataType, c.values[i].type);
            EXPECT_EQ(values[i].Value, c.values[i].value) << values[i].Name;
        }
    }
}

// Two ways to fail are kept apart: Refused for a description that no sample can satisfy, Unbuilt
// for one that a longer sample might. Either way there are no templates, one line is logged, and
// DecodeRawSample returns nothing.
TEST(XmlTypeRecord, DescriptionsThatDoNotFitAreRefusedWithOneLine) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
    const std::string x = R"(<M name="x" typeInfo="INT" index="0"/>)";
    const std::string refused = "|ERROR|Varnix::PF::DDSAgent::RawSampleDecoder::Build|XML type description refused: ";
    const std::string notThisSample =
        "|ERROR|Varnix::PF::DDSAgent::RawSampleDecoder::Build|XML type description does "
        "not fit the sample, tried again with the next one: ";
    // The huge numbers guard the arithmetic. 99999999999 squared is about 10^22 and does not fit
    // in 64 bits, and a gap of 1099511627776 is 2^40, which would become 0 if cut to 32 bits and
    // let x appear to fit.
    const struct {
        const char* what;
        std::string xml;
        DescriptionState state;
    } cases[] = {
        {"not XML", "<Types><Type>", DescriptionState::Refused},
        {"empty", "", DescriptionState::Refused},
        {"no object definition", "<Types/>", DescriptionState::Refused},
        {"missing definition", Description(R"(<M name="s" structFlag="1" hash="Nope" length="1" index="0"/>)"),
         DescriptionState::Refused},
        {"definition inside itself",
         Description(R"(<M name="s" structFlag="1" hash="L" length="1" index="0"/>)",
                     R"(<Type><Struct name="L"><M name="a" structFlag="1" hash="L" offset="0"/></Struct></Type>)"),
         DescriptionState::Refused},
        {"typeLen 0",
         Description(R"(<M name="v" typeInfo="ARRAY_S1" hash="S1" typeLen="0" arrayDimensions="2" index="0"/>)", kS1),
         DescriptionState::Refused},
        {"index outside the values", Description(R"(<M name="x" typeInfo="INT" index="1"/>)"),
         DescriptionState::Refused},
        {"index not decimal", Description(R"(<M name="x" typeInfo="INT" index="0x0"/>)"), DescriptionState::Refused},
        {"index missing", Description(R"(<M name="x" typeInfo="INT"/>)"), DescriptionState::Refused},
        // What a longer sample may hold:
        {"beyond the sample", Description(x + R"(<M name="y" typeInfo="LREAL" index="1"/>)"),
         DescriptionState::Unbuilt},
        {"huge dimensions",
         Description(R"(<M name="a" typeInfo="ARRAY_INT" arrayDimensions="99999999999,99999999999" index="0"/>)"),
         DescriptionState::Unbuilt},
        {"huge gap", Description(R"(<M name="0g" arrayDimensions="1099511627776"/>)" + x), DescriptionState::Unbuilt},
        {"huge offset in a definition",
         Description(R"(<M name="s" structFlag="1" hash="F" length="4" index="0"/>)",
                     R"(<Type><Struct name="F"><M name="a" typeInfo="INT" offset="1099511627770"/></Struct></Type>)"),
         DescriptionState::Unbuilt},
    };
    // Four bytes hold the INT x, but not an LREAL of 8 bytes behind it.
    const Bytes sample(4, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XmlTypeRecord record(c.xml);
        EXPECT_EQ(record.Build({}, 4), c.state);
        EXPECT_TRUE(record.Templates().empty());
        const std::string lines = log.Take();
        // Counting line ends catches a second message for the same failure, which the search below
        // would miss.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find(c.state == DescriptionState::Refused ? refused : notThisSample), std::string::npos)
            << lines;
        EXPECT_TRUE(DecodeRawSample(c.xml, {}, sample.data(), 4, true).empty());
        // DecodeRawSample has logged too; its lines are dropped so that the next case counts its
        // own alone.
        log.Take();
    }
    EXPECT_TRUE(DecodeRawSample(Description(x), {{"x", 0}}, sample.data(), 4, true).empty());  // alignment 0
    EXPECT_NE(log.Take().find("alignment of 0"), std::string::npos);
}

// The description needs 2 bytes for x and 3 * 2 for the array, 8 in all. The record stays usable
// after samples that are too short and becomes Ready with the first one that is long enough.
TEST(XmlTypeRecord, AReasonASampleDoesNotFitIsSaidOnce) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
    const std::string xml = Description(
        R"(<M name="x" typeInfo="INT" index="0"/><M name="a" typeInfo="ARRAY_INT" arrayDimensions="3" index="1"/>)");
    XmlTypeRecord record(xml);
    // Taking the log also empties it, so each call counts the lines since the call before.
    const auto lines = [&log] {
        const std::string taken = log.Take();
        return std::count(taken.begin(), taken.end(), '\n');
    };
    EXPECT_EQ(record.Build({}, 1), DescriptionState::Unbuilt);
    EXPECT_EQ(lines(), 1);
    EXPECT_EQ(record.Build({}, 3), DescriptionState::Unbuilt);  // the same reason
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(record.Build({}, 8), DescriptionState::Ready);
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(record.Templates().size(), 2u);
}

// A chain of definitions D0 to Dn-1, each holding the next; the last holds one SINT.
std::string Chain(std::size_t n) {
    std::string definitions;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        definitions += "<Type><Struct name=\"D" + std::to_string(i) + "\"><M name=\"c\" structFlag=\"1\" hash=\"D" +
                       std::to_string(i + 1) + "\" offset=\"0\"/></Struct></Type>";
    }
    definitions += "<Type><Struct name=\"D" + std::to_string(n - 1) +
                   "\"><M name=\"v\" typeInfo=\"SINT\" offset=\"0\"/></Struct></Type>";
    return Description(R"(<M name="s" structFlag="1" hash="D0" length="1" index="0"/>)", definitions);
}

TEST(XmlTypeRecord, DefinitionsNestUpTo64Deep) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
    const Bytes sample = Hex("2A");
    const std::vector<AttributeData> values = DecodeRawSample(Chain(64), {}, sample.data(), 1, true);
    ASSERT_EQ(values.size(), 1u);
    // The value is the single byte 2A, padded to 4 by the default struct alignment.
    EXPECT_EQ(values[0].Value, Hex("2A 00 00 00"));
    EXPECT_EQ(log.Take(), "");
    // D0 is the first definition, so D64 is the 65th and the first one too deep. The chain of
    // 30000 must name D64 as well, which shows that the descent stops at the limit and does not
    // run to the end.
    for (const std::size_t depth : {65u, 30000u}) {  // 30000 deep would overflow a stack
        SCOPED_TRACE(depth);
        XmlTypeRecord record(Chain(depth));
        EXPECT_EQ(record.Build({}, 1), DescriptionState::Refused);
        const std::string lines = log.Take();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find("XML type description refused: definition D64 lies more than 64 definitions deep"),
                  std::string::npos)
            << lines;
    }
}

// A definition E of `count` copies of one member.
std::string Repeated(const std::string& member, int count) {
    std::string members;
    for (int i = 0; i < count; ++i) {
        members += member;
    }
    return "<Type><Struct name=\"E\">" + members + "</Struct></Type>";
}

// Descriptions whose definitions hold many members that lay out nothing, repeated for every element of an array
// as long as the sample: laying one out visits each member of a definition once, and the members visited count
// against the same budget as the pieces.
TEST(XmlTypeRecord, LayingOutADescriptionTakesWorkLinearInItsSizeAndTheSample) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
    // With a typeLen of 1 the 65536 bytes make 65536 elements, each of them an E.
    const std::string array =
        R"(<M name="v" typeInfo="ARRAY_E" hash="E" typeLen="1" arrayDimensions="65536" index="0"/>)";
    // Visiting 10000 gaps for every element would come to 655,360,000 visits, so gaps have to be
    // dropped before the elements are laid out. Empty arrays are still visited, and 1000 * 65536 =
    // 65,536,000 visits exceed the budget, which ends the layout with Unbuilt.
    const struct {
        const char* what;
        std::string xml;
        DescriptionState state;
        // Text that the log must contain, or nullptr where nothing may be logged.
        const char* line;
    } cases[] = {
        {"gaps", Description(array, Repeated(R"(<M name="0"/>)", 10000)), DescriptionState::Ready, nullptr},
        {"empty arrays",
         Description(array, Repeated(R"(<M name="e" typeInfo="ARRAY_INT" offset="0" length="0"/>)", 1000)),
         DescriptionState::Unbuilt, "the description has too many members for the sample"},
    };
    const Bytes sample(65536, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Started before the record is constructed, so that parsing counts wherever it takes
        // place.
        const auto start = std::chrono::steady_clock::now();
        XmlTypeRecord record(c.xml);
        EXPECT_EQ(record.Build({}, static_cast<std::uint32_t>(sample.size())), c.state);
        // A wide limit, meant to tell linear work from work that multiplies members by elements
        // without being sensitive to a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        const std::string lines = log.Take();
        if (c.line == nullptr) {
            EXPECT_EQ(lines, "");
        } else {
            EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        }
    }
}

// A flood of samples that do not fit a large description, each longer than the one before so that each is laid out
// anew: whatever the description holds, the layouts cost a few steps per byte of the samples, and the reason is said
// once.
TEST(XmlTypeRecord, SamplesThatDoNotFitCostStepsInProportionToTheirBytes) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
    // An array of a million one-byte elements, each visiting 20,000 members that lay out nothing.
    XmlTypeRecord record(
        Description(R"(<M name="v" typeInfo="ARRAY_E" hash="E" typeLen="1" arrayDimensions="1000000" index="0"/>)",
                    Repeated(R"(<M name="e" typeInfo="ARRAY_INT" offset="0" length="0"/>)", 20000)));
    std::uint64_t bytes = 0;
    for (std::uint32_t length = 1; length <= 2000; ++length) {
        // ASSERT stops at the first wrong length, which keeps a failure from being reported up to
        // 2000 times.
        ASSERT_EQ(record.Build({}, length), DescriptionState::Unbuilt) << length;
        bytes += length;
    }
    // The lengths 1 to 2000 add up to 2,001,000 bytes, which allows 20,010,000 steps. That is an
    // average of about 10,000 steps per sample, fewer than the 20,000 members of a single element.
    EXPECT_LE(record.StepsTaken(), 10 * bytes);
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

// A large description that no sample has fitted yet keeps little more than the bytes of its text while it waits
// for one: what the layouts need is read out of the parsed document, which goes with the parse.
TEST(XmlTypeRecord, AnUnbuiltDescriptionHoldsLittleMoreThanItsText) {
    std::string definitions;
    std::string members;
    // Each definition has 40 DINT at offsets 0 to 156, 160 bytes in all, which matches the length
    // given where the object uses it. The object has two members per definition, so the indexes
    // run from 0 to 3999 without a hole.
    for (int d = 0; d < 2000; ++d) {
        const std::string name = "Def" + std::to_string(d);
        definitions += "<Type><Struct name=\"" + name + "\">";
        for (int m = 0; m < 40; ++m) {
            definitions += "<M name=\"field" + std::to_string(m) + "\" typeInfo=\"DINT\" offset=\"" +
                           std::to_string(4 * m) + "\"/>";
        }
        definitions += "</Struct></Type>";
        members += "<M name=\"member" + std::to_string(d) + "\" typeInfo=\"INT\" index=\"" + std::to_string(2 * d) +
                   "\"/><M name=\"part" + std::to_string(d) + "\" structFlag=\"1\" hash=\"" + name + "\" typeInfo=\"" +
                   name + "\" length=\"160\" index=\"" + std::to_string(2 * d + 1) + "\"/>";
    }
    // Measured after the two parts are built and before they are joined, so the parts do not count
    // but the joined text does.
    const std::size_t before = Varnix::Testing::HeapInUse();
    std::string text = Description(members, definitions);
    const std::size_t length = text.size();
    // The text is moved because a second copy left in this function would count as held by the
    // record.
    auto record = std::make_unique<XmlTypeRecord>(std::move(text));
    // The object needs 2000 * (2 + 160) = 324,000 bytes, so a sample of 1000 leaves it Unbuilt.
    ASSERT_EQ(record->Build({}, 1000), DescriptionState::Unbuilt);
    const std::size_t held = Varnix::Testing::HeapInUse() - before;
    // Half the text's length is the allowance for all that the record keeps besides the text. A
    // parsed document kept alive would have to fit in there.
    EXPECT_LE(held, length + length / 2) << "description of " << length << " bytes";
}

// Whether a description fits depends on the sample's length and on the alignment map: a length that did not fit
// under one map may fit under another, and a longer sample may fit where a shorter one did not.
TEST(XmlTypeRecord, ASampleLengthThatDidNotFitIsTriedAgainUnderAnotherAlignment) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
    // 1024 one-byte elements, each padded to its alignment in the values: 255 bytes each is too much for 1 KiB.
    XmlTypeRecord record(
        Description(R"(<M name="v" typeInfo="ARRAY_E" hash="E" typeLen="1" arrayDimensions="1024" index="0"/>)",
                    R"(<Type><Struct name="E"><M name="b" typeInfo="SINT" offset="0"/></Struct></Type>)"));
    const std::uint32_t length = 1024;
    // The values would take 1024 * 255 = 261,120 bytes for a sample of 1024.
    EXPECT_EQ(record.Build({{"v", 255}}, length), DescriptionState::Unbuilt);
    EXPECT_NE(log.Take().find("does not fit the sample"), std::string::npos);
    EXPECT_EQ(record.Build({{"v", 255}}, length - 1), DescriptionState::Unbuilt);
    EXPECT_EQ(record.Build({{"v", 1}}, length - 1), DescriptionState::Unbuilt);  // an element short
    // The same length failed above under 255, so a length that did not fit may be remembered only
    // together with its alignment map.
    EXPECT_EQ(record.Build({{"v", 1}}, length), DescriptionState::Ready);
    ASSERT_EQ(record.Templates().size(), 1u);
    EXPECT_EQ(record.Templates()[0].Value.size(), length);
    // Once the record is Ready, a later map no longer changes the layout, so this call succeeds
    // with a map that failed before.
    EXPECT_EQ(record.Build({{"v", 255}}, length), DescriptionState::Ready) << "laid out once";
}

TEST(XmlTypeRecord, ASampleShorterThanItsDescriptionIsRefusedSaidOnceAndChangesNothing) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
    XmlTypeRecord record(
        Description(R"(<M name="x" typeInfo="INT" index="0"/><M name="y" typeInfo="REAL" index="1"/>)"));
    ASSERT_EQ(record.Build({}, 6), DescriptionState::Ready);
    // Copy fills a list that starts as a copy of the templates, so names and types are in place
    // and the bytes of the sample are what it adds.
    std::vector<AttributeData> values = record.Templates();
    const Bytes full = Hex("01 02 03 04 05 06");
    ASSERT_TRUE(record.Copy(full.data(), 6, true, values));
    EXPECT_EQ(log.Take(), "");
    // With 5 bytes x could still be read and y could not; Copy has to check the length before it
    // writes. The values of the full sample stay in place.
    for (std::uint32_t length : {5u, 0u}) {
        EXPECT_FALSE(record.Copy(full.data(), length, true, values));
        EXPECT_EQ(values[1].Value, Hex("03 04 05 06"));
    }
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    // The line names 5, the first length that was too short; the later 0 adds no line of its own.
    EXPECT_NE(
        lines.find("|ERROR|Varnix::PF::DDSAgent::RawSampleDecoder::Copy|raw sample shorter than its description: 5\n"),
        std::string::npos)
        << lines;
}

// A hidden value is marked by the data type "?", and its real type is taken back from the
// templates. The two lists differ in how they end: an index that leaves the invisible list gets
// its type back, one that leaves the deleted list keeps its mark.
TEST(HiddenMarks, InvisibleAndDeletedValuesAreMarkedAndInvisibleOnesComeBack) {
    std::vector<AttributeData> templates(3);
    templates[0].DataType = "INT";
    templates[1].DataType = "REAL";
    templates[2].DataType = "BOOL";
    std::vector<AttributeData> values = templates;
    // Passed to all three calls, since what has become visible again can be told only by comparing
    // with the call before.
    std::vector<std::uint32_t> hidden;
    const auto types = [&values] { return values[0].DataType + "," + values[1].DataType + "," + values[2].DataType; };
    ApplyHiddenMarks({2, 0, 7}, {}, hidden, templates, values);  // any order; 7 is no value
    EXPECT_EQ(types(), "?,REAL,?");
    // Index 0 has left the invisible list and is INT again, 2 is still on it, and 1 is now marked
    // as deleted.
    ApplyHiddenMarks({2}, {1}, hidden, templates, values);
    EXPECT_EQ(types(), "INT,?,?");
    ApplyHiddenMarks({}, {}, hidden, templates, values);
    EXPECT_EQ(types(), "INT,?,BOOL");  // only leaving the invisible list gives the type back
}

}  // namespace
}  // namespace Varnix::PF::DDSAgent
