// Values written into the dynamic data of a built type and read back as value bytes, one member per builder.

#include <gtest/gtest.h>

#include <memory>

#include "CdrRoundTrip.h"
#include "testsupport/LogCapture.h"
#include "testsupport/Hex.h"
#include "ddsagent/DynTypeAssignor.h"
#include "ddsagent/DynTypeBuilder.h"
#include "DynTypeParser.h"
#include "objectmodel/MemberTypeTable.h"

namespace Varnix::PF::DDSAgent {
namespace {

using Bytes = std::vector<std::uint8_t>;

using Varnix::Testing::Hex;
// Holds the characters without a terminator, so Text("abc") is three bytes long and a zero byte in
// an expected value must be spelled out.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Zeros(std::size_t n) { return Bytes(n, 0); }
// The left side is taken by value and handed on, so a chain such as Zeros(8) + Hex(...) +
// Zeros(24) appends from left to right and the offsets of a record can be read off it.
Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// One member: its type name and count, the object-model value written, and the value bytes read back.
struct Row {
    // Selects the builder, the writer and the reader of the member, so all three have to know the
    // name.
    std::string typeName;
    // The same count goes into the build, the write and the read. It can change the member's
    // shape: STRING with 0 is a bounded string, STRING with 4 an array of four bytes.
    std::uint32_t length;
    // Owned without its type: make_shared<T> keeps the right deleter, but the writer gets a bare
    // pointer. T must therefore be the type that the writer of typeName works on; the compiler
    // cannot check this.
    std::shared_ptr<void> value;
    // What AttributeData::Value has to hold after the read, byte for byte.
    Bytes expected;
};

// T is given explicitly at each call because it cannot be taken from a plain literal:
// Make<std::uint16_t>("WORD", ...) stores two bytes even though 0xBEEF is an int.
template <class T>
Row Make(std::string typeName, std::uint32_t length, T value, Bytes expected) {
    return Row{std::move(typeName), length, std::make_shared<T>(std::move(value)), std::move(expected)};
}

// Lets a record be filled inside the row table. Fields that fill does not set keep what the
// default constructor gives them, and the expected bytes count on that.
template <class T, class Fill>
T Record(Fill fill) {
    T record;
    fill(record);
    return record;
}

// Builds one struct of all rows, writes every member, sends the sample through the wire encoding, reads every
// member; the bytes read, row by row.
std::vector<Bytes> RoundTrip(const std::vector<Row>& rows, unsigned version) {
    // The position of a row serves as the member's id in all steps. That holds as long as every
    // row yields a member, since the builder counts ids over added members only; a row with type
    // "?" would shift the ids of those after it.
    DynMemberList entries;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        entries.push_back({"m" + std::to_string(i), rows[i].typeName, rows[i].length});
    }
    const dds::DynamicTypePtr type = DynTypeBuilder::BuildDynType("T", entries, version);
    dds::DynamicSample sample(type);
    // A second sample receives the wire data, so the bytes read below cannot come straight from
    // the values written into the first one.
    dds::DynamicSample received(type);
    EXPECT_TRUE(sample);
    std::vector<Bytes> read;
    // EXPECT_TRUE does not stop the function, and nothing can be written without a sample. The
    // empty result then fails the size check in ExpectRoundTrips.
    if (!sample) {
        return read;
    }
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        const DynMemberRef member{i, rows[i].typeName, rows[i].length};
        // The writer is looked up by the numeric code of the type name, so names that share a code
        // also share a writer. The full member reference still goes along, as the name and count
        // are needed for the shape.
        const auto& writer = DynDataAssignorMap().at(Serializer::GetMemberTypeId(rows[i].typeName));
        EXPECT_TRUE(writer(&sample.Data(), static_cast<unsigned char*>(rows[i].value.get()), member, version))
            << rows[i].typeName;
    }
    // Runs once for the whole struct, after the last write, so members also have to keep clear of
    // each other in the encoding.
    EXPECT_TRUE(dds::testing::ThroughCdr(sample, received));
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        // A new target for each member: a read that fails leaves its target alone, and with a
        // shared one the bytes of the previous row would be compared.
        AttributeData target;
        EXPECT_TRUE(
            DynTypeParser::ParseDynData(target, &received.Data(), {i, rows[i].typeName, rows[i].length}, version))
            << rows[i].typeName;
        read.push_back(target.Value);
    }
    return read;
}

