/*
 * Builds the nested struct types that carry composite records inside a topic type.
 * RecordTypeBuilder returns a function for a family; when called, it walks the registered members
 * of the record's class, has AddRecordMember add each to a fresh nested builder through the shared
 * builder map, and attaches the finished struct to the target. Lists of records become sequences
 * of such structs. The nested ids come from the same walk that the record readers use, which is
 * how both sides agree on a member's place.
 */
#include <memory>

#include "DynLog.h"
#include "DynRecordWalk.h"
#include "ddsagent/DynTypeBuilder.h"
#include "objectmodel/DataClasses.h"

namespace Varnix::PF::DDSAgent {

namespace {

using dds::DynamicType;
using dds::DynamicTypePtr;

// One nested record type: its class and the lines its builder writes.
struct RecordType {
    // The key for the walk over registered members, and also what AddRecordMember compares to find
    // the classes with special members.
    std::uint32_t classId;
    const char* function;
    const char* failText;      // the class is not registered
    const char* notFoundText;  // a member type code without a builder, followed by the code
};

#define ZV_BUILDER(name) "Varnix::PF::DDSAgent::DynTypeBuilder::" name

// The map is a constant static, so the returned pointer stays valid for the rest of the program
// and the builder functions can keep it. Null means that the family is not a single nested record.
const RecordType* RecordTypeOf(DynFamily family) {
    using F = DynFamily;
    static const std::map<DynFamily, RecordType> records{
        {F::CPUStatistics,
         {RTCPUStatistics::kClassId, ZV_BUILDER("BuildCPUStatisticsDynType"), "BuildCPUStatisticsDynType fail!",
          "BuildCPUStatTypeDynType func not found! DataType:"}},
        {F::CommandReply,
         {RTCommandReply::kClassId, ZV_BUILDER("BuildCommandReplyDynType"), "BuildCommandReplyDynType fail!",
          "BuildCommandReplyDynType func not found! DataType:"}},
        {F::DirectCmdPollST,
         {DirectCmdPollST::kClassId, ZV_BUILDER("BuildDirectCmdPollSTDynType"), "BuildDirectCmdPollSTDynType fail!",
          "BuildDirectCmdPollSTDynType func not found! DataType:"}},
        {F::RTSPBlob,
         {RTSPBlob::kClassId, ZV_BUILDER("BuildRTSPBlobDynType"), "BuildRTSPBlobDynType fail!",
          "BuildRTSPBlobDynType func not found! DataType:"}},
        {F::RedundancyInfo,
         {RedundancyInfo::kClassId, ZV_BUILDER("BuildRedundancyInfoDynType"), "BuildRedundancyInfoDynType fail!",
          "BuildRedundancyInfoDynType func not found! DataType:"}},
        {F::SessionDisconnectInfo,
         {SessionDisconnectInfo::kClassId, ZV_BUILDER("BuildSessionDisconnectInfoDynType"),
          "BuildSessionDisconnectInfoDynType fail!", "BuildSessionDisconnectInfoDynType func not found! DataType:"}},
        {F::TaskRunState,
         {TaskRunState::kClassId, ZV_BUILDER("BuildTaskRunStateDynType"), "BuildTaskRunStateDynType fail!",
          "BuildTaskRunStateDynType func not found! DataType:"}},
        {F::TraceFileChangeInfo,
         {TraceFileChangeInfo::kClassId, ZV_BUILDER("BuildTraceFileChangeInfoDynType"),
          "BuildTraceFileChangeInfoDynType fail!", "BuildTraceFileChangeInfoDynType func not found! DataType:"}},
        {F::TraceValue,
         {TraceValue::kClassId, ZV_BUILDER("BuildTraceValueDynType"), "BuildTraceValueDynType fail!",
          "BuildTraceValueDynType func not found! DataType:"}},
    };
    const auto found = records.find(family);
    return found == records.end() ? nullptr : &found->second;
}

const RecordType kNetworkStatusInfo{NetworkStatusInfo::kClassId, ZV_BUILDER("CreateNetworkStatusInfoDynType"),
                                    "BuildSampleDynType fail!", "BuildSampleDynType func not found! DataType:"};
const RecordType kIndextedBlob{RTIndextedBlob::kClassId, ZV_BUILDER("CreateRTIndextedBlobDynTypeBuilder"),
                               "BuildRTIndextedBlobDynType fail!",
                               "BuildRTIndextedBlobDynType func not found! DataType:"};
#undef ZV_BUILDER

// The code looked up in place of a text's own code when the text travels as bytes.
constexpr std::uint32_t kByteSequenceCode = 10;
// Both bounds must be non-zero, because a length of 0 would select the default sequence bound
// instead. They are 524288 and 2147483647 items.
constexpr std::uint32_t kTraceSampleBound = 0x80000;
constexpr std::uint32_t kDirectoryBound = 0x7FFFFFFF;

// Declared ahead because ElementStruct needs it, while AddRecordMember, which it calls for each
// member, needs ElementStruct.
bool AddRecordMembers(dds::DynamicTypeBuilder& nested, const RecordType& record, const std::string& enclosingName,
                      unsigned modelVersion);

// Gives the unfinished builder of an element type, or null when a member could not be added. The
// name passed in is a fixed type name, so element members are called after the type and not after
// the member that holds the list.
std::unique_ptr<dds::DynamicTypeBuilder> ElementStruct(const RecordType& record, const std::string& enclosingName,
                                                       unsigned modelVersion) {
    auto builder = std::make_unique<dds::DynamicTypeBuilder>();
    return AddRecordMembers(*builder, record, enclosingName, modelVersion) ? std::move(builder) : nullptr;
}

// A sequence of element structs with the bound, or 20480 when it is 0.
bool AddSequenceMember(dds::DynamicTypeBuilder& target, dds::DynamicTypeBuilder& element, const std::string& name,
                       unsigned memberId, std::uint32_t bound) {
    // The element type must be complete before a sequence can refer to it; if its build fails,
    // type stays null and nothing is added to the target.
    const DynamicTypePtr elementType = element.Build();
    const DynamicTypePtr type =
        elementType ? DynamicType::Sequence(elementType, bound == 0 ? kDefaultSequenceBound : bound) : nullptr;
    return type != nullptr && target.AddMember(memberId, name, type) == 0;
}

bool AddRecordMember(dds::DynamicTypeBuilder& nested, const RecordType& record, const std::string& enclosingName,
                     unsigned modelVersion, const Serializer::StructMemberData& member, unsigned nestedId) {
    // Nested names carry the path: member "B" of an entry "A" becomes "A.B", and a record inside
    // it extends this to "A.B.C". The schema's m_reserved2 serves as the length, where 0 leaves
    // the choice to the type's default.
    DynMemberInfo entry{enclosingName + "." + member.m_name, member.m_typeName, member.m_reserved2};
    std::uint32_t code = member.m_typeId;
    // Handled before the map lookup because the elements are structs that must be built first.
    if (record.classId == RTSPBlob::kClassId && member.m_name == "IndexBlobs") {
        const auto element = ElementStruct(kIndextedBlob, "RTIndextedBlob", modelVersion);
        return element != nullptr && AddSequenceMember(nested, *element, entry.memberName, nestedId, entry.length);
    }
    if (record.classId == TraceValue::kClassId && member.m_name == "SampleValues") {
        entry.length = kTraceSampleBound;
    }
    // Only the code and the length change, so the map yields a sequence of bytes with the large
    // bound. ReadField applies the matching rule through textAsBytes.
    if (record.classId == TraceFileChangeInfo::kClassId && member.m_typeName == "string") {  // its texts are bytes
        code = kByteSequenceCode;
        entry.length = kDirectoryBound;
    }
    // The map is fetched here, while a type is being built, and not in RecordTypeBuilder. That
    // function runs while the map is being filled, and entering a static's initialisation again
    // from within is undefined behaviour.
    const auto& builders = DynTypeBuilderMap();
    const auto found = builders.find(code);
    if (found == builders.end()) {
        LogDynError(record.function, record.notFoundText, code);
        return false;
    }
    // The builder found may itself be one for a record, in which case the nesting goes one level
    // deeper with the same model version.
    return found->second(&nested, entry, modelVersion, nestedId);
}

// Members newer than the model version are left out without an error, so a class with only such
// members still succeeds and gives a struct without members.
bool AddRecordMembers(dds::DynamicTypeBuilder& nested, const RecordType& record, const std::string& enclosingName,
                      unsigned modelVersion) {
    const WalkResult result = WalkRecordMembers(
        record.classId, modelVersion, [&](const Serializer::StructMemberData& member, std::uint32_t nestedId) {
            return AddRecordMember(nested, record, enclosingName, modelVersion, member, nestedId);
        });
    if (result == WalkResult::NotRegistered) {
        LogDynError(record.function, record.failText, "");
    }
    return result == WalkResult::Done;
}

}  // namespace

DynTypeBuilderFunc RecordTypeBuilder(DynFamily family) {
    // Tested first because RecordTypeOf has no entry for this family, and the lookup would report
    // it as not a record.
    if (family == DynFamily::NetworkStatusInfos) {
        return [](dds::DynamicTypeBuilder* target, const DynMemberInfo& entry, const unsigned& modelVersion,
                  const unsigned& memberId) {
            const auto element = ElementStruct(kNetworkStatusInfo, "NetworkStatusInfo", modelVersion);
            return element != nullptr && AddSequenceMember(*target, *element, entry.memberName, memberId, entry.length);
        };
    }
    const RecordType* record = RecordTypeOf(family);
    if (record == nullptr) {
        return nullptr;
    }
    return [record](dds::DynamicTypeBuilder* target, const DynMemberInfo& entry, const unsigned& modelVersion,
                    const unsigned& memberId) {
        // The struct is completed on its own before the target is touched, so a member that fails
        // leaves the enclosing type without a half-built entry.
        dds::DynamicTypeBuilder nested;
        if (!AddRecordMembers(nested, *record, entry.memberName, modelVersion)) {
            return false;
        }
        const DynamicTypePtr type = nested.Build();
        return type != nullptr && target->AddMember(memberId, entry.memberName, type) == 0;
    };
}

}  // namespace Varnix::PF::DDSAgent
