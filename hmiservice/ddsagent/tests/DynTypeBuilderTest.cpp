// Shapes of the dynamic types built from member lists, and the lines of names without a builder.

#include <gtest/gtest.h>

#include "testsupport/LogCapture.h"
#include "ddsagent/DynTypeBuilder.h"

namespace Varnix::PF::DDSAgent {
namespace {

using dds::DynamicTypePtr;
using dds::TypeKind;
using Bounds = std::vector<std::uint32_t>;

// The type of the single member that the entry gives.
DynamicTypePtr MemberType(const DynMemberInfo& entry, unsigned modelVersion = 11) {
    // Builds a struct around the one entry, because the builder's public functions take member
    // lists and not single types.
    const DynamicTypePtr type = DynTypeBuilder::BuildDynType("T", {entry}, modelVersion);
    // Null stands both for a failed build and for an entry that was skipped, such as "?"; callers
    // that go on to use the type have to check it first.
    if (!type || type->Members().size() != 1) {
        return nullptr;
    }
    return type->Members()[0].type;
}

// "?" marks an entry to leave out, not an error: the build goes on, and C gets id 1 although it
// stands third in the list. Code that addresses members by id must therefore count the added ones
// and not the entries.
TEST(DynTypeBuilder, SkipsUnknownMarksAndCountsIdsOverAddedMembers) {
    const DynamicTypePtr type =
        DynTypeBuilder::BuildDynType("T1", {{"A", "INT", 0}, {"B", "?", 0}, {"C", "REAL", 0}}, 11);
    ASSERT_TRUE(type);
    // BuildDynType puts "dyn" in front of the given name, while BuildDynTypewithName further down
    // uses its last argument unchanged.
    EXPECT_EQ(type->Name(), "dynT1");
    const auto members = type->Members();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "A");
    EXPECT_EQ(members[0].id, 0u);
    EXPECT_EQ(members[0].type->Kind(), TypeKind::Int16);
    EXPECT_EQ(members[1].name, "C");
    EXPECT_EQ(members[1].id, 1u);
    EXPECT_EQ(members[1].type->Kind(), TypeKind::Float32);