void ExpectRoundTrips(const std::vector<Row>& rows, unsigned version) {
    const std::vector<Bytes> read = RoundTrip(rows, version);
    // Has to be an ASSERT, because the loop indexes read by the rows' positions and the result is
    // empty when no sample could be made.
    ASSERT_EQ(read.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(read[i], rows[i].expected) << rows[i].typeName << ":" << rows[i].length << " (row " << i << ")";
    }
}

// Turns a plain number into an enumeration value, so the expected bytes and JSON numbers can be
// compared with the test's numbers without knowing the enumerators.
template <class E>
E Enum(std::uint32_t value) {
    return static_cast<E>(value);
}

// Type and status are plain numbers here; State(1, 2, "eth0", "up") reads back as JSON with
// "Status":2 and "Type":1.
NetworkStatusInfo State(std::uint32_t type, std::uint32_t status, std::string name, std::string info) {
    NetworkStatusInfo state;
    state.Type = Enum<eNetworkType>(type);
    state.Status = Enum<eNetworkStatus>(status);
    state.Name = std::move(name);
    state.ExtendedInfo = std::move(info);
    return state;
}

// Covers three forms of value bytes: little-endian memory images for numbers and plain records,
// raw or newline-ended text for strings and their collections, and JSON with keys in alphabetical
// order for records that hold texts or collections. The rows share one struct, so a member that
// disturbs its neighbours shows up as well.
TEST(DynRoundTrip, EveryMemberTypeCodeWritesAndReadsItsValueBytes) {
    // The count decides how a STRING reads back. With 4, "ab" fills a four-byte array and gives 61
    // 62 00 00; with 2, "abc" is cut to "ab" and the write still succeeds; with 0 or 65535 only
    // the text comes back. An empty text with count 0 gives one zero byte, not an empty value. In
    // collections each item ends with 0A, so {"x", "", "y"} gives 78 0A 0A 79 0A, and the map
    // comes out in key order.
    const std::vector<Row> rows = {
        Make<std::uint64_t>("ULINT", 0, 0x0102030405060708, Hex("08 07 06 05 04 03 02 01")),
        Make<std::uint32_t>("RTExecutionState", 0, 3, Hex("03 00 00 00")),
        Make<float>("REAL", 0, 1.0f, Hex("00 00 80 3F")),
        Make<std::int32_t>("DINT", 0, -2, Hex("FE FF FF FF")),
        Make<Bytes>("vector<uint8_t>", 0, Hex("01 02 03"), Hex("01 02 03")),
        Make<Bytes>("vector<uint8_t>", 4, Bytes{}, Bytes{}),
        Make<std::uint16_t>("WORD", 0, 0xBEEF, Hex("EF BE")),
        Make<std::uint8_t>("BOOL", 1, 1, Hex("01")),
        Make<std::uint8_t>("uint8_t", 0, 0xFE, Hex("FE")),
        Make<std::int64_t>("LTIME", 0, -1, Hex("FF FF FF FF FF FF FF FF")),
        Make<std::string>("STRING", 0, "abc", Text("abc")),
        Make<std::string>("STRING", 0, "", Hex("00")),
        Make<std::string>("STRING", 4, "ab", Hex("61 62 00 00")),  // bytes after the text are zero
        Make<std::string>("STRING", 2, "abc", Text("ab")),
        Make<std::string>("STRING", 65535, "long form", Text("long form")),
        Make<ByteBool>("bool", 0, true, Hex("01")),
        Make<std::map<std::string, std::string>>("map<string,string>", 0, {{"b", "2"}, {"a", "1"}},
                                                 Hex("61 0A 31 0A 62 0A 32 0A")),
        Make<std::int16_t>("INT", 0, -300, Hex("D4 FE")),
        Make<std::uint32_t>("DATE_AND_TIME", 0, 0xA0B0C0D0, Hex("D0 C0 B0 A0")),
        Make<TaskRunState>("TaskRunState", 0, Record<TaskRunState>([](TaskRunState& r) {
                               // The expected image places the fields at fixed offsets:
                               // OverlapCount at 8, ExeCount at 16, CurrentExeTime at 24 and
                               // MinJitter at 52, 56 bytes in all. The zeros between them stand
                               // for what is not set here, so moving a field in the record breaks
                               // this row.
                               r.OverlapCount = 1;
                               r.ExeCount = 2;
                               r.CurrentExeTime = 1.0f;
                               r.MinJitter = -2.0f;
                           }),
                           Zeros(8) + Hex("01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 80 3F") + Zeros(24) +
                               Hex("00 00 00 C0")),
        Make<std::vector<std::string>>("vector<string>", 7, {"x", "", "y"}, Hex("78 0A 0A 79 0A")),
        Make<std::uint8_t>("SINT", 0, 0xFF, Hex("FF")),
        Make<char>("CHAR", 0, 'A', Hex("41")),
        Make<double>("LREAL", 0, 1.5, Hex("00 00 00 00 00 00 F8 3F")),
        Make<RTCPUStatistics>("RTCPUStatistics", 0, Record<RTCPUStatistics>([](RTCPUStatistics& r) {
                                  // Six different loads, so two swapped fields would be noticed.
                                  // They take one byte each from offset 8 (10 is 0A, 60 is 3C),
                                  // and two zero bytes fill the image up to 16.
                                  r.PrgLoad = 10;
                                  r.CommLoad = 20;
                                  r.IoLoad = 30;
                                  r.DataMemLoad = 40;
                                  r.CodeMemLoad = 50;
                                  r.RetainMemLoad = 60;
                              }),
                              Zeros(8) + Hex("0A 14 1E 28 32 3C 00 00")),
        Make<RTCommandReply>("RTCommandReply", 5, Record<RTCommandReply>([](RTCommandReply& r) {
                                 // CommandID shows at offset 8, Result at 16 and Status at 20. The
                                 // row's count of 5 has no influence on the 24 bytes read.
                                 r.CommandID = 5;
                                 r.Result = -1;
                                 r.Status = 2;
                             }),
                             Zeros(8) + Hex("05 00 00 00 00 00 00 00 FF FF FF FF 02 00 00 00")),
        Make<std::array<std::uint8_t, 16>>("array<uint8_t,16>", 0,
                                           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                           Hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10")),
        Make<DirectCmdPollST>("DirectCmdPollST", 0, Record<DirectCmdPollST>([](DirectCmdPollST& r) {
                                  // The numbers show byte order and sign: 0x0102 becomes 02 01,
                                  // and -2 becomes FE FF FF FF.
                                  r.Command_Code = 0x0102;
                                  r.Rsv1 = 3;
                                  r.Rsv2 = -2;
                                  // The text starts at offset 16 and is zero-filled to sixteen
                                  // bytes; two eight-byte numbers, 2 and 15, follow it before the
                                  // parameters begin at offset 48.
                                  r.AxisName = "X1";
                                  // First and last of the sixteen parameters, to show that the
                                  // whole array travels: 09 lands at offset 48 and 08 at offset
                                  // 63, the last byte of the image.
                                  r.Cmd_Parameters[0] = 9;
                                  r.Cmd_Parameters[15] = 8;
                              }),
                              Zeros(8) + Hex("02 01 03 00 FE FF FF FF 58 31") + Zeros(14) +
                                  Hex("02 00 00 00 00 00 00 00 0F 00 00 00 00 00 00 00 09") + Zeros(14) + Hex("08")),
        Make<std::array<std::uint16_t, 8>>("WSTRING", 8, {0x41, 0x42}, Hex("41 00 42 00") + Zeros(12)),
        Make<std::array<std::uint16_t, 8>>("array<uint16_t,8>", 2, {0x41, 0x42, 0x43}, Hex("41 00 42 00")),
        Make<std::uint32_t>("eRedunPairingStatus", 0, 1, Hex("01 00 00 00")),
        Make<std::uint32_t>("eRedunRole", 0, 2, Hex("02 00 00 00")),
        Make<RedundancyInfo>("RedundancyInfo", 0, Record<RedundancyInfo>([](RedundancyInfo& r) {
                                 // Role and Rackid follow the eight leading bytes as four bytes
                                 // each, which makes sixteen bytes in total.
                                 r.Role = Enum<eRedunRole>(1);
                                 r.Rackid = 7;
                             }),
                             Zeros(8) + Hex("01 00 00 00 07 00 00 00")),
        Make<std::uint32_t>("eRedunSystemCmdReq", 0, 3, Hex("03 00 00 00")),
        Make<std::uint32_t>("eTraceFileEvent", 0, 4, Hex("04 00 00 00")),
        Make<std::uint32_t>("eRecordState", 0, 5, Hex("05 00 00 00")),
        Make<TraceValue>("TraceValue", 0, Record<TraceValue>([](TraceValue& r) {
                             // SampleValues stays empty and must still appear, as an empty list
                             // inside the object. An empty RTSPBlob, in contrast, reads as the
                             // single word null.
                             r.TriggerTimeStamp = 1;
                             r.ActivationTimeStamp = 2;
                             r.SampleLength = 3;
                         }),
                         Text(R"({"ActivationTimeStamp":2,"SampleLength":3,"SampleValues":[],"TriggerTimeStamp":1})")),
        Make<TraceFileChangeInfo>("TraceFileChangeInfo", 0, Record<TraceFileChangeInfo>([](TraceFileChangeInfo& r) {
                                      r.TraceFileEvent = Enum<eTraceFileEvent>(2);
                                      r.ChangedDirectoryInfo = std::string("/a\0", 3);
                                  }),
                                  Text(R"({"ChangedDirectoryInfo":"/a\u0000","TraceFileEvent":2})")),
        Make<std::uint32_t>("eSessionDisconnectReason", 0, 6, Hex("06 00 00 00")),
        Make<SessionDisconnectInfo>("SessionDisconnectInfo", 0,
                                    Record<SessionDisconnectInfo>([](SessionDisconnectInfo& r) {
                                        r.SessionIdList = "3,4";
                                        r.Reason = Enum<eSessionDisconnectReason>(1);
                                    }),
                                    Text(R"({"Reason":1,"SessionIdList":"3,4"})")),
        Make<std::uint32_t>("eRapidNetStatus", 0, 7, Hex("07 00 00 00")),
        Make<std::uint32_t>("eNetworkType", 0, 8, Hex("08 00 00 00")),
        Make<std::uint32_t>("eNetworkStatus", 0, 9, Hex("09 00 00 00")),
        Make<std::vector<NetworkStatusInfo>>("vector<NetworkStatusInfo>", 0,
                                             {State(1, 2, "eth0", "up"), State(3, 4, "", "")},
                                             Text(R"([{"ExtendedInfo":"up","Name":"eth0","Status":2,"Type":1},)"
                                                  R"({"ExtendedInfo":"","Name":"","Status":4,"Type":3}])")),
        Make<std::vector<NetworkStatusInfo>>("vector<NetworkStatusInfo>", 0, {}, Text("null")),
        Make<RTSPBlob>("RTSPBlob", 0, Record<RTSPBlob>([](RTSPBlob& r) {
                           // One element is enough to see the nesting: a list of objects, in which
                           // the bytes of Blob become a list of numbers and not a text.
                           RTIndextedBlob blob;
                           blob.Index = 7;
                           blob.Blob = {1, 2};
                           r.IndexBlobs = {blob};
                       }),
                       Text(R"({"IndexBlobs":[{"Blob":[1,2],"Index":7}]})")),
        Make<RTSPBlob>("RTSPBlob", 0, RTSPBlob{}, Text("null")),
    };
    // A set, because several rows can have the same code, as the five STRING rows do. Comparing
    // its size with the number of families makes the test fail when a family is added without a
    // row here.
    std::set<std::uint32_t> codes;
    for (const Row& row : rows) {
        codes.insert(Serializer::GetMemberTypeId(row.typeName));
    }
    EXPECT_EQ(codes.size(), DynMemberFamilies().size()) << "every code has a row";
    // Under model version 11 the records that depend on the version have all their fields; the
    // next test runs the same kinds of record under 10.
    ExpectRoundTrips(rows, 11);
}

// Under version 10 these records are built without members, so writing succeeds but the values
// have nowhere to go, and the reader fills in defaults. A list of NetworkStatusInfo keeps its
// number of elements: one written element comes back as one object with empty texts and zeros.
// RTCommandReply is the counterexample, as its Status of 1 survives at offset 20.
TEST(DynRoundTrip, RecordsNewerThanTheModelVersionReadAsDefaults) {
    // Each record gets a value other than its default; otherwise a dropped field could not be told
    // from one that was carried over.
    const auto redundancy = Record<RedundancyInfo>([](RedundancyInfo& r) { r.Rackid = 7; });
    const auto disconnect = Record<SessionDisconnectInfo>([](SessionDisconnectInfo& r) { r.SessionIdList = "1"; });
    const auto change = Record<TraceFileChangeInfo>([](TraceFileChangeInfo& r) { r.ChangedDirectoryInfo = "/x"; });
    const auto trace = Record<TraceValue>([](TraceValue& r) { r.SampleValues = {1}; });
    ExpectRoundTrips(
        {
            Make<RedundancyInfo>("RedundancyInfo", 0, redundancy, Zeros(16)),
            Make<SessionDisconnectInfo>("SessionDisconnectInfo", 0, disconnect,
                                        Text(R"({"Reason":0,"SessionIdList":""})")),
            Make<TraceFileChangeInfo>("TraceFileChangeInfo", 0, change,
                                      Text(R"({"ChangedDirectoryInfo":"","TraceFileEvent":0})")),
            Make<TraceValue>(
                "TraceValue", 0, trace,
                Text(R"({"ActivationTimeStamp":0,"SampleLength":0,"SampleValues":[],"TriggerTimeStamp":0})")),
            Make<std::vector<NetworkStatusInfo>>("vector<NetworkStatusInfo>", 0, {State(1, 2, "a", "b")},
                                                 Text(R"([{"ExtendedInfo":"","Name":"","Status":0,"Type":0}])")),
            Make<RTCommandReply>("RTCommandReply", 0, Record<RTCommandReply>([](RTCommandReply& r) { r.Status = 1; }),
                                 Zeros(20) + Hex("01 00 00 00")),
        },
        10);
}

// The JSON has to be valid UTF-8 whatever bytes a text holds. FF and FE can't occur in UTF-8 at
// all, and C3 starts a two-byte character that never ends; each becomes EF BF BD, the replacement
// character U+FFFD. Valid characters beside it stay, so "a\xFF" keeps its a.
TEST(DynRoundTrip, TextsThatAreNotUtf8GetReplacementCharacters) {
    const auto disconnect = Record<SessionDisconnectInfo>([](SessionDisconnectInfo& r) { r.SessionIdList = "a\xFF"; });
    const auto change = Record<TraceFileChangeInfo>([](TraceFileChangeInfo& r) { r.ChangedDirectoryInfo = "\xC3"; });
    ExpectRoundTrips(
        {
            Make<SessionDisconnectInfo>("SessionDisconnectInfo", 0, disconnect,
                                        Text("{\"Reason\":0,\"SessionIdList\":\"a\xEF\xBF\xBD\"}")),
            Make<TraceFileChangeInfo>("TraceFileChangeInfo", 0, change,
                                      Text("{\"ChangedDirectoryInfo\":\"\xEF\xBF\xBD\",\"TraceFileEvent\":0}")),
            Make<std::vector<NetworkStatusInfo>>(
                "vector<NetworkStatusInfo>", 0, {State(0, 0, "\xFE", "")},
                Text("[{\"ExtendedInfo\":\"\",\"Name\":\"\xEF\xBF\xBD\",\"Status\":0,\"Type\":0}]")),
        },
        11);
}

// A sample of one member of the given type, for the failure cases.
struct OneMember {
    // The type is always built for version 11, the same version that Write passes on, so writer
    // and type agree about the fields of a record.
    explicit OneMember(const DynMemberInfo& entry) : sample(DynTypeBuilder::BuildDynType("T", {entry}, 11)) {}
    // Addresses member 0, the only one. Type name and count should repeat those of the
    // constructor's entry, since the writer picks its way by them; value must point to the object
    // type that this writer expects.
    bool Write(const std::string& typeName, std::uint32_t length, void* value) {
        return DynDataAssignorMap().at(Serializer::GetMemberTypeId(typeName))(
            &sample.Data(), static_cast<unsigned char*>(value), {0, typeName, length}, 11);
    }
    // Open to the tests, so that they can read back what Write has put in.
    dds::DynamicSample sample;
};

// Sequences are refused as a whole when they exceed the bound, unlike a STRING with a count, which
// is cut to fit.
TEST(DynRoundTrip, WritesBeyondABoundAreRefused) {
    OneMember bytes({"m", "vector<uint8_t>", 4});
    Bytes five(5, 1);
    EXPECT_FALSE(bytes.Write("vector<uint8_t>", 4, &five));
    // Exactly the bound is still allowed, and the refused write before it must not keep the same
    // sample from taking it.
    Bytes four(4, 1);
    EXPECT_TRUE(bytes.Write("vector<uint8_t>", 4, &four));

    OneMember states({"m", "vector<NetworkStatusInfo>", 2});
    std::vector<NetworkStatusInfo> three(3);
    EXPECT_FALSE(states.Write("vector<NetworkStatusInfo>", 2, &three));

    // The count of 0 does not mean unbounded: vector<string> is built for 255 items whatever the
    // count, so 256 is the first size that fails.
    OneMember texts({"m", "vector<string>", 0});
    std::vector<std::string> many(256, "t");
    EXPECT_FALSE(texts.Write("vector<string>", 0, &many));
}

// The sequence inside the record must be replaced by the second write. If elements were appended
// or the old one kept, the JSON would show two objects or Index 1.
TEST(DynRoundTrip, ARecordWrittenTwiceHoldsOnlyTheSecondValue) {
    OneMember blob({"m", "RTSPBlob", 0});
    RTIndextedBlob element;
    element.Index = 1;
    RTSPBlob value;
    value.IndexBlobs = {element};
    ASSERT_TRUE(blob.Write("RTSPBlob", 0, &value));
    value.IndexBlobs[0].Index = 2;
    ASSERT_TRUE(blob.Write("RTSPBlob", 0, &value));
    AttributeData target;
    ASSERT_TRUE(DynTypeParser::ParseDynData(target, &blob.sample.Data(), {0, "RTSPBlob", 0}, 11));
    EXPECT_EQ(target.Value, Text(R"({"IndexBlobs":[{"Blob":[],"Index":2}]})"));
}

TEST(DynRoundTrip, FailedReadsLeaveTheTargetAsItWas) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, ::PF::Utils::LOG::kLevelError);
    // With a count of 4 the member is built as an array of bytes. The mismatches below rest on
    // this, the first one differing from the real member in its count alone.
    OneMember text({"m", "STRING", 4});
    AttributeData target;
    // Marks each field with a value that no read in this test could produce, so any partial change
    // to the target is visible.
    target.DataType = "keep";
    target.Name = "keep";
    target.Value = {9, 9};
    // The first four have a reader that must fail on the data it finds, or on a missing id; the
    // last two fail earlier, at the lookup of the reader.
    const DynMemberRef wrong[] = {
        {0, "STRING", 0},          // the member is a byte array, not a string
        {0, "DINT", 0},            // nor a number
        {3, "STRING", 4},          // no such member
        {0, "RTCommandReply", 0},  // nor a record
        {0, "eSignalType", 0},     // a code without a reader
        {0, "Real", 0},            // names are matched exactly
    };
    for (const DynMemberRef& member : wrong) {
        EXPECT_FALSE(DynTypeParser::ParseDynData(target, &text.sample.Data(), member, 11)) << member.typeName;
        EXPECT_EQ(target.Value, (Bytes{9, 9}));
    }
    EXPECT_EQ(target.DataType, "keep");
    EXPECT_EQ(target.Name, "keep");
    const std::string lines = log.Take();
    // Just the names without a reader are looked for in the log, and they are shown as written,
    // not as a code.
    for (const char* name : {"eSignalType", "Real"}) {
        EXPECT_NE(lines.find(std::string("|ERROR|Varnix::PF::DDSAgent::DynTypeParser::ParseDynData|DynType parse func "
                                         "not found! DataType:") +
                             name + "\n"),
                  std::string::npos)
            << lines;
    }
}

}  // namespace
}  // namespace Varnix::PF::DDSAgent

