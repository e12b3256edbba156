/*
 * Sorts numeric member type codes into families that are handled alike, and uses that table to
 * tell whether a member list contains collections of variable size.
 */
#include "ddsagent/DynMember.h"

#include "objectmodel/MemberTypeTable.h"

namespace Varnix::PF::DDSAgent {

// Several codes may share a family: 4 and 37 both give UInt32. A code that is absent has no
// family, so callers must test the result of find.
const std::map<std::uint32_t, DynFamily>& DynMemberFamilies() {
    using F = DynFamily;
    // Built once on the first call, which C++ makes thread-safe, and never changed, so the
    // returned reference can be kept.
    static const std::map<std::uint32_t, DynFamily> families{
        {0, F::UInt64},
        {2, F::RTSPBlob},
        {4, F::UInt32},  // RTExecutionState
        {5, F::Float32},
        {8, F::Int32},
        {10, F::ByteSequence},
        {18, F::UInt16},
        {21, F::UInt8},
        {23, F::Int64},
        {25, F::String},
        {26, F::Bool},
        {29, F::StringMap},
        {31, F::Int16},
        {37, F::UInt32},
        {40, F::TaskRunState},
        {48, F::StringSequence},
        {63, F::Int8},
        {64, F::Char8},
        {65, F::Float64},
        {69, F::CPUStatistics},
        {72, F::CommandReply},
        {74, F::ByteArray},
        {77, F::DirectCmdPollST},
        {80, F::WordArray},
        {2003, F::UInt32},  // the enumerations of the schema are carried as 32-bit numbers
        {2004, F::UInt32},
        {2005, F::RedundancyInfo},
        {2006, F::UInt32},
        {2013, F::UInt32},
        {2016, F::UInt32},
        {2019, F::TraceValue},
        {2027, F::TraceFileChangeInfo},
        {2036, F::UInt32},
        {2037, F::SessionDisconnectInfo},
        {2039, F::UInt32},
        {2046, F::UInt32},
        {2047, F::UInt32},
        {2048, F::NetworkStatusInfos},
    };
    return families;
}

}  // namespace Varnix::PF::DDSAgent

namespace Varnix::PF::DDSAgent {

// Stops at the first member of a listed family. Int32 with StringMap gives true; Int32 with String
// gives false, as String and ByteArray are not listed. An empty list gives false.
bool HoldsVariableCollections(const DynMemberList& members) {
    for (const DynMemberInfo& member : members) {
        const auto family = DynMemberFamilies().find(Serializer::GetMemberTypeId(member.typeName));
        // A type name without a family is passed over and does not affect the answer.
        if (family == DynMemberFamilies().end()) {
            continue;
        }
        switch (family->second) {
            case DynFamily::ByteSequence:
            case DynFamily::StringSequence:
            case DynFamily::StringMap:
            case DynFamily::RTSPBlob:
            case DynFamily::TraceValue:
            case DynFamily::NetworkStatusInfos:
                return true;
            default:
                break;
        }
    }
    return false;
}

}  // namespace Varnix::PF::DDSAgent