    EXPECT_EQ(DynTypeBuilder::BuildDynTypewithName("T1", {{"T1", "BOOL", 1}}, 11, "Obj")->Name(), "Obj");
    // An empty list still gives a type, one without members, so null is kept for failures.
    EXPECT_TRUE(DynTypeBuilder::BuildDynType("T2", {}, 11)->Members().empty());
}

// One expectation about a built member; the two optional parts are skipped in the loop when left
// at their neutral value.
struct Shape {
    DynMemberInfo entry;
    TypeKind kind;
    // Empty means that the bounds are not checked, not that there are none.
    Bounds bounds;
    // None means that the element type is not looked at, as with scalars and strings.
    TypeKind element = TypeKind::None;
};

// The count sets the bound for arrays and for some sequences, and zero selects a default: 8 for
// WSTRING, 20480 for vector<uint8_t>. For vector<string> it is ignored, so 7 still gives 255.
TEST(DynTypeBuilder, MemberKindsAndBoundsFollowTypeNameAndCount) {
    // STRING changes its kind with the count: 0 gives a string of up to 255, 80 an array of 80
    // bytes, and 65535 a string again, now with that bound.
    const Shape shapes[] = {
        {{"m", "BOOL", 0}, TypeKind::Byte, {}},  // BOOL is an unsigned byte, not the engine's boolean
        {{"m", "bool", 0}, TypeKind::Boolean, {}},
        {{"m", "SINT", 0}, TypeKind::Byte, {}},
        {{"m", "CHAR", 0}, TypeKind::Char8, {}},
        {{"m", "UINT", 0}, TypeKind::UInt16, {}},
        {{"m", "DINT", 0}, TypeKind::Int32, {}},
        {{"m", "UDINT", 0}, TypeKind::UInt32, {}},
        {{"m", "eRedunRole", 0}, TypeKind::UInt32, {}},
        {{"m", "RTExecutionState", 0}, TypeKind::UInt32, {}},
        {{"m", "LINT", 0}, TypeKind::Int64, {}},
        {{"m", "C_ADDR", 0}, TypeKind::UInt64, {}},
        {{"m", "LREAL", 0}, TypeKind::Float64, {}},
        {{"m", "STRING", 0}, TypeKind::String8, {255}},
        {{"m", "STRING", 80}, TypeKind::Array, {80}, TypeKind::Byte},
        {{"m", "STRING", 65535}, TypeKind::String8, {65535}},
        {{"m", "WSTRING", 8}, TypeKind::Array, {8}, TypeKind::UInt16},
        {{"m", "WSTRING", 0}, TypeKind::Array, {8}, TypeKind::UInt16},
        {{"m", "array<uint8_t,16>", 0}, TypeKind::Array, {16}, TypeKind::Byte},
        {{"m", "array<uint8_t,16>", 4}, TypeKind::Array, {4}, TypeKind::Byte},
        {{"m", "vector<uint8_t>", 0}, TypeKind::Sequence, {20480}, TypeKind::Byte},
        {{"m", "vector<uint8_t>", 100}, TypeKind::Sequence, {100}, TypeKind::Byte},
        {{"m", "vector<string>", 7}, TypeKind::Sequence, {255}, TypeKind::String8},
        {{"m", "map<string,string>", 0}, TypeKind::Map, {255}, TypeKind::String8},
        {{"m", "vector<NetworkStatusInfo>", 0}, TypeKind::Sequence, {20480}, TypeKind::Structure},
        {{"m", "vector<NetworkStatusInfo>", 16}, TypeKind::Sequence, {16}, TypeKind::Structure},
        {{"m", "RTCommandReply", 5}, TypeKind::Structure, {}},
    };
    for (const Shape& shape : shapes) {
        // Names the entry in each failure message, as all shapes share the same checks.
        SCOPED_TRACE(shape.entry.typeName + ":" + std::to_string(shape.entry.length));
        const DynamicTypePtr type = MemberType(shape.entry);
        ASSERT_TRUE(type);
        EXPECT_EQ(type->Kind(), shape.kind);
        if (!shape.bounds.empty()) {
            EXPECT_EQ(type->Bounds(), shape.bounds);
        }
        if (shape.element != TypeKind::None) {
            EXPECT_EQ(type->ElementType()->Kind(), shape.element);
        }
    }
    // The texts inside the list have a bound of their own, 100, well below the 255 of a single
    // STRING.
    EXPECT_EQ(MemberType({"m", "vector<string>", 0})->ElementType()->Bounds(), Bounds{100});
}

// Names, kinds and bounds of a struct's members, one text per member.
std::vector<std::string> Describe(const DynamicTypePtr& type) {
    // Puts id, name, kind number and bounds into one text, so "3 D.AxisName 32 255" means id 3,
    // kind 32 and bound 255. Comparing whole lists also catches extra, missing or reordered
    // members.
    std::vector<std::string> lines;
    for (const auto& member : type->Members()) {
        std::string line =
            std::to_string(member.id) + " " + member.name + " " + std::to_string(static_cast<int>(member.type->Kind()));
        // Kinds without bounds add nothing, so their text ends with the kind number.
        for (std::uint32_t bound : member.type->Bounds()) {
            line += " " + std::to_string(bound);
        }
        lines.push_back(line);
    }
    return lines;
}

// Members of a nested struct carry the name of the entry in front, as in Red.Role; in structs that
// are elements of a sequence it is the type name instead, as in NetworkStatusInfo.Type.
TEST(DynTypeBuilder, RecordsBecomeNestedStructsTrimmedToTheModelVersion) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(Describe(MemberType({"Red", "RedundancyInfo", 0}, 11)), (Lines{"0 Red.Role 7", "1 Red.Rackid 7"}));
    EXPECT_EQ(Describe(MemberType({"Red", "RedundancyInfo", 0}, 10)), Lines{});  // still a member, with nothing
    EXPECT_EQ(Describe(MemberType({"Cpu", "RTCPUStatistics", 0})),
              (Lines{"0 Cpu.PrgLoad 2", "1 Cpu.CommLoad 2", "2 Cpu.IoLoad 2", "3 Cpu.DataMemLoad 2",
                     "4 Cpu.CodeMemLoad 2", "5 Cpu.RetainMemLoad 2"}));
    EXPECT_EQ(
        Describe(MemberType({"D", "DirectCmdPollST", 0})),
        (Lines{"0 D.Command_Code 6", "1 D.Rsv1 6", "2 D.Rsv2 4", "3 D.AxisName 32 255", "4 D.Cmd_Parameters 97 16"}));
    EXPECT_EQ(Describe(MemberType({"T", "TraceValue", 0})),
              (Lines{"0 T.TriggerTimeStamp 8", "1 T.ActivationTimeStamp 8", "2 T.SampleLength 8",
                     "3 T.SampleValues 96 524288"}));
    // The path has the same kind number as the sample list above, 96, and not the 32 of the
    // bounded texts; its bound is the largest signed 32-bit number.
    EXPECT_EQ(Describe(MemberType({"F", "TraceFileChangeInfo", 0})),
              (Lines{"0 F.TraceFileEvent 7", "1 F.ChangedDirectoryInfo 96 2147483647"}));
    EXPECT_EQ(Describe(MemberType({"S", "SessionDisconnectInfo", 0})),
              (Lines{"0 S.SessionIdList 32 255", "1 S.Reason 7"}));