namespace Varnix::PF::DDSAgent {
namespace {

// A reader takes every sample into the same dynamic data: what a sample does not hold must not survive from the
// one before (shorter sequences, fewer map entries, shorter texts). The engine keeps the items of collections, so
// data of members with collections is cleared before each read, and only that data.
TEST(DynRoundTrip, ASampleReadIntoUsedDataLeavesNothingOfTheOneBefore) {
    // Four collections or texts of different kinds; HoldsVariableCollections has to report true
    // for this list, and the first three members are what makes it so.
    const DynMemberList members{
        {"b", "vector<uint8_t>", 0}, {"l", "vector<string>", 0}, {"m", "map<string,string>", 0}, {"s", "string", 0}};
    const dds::DynamicTypePtr type = DynTypeBuilder::BuildDynType("T", members, 11);
    ASSERT_TRUE(type);
    // The values are parameters by value, so their addresses can be handed to writers that take
    // non-const pointers. An ASSERT that fails in here leaves only the lambda, and the test itself
    // goes on.
    const auto write = [&](dds::DynamicSample& sample, Bytes bytes, std::vector<std::string> lines,
                           std::map<std::string, std::string> map, std::string text) {
        // Must keep the order of members, since the index picks both the pointer and the writer
        // that interprets it.
        void* values[] = {&bytes, &lines, &map, &text};
        for (std::uint32_t i = 0; i < members.size(); ++i) {
            ASSERT_TRUE(DynDataAssignorMap().at(Serializer::GetMemberTypeId(members[i].typeName))(
                &sample.Data(), static_cast<unsigned char*>(values[i]), {i, members[i].typeName, 0}, 11));
        }
    };
    dds::DynamicSample longer(type);
    dds::DynamicSample shorter(type);
    dds::DynamicSample fresh(type);
    dds::DynamicSample used(type);
    write(longer, {1, 2, 3, 4}, {"a", "b", "c"}, {{"k1", "v1"}, {"k2", "v2"}}, "a longer text");
    // Has fewer items or a shorter text than the first sample in every member, and no map key in
    // common, so leftovers of any kind would show.
    write(shorter, {9}, {"z"}, {{"k3", "v3"}}, "short");
    ASSERT_TRUE(HoldsVariableCollections(members));
    ASSERT_TRUE(dds::testing::ThroughCdr(longer, used));
    // Has to come between the two reads: without it, items of the first sample could stay behind
    // in the collections.
    used.Data().ClearAllValues();
    ASSERT_TRUE(dds::testing::ThroughCdr(shorter, used));
    ASSERT_TRUE(dds::testing::ThroughCdr(shorter, fresh));
    for (std::uint32_t i = 0; i < members.size(); ++i) {
        AttributeData fromUsed;
        AttributeData fromFresh;
        const DynMemberRef member{i, members[i].typeName, 0};
        ASSERT_TRUE(DynTypeParser::ParseDynData(fromUsed, &used.Data(), member, 11));
        ASSERT_TRUE(DynTypeParser::ParseDynData(fromFresh, &fresh.Data(), member, 11));
        // Compared with data that was never used before, so the check does not depend on how each
        // kind is formatted.
        EXPECT_EQ(fromUsed.Value, fromFresh.Value) << members[i].typeName;
    }
    // Records count as variable when they contain a sequence, which is why RTSPBlob and TraceValue
    // differ from TaskRunState. A lone string and a fixed array are false, and so is the unknown
    // mark "?".
    const struct {
        const char* typeName;
        bool variable;
    } kinds[] = {{"int32_t", false}, {"string", false},    {"array<uint8_t,16>", false},        {"TaskRunState", false},
                 {"RTSPBlob", true}, {"TraceValue", true}, {"vector<NetworkStatusInfo>", true}, {"?", false}};
    for (const auto& kind : kinds) {
        EXPECT_EQ(HoldsVariableCollections({{"x", kind.typeName, 0}}), kind.variable) << kind.typeName;
    }
}

}  // namespace
}  // namespace Varnix::PF::DDSAgent
