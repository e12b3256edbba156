#pragma once
// What the dynamic-type builders, readers and writers share: the description of one member of a value topic,
// the reference to one member of a sample, and the family of conversion that each member type code takes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Varnix::PF::DDSAgent {

// One subscribed variable: the struct member's name, its type name (a schema member type name or an IEC 61131-3
// alias) and the count the subscription gave with the type name, 0 when none.
struct DynMemberInfo {
    std::string memberName;
    std::string typeName;
    std::uint32_t length = 0;
};
using DynMemberList = std::vector<DynMemberInfo>;

// One member of a sample: its id in the sample's struct, its type name and the entry's count.
struct DynMemberRef {
    std::uint32_t memberId = 0;
    std::string typeName;
    std::uint32_t length = 0;
};

// How a member type is carried: a primitive, a text, a collection, or one of the composite records.
enum class DynFamily {
    UInt8,
    Int8,
    Char8,
    Bool,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float32,
    Float64,
    String,
    ByteSequence,
    StringSequence,
    StringMap,
    ByteArray,
    WordArray,
    CPUStatistics,
    CommandReply,
    DirectCmdPollST,
    RedundancyInfo,
    TaskRunState,
    SessionDisconnectInfo,
    RTSPBlob,
    TraceFileChangeInfo,
    TraceValue,
    NetworkStatusInfos,
};

// The 38 member type codes that a value topic can carry, and the family of each. The builder, reader and
// writer maps are keyed by exactly these codes.
const std::map<std::uint32_t, DynFamily>& DynMemberFamilies();

// Whether a member of the list holds a collection whose length varies from sample to sample (byte and text
// sequences, maps, and the records that carry one). The engine reads such a member into used dynamic data without
// dropping the items of the sample before, so that data has to be cleared before each read.
bool HoldsVariableCollections(const DynMemberList& members);

// Fixed counts of the engine's types.
inline constexpr std::uint32_t kDefaultStringBound = 255;
inline constexpr std::uint32_t kLongStringLength = 65535;  // a text of this length is a string, not bytes
inline constexpr std::uint32_t kDefaultSequenceBound = 20480;
inline constexpr std::uint32_t kElementStringBound = 100;
inline constexpr std::uint32_t kCollectionBound = 255;
inline constexpr std::uint32_t kByteArrayItems = 16;
inline constexpr std::uint32_t kWordArrayItems = 8;
inline constexpr std::uint32_t kMaxRecordElements = 524288;

}  // namespace Varnix::PF::DDSAgent