    // Goes down two levels: the record has one sequence, and the elements of that sequence are
    // structs with a byte sequence of their own.
    const DynamicTypePtr blob = MemberType({"B", "RTSPBlob", 0});
    EXPECT_EQ(Describe(blob), Lines{"0 B.IndexBlobs 96 20480"});
    EXPECT_EQ(Describe(blob->Members()[0].type->ElementType()),
              (Lines{"0 RTIndextedBlob.Index 4", "1 RTIndextedBlob.Blob 96 20480"}));
    EXPECT_EQ(Describe(MemberType({"N", "vector<NetworkStatusInfo>", 0})->ElementType()),
              (Lines{"0 NetworkStatusInfo.Type 7", "1 NetworkStatusInfo.Status 7", "2 NetworkStatusInfo.Name 32 255",
                     "3 NetworkStatusInfo.ExtendedInfo 32 255"}));
    // The sequence itself stays under version 10, and just its element struct is empty; this is
    // why such a list keeps its length when it is sent.
    EXPECT_EQ(Describe(MemberType({"N", "vector<NetworkStatusInfo>", 0}, 10)->ElementType()), Lines{});
}

// One bad entry makes the whole build return null, including the members before it.
TEST(DynTypeBuilder, NamesWithoutBuilderEndTheBuildWithOneLine) {
    Varnix::Testing::LogCapture log;
    // The trace level is needed because the line for each entry that is reached, such as A:INT:0,
    // is logged at that level.
    log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
    // The error line shows the numeric code and not the name. Names that differ from a known one
    // just in case, like "Bool" and "real", give 4294967295, the largest 32-bit value, just as
    // "FOO" does; eSignalType has a code, 1, but no builder for it.
    const std::pair<const char*, const char*> cases[] = {
        {"FOO", "4294967295"}, {"Bool", "4294967295"}, {"real", "4294967295"}, {"eSignalType", "1"}};
    for (const auto& [typeName, shown] : cases) {
        // A good entry on each side of the bad one shows where the build stops: A must be in the
        // log and Y must not.
        EXPECT_FALSE(DynTypeBuilder::BuildDynType("T", {{"A", "INT", 0}, {"X", typeName, 0}, {"Y", "INT", 0}}, 11));
        const std::string lines = log.Take();
        EXPECT_NE(lines.find("|TRACE|Varnix::PF::DDSAgent::DynTypeBuilder::BuildDynTypewithName|A:INT:0\n"),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find(std::string("|ERROR|Varnix::PF::DDSAgent::DynTypeBuilder::BuildDynTypewithName|DynType "
                                         "build func not found! DataType:") +
                             shown + "\n"),
                  std::string::npos)
            << lines;
        EXPECT_EQ(lines.find("Y:INT"), std::string::npos) << "entries after the failure are not looked at";
    }
}

}  // namespace
}  // namespace Varnix::PF::DDSAgent
