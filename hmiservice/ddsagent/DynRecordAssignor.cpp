/*
 * Copies C++ record objects into DDS dynamic data, member by member. RecordAssignor picks a writer
 * for a family; the writer borrows and clears the target member, and WriteRecord walks the schema
 * members of the record's class. WriteField sends each one to the writer table by type code, or
 * back through WriteRecordSequence when it is a vector of blobs, so nested records are written by
 * recursion. A false from a step makes the whole write fail, and what was written before it stays
 * in the target.
 */
#include <type_traits>
#include <vector>

#include "DynLog.h"
#include "DynRecordWalk.h"
#include "ddsagent/DynTypeAssignor.h"
#include "objectmodel/DataClasses.h"

namespace Varnix::PF::DDSAgent {

namespace {

using dds::DynamicData;

// Holds bare pointers that the writers keep for as long as they exist, so the texts must be string
// literals or live equally long.
struct RecordAssign {
    const char* function;
    const char* failText;
    const char* notFoundText;  // followed by the member's type name
};

// Joins two adjacent literals at compile time, so `name` has to be a string literal itself.
#define ZV_ASSIGNOR(name) "Varnix::PF::DDSAgent::DynTypeAssignor::" name

constexpr std::uint32_t kByteSequenceCode = 10;
// This code has no entry in DynMemberFamilies; WriteField catches it before it looks into the
// writer table.
constexpr std::uint32_t kIndextedBlobVectorCode = 45;

const RecordAssign kIndextedBlob{ZV_ASSIGNOR("SetRTIndextedBlobDynData"), "SetRTIndextedBlobDynData fail!",
                                 "SetRTIndextedBlobDynData func not found! DataType:"};
const RecordAssign kNetworkStatusInfo{ZV_ASSIGNOR("SetNetworkStatusInfoDynData"), "SetNetworkStatusInfoDynData fail!",
                                      "SetNetworkStatusInfoDynData func not found! DataType:"};

// Declared ahead because records and sequences of records call each other.
template <class Record>
bool WriteRecord(DynamicData& target, Record& record, const RecordAssign& assign, unsigned version);

// A sequence of records: at most 524288 elements, each appended and written with the element writer.
template <class Record>
bool WriteRecordSequence(DynamicData& sequence, std::vector<Record>& records, const RecordAssign& assign,
                         unsigned version) {
    // Tested before the first append, so a vector that is too long adds no elements at all.
    if (records.size() > kMaxRecordElements) {
        return false;
    }
    for (Record& record : records) {
        dds::MemberId index = 0;
        // Appends an empty element and receives its id in `index`; zero is the success code.
        if (sequence.AddSequenceData(index) != 0) {
            return false;
        }
        // The loan lasts for one pass of the loop, so it ends before the next element is appended.
        dds::DynamicDataLoan element = sequence.LoanValue(index);
        if (!element || !WriteRecord(*element, record, assign, version)) {
            return false;
        }
    }
    return true;
}

// One schema member of a record, from its field, through the writer of its member type code.
template <class Record>
bool WriteField(DynamicData& target, void* field, const Serializer::StructMemberData& member, std::uint32_t id,
                const RecordAssign& assign, unsigned version) {
    if (member.m_typeId == kIndextedBlobVectorCode) {
        dds::DynamicDataLoan sequence = target.LoanValue(id);
        if (!sequence) {
            return false;
        }
        sequence->ClearAllValues();  // elements of an earlier value would stay in front of the new ones
        return WriteRecordSequence(*sequence, *static_cast<std::vector<RTIndextedBlob>*>(field), kIndextedBlob,
                                   version);
    }
    // The other types go through the shared table, where a record type finds the writer that
    // RecordAssignor supplies for it.
    const auto& writers = DynDataAssignorMap();
    if constexpr (std::is_same_v<Record, TraceFileChangeInfo>) {
        if (member.m_typeName == "string") {  // the record's texts travel as bytes
            const std::string& text = *static_cast<std::string*>(field);
            // The writer for byte sequences expects a vector, not a string. The text "ab" becomes
            // the two bytes 0x61 and 0x62, with no terminating zero; the vector lives until the
            // writer has returned.
            std::vector<std::uint8_t> bytes(text.begin(), text.end());
            return writers.at(kByteSequenceCode)(&target, reinterpret_cast<unsigned char*>(&bytes),
                                                 DynMemberRef{id, "vector<uint8_t>", 0}, version);
        }
    }
    const auto found = writers.find(member.m_typeId);
    // A type code without a writer fails the record instead of being skipped, and the log names
    // the type.
    if (found == writers.end()) {
        LogDynError(assign.function, assign.notFoundText, member.m_typeName);
        return false;
    }
    return found->second(&target, static_cast<unsigned char*>(field), DynMemberRef{id, member.m_typeName, 0}, version);
}

// Field addresses come from the record itself by name id, so the walk needs no knowledge of its
// layout.
template <class Record>
bool WriteRecord(DynamicData& target, Record& record, const RecordAssign& assign, unsigned version) {
    const WalkResult result =
        WalkRecordMembers(Record::kClassId, version, [&](const Serializer::StructMemberData& member, std::uint32_t id) {
            void* field = nullptr;
            Record::GetMemberAddress(&record, member.m_nameId, field);
            // A member for which the record gives no address counts as written, and the walk goes
            // on.
            return field == nullptr || WriteField<Record>(target, field, member, id, assign, version);
        });
    // Only a class that is not registered is logged here; a field that fails just makes the result
    // false.
    if (result == WalkResult::NotRegistered) {
        LogDynError(assign.function, assign.failText, "");
    }
    return result == WalkResult::Done;
}

// The writer of a record member: borrows the member, clears it and writes the record.
template <class Record>
DynDataAssignorFunc RecordWriter(RecordAssign assign) {
    // Captures `assign` by value, because the writer outlives the temporary it is built from in
    // RecordAssignor.
    return [assign](DynamicData* target, unsigned char* value, const DynMemberRef& member, const unsigned& version) {
        dds::DynamicDataLoan loan = target->LoanValue(member.memberId);
        if (!loan) {
            return false;
        }
        // Members that WriteRecord passes over would otherwise keep the values of an earlier
        // write.
        loan->ClearAllValues();
        // The cast is unchecked: `value` must point to the very record type this writer was made
        // for.
        return WriteRecord(*loan, *reinterpret_cast<Record*>(value), assign, version);
    };
}

bool SetNetworkStatusInfoVector(DynamicData* target, unsigned char* value, const DynMemberRef& member,
                                const unsigned& version) {
    dds::DynamicDataLoan loan = target->LoanValue(member.memberId);
    if (!loan) {
        return false;
    }
    // Elements are appended, so without clearing, writing two entries over three old ones would
    // leave five.
    loan->ClearAllValues();
    return WriteRecordSequence(*loan, *reinterpret_cast<std::vector<NetworkStatusInfo>*>(value), kNetworkStatusInfo,
                               version);
}

}  // namespace

// Each family must be paired with its own record type, as the writers cast without a check.
DynDataAssignorFunc RecordAssignor(DynFamily family) {
    using F = DynFamily;
    switch (family) {
        case F::CPUStatistics:
            return RecordWriter<RTCPUStatistics>({ZV_ASSIGNOR("SetCPUStatisticsDynData"), "SetCPUStatDynData fail!",
                                                  "SetCPUStatDynData func not found! DataType:"});
        case F::CommandReply:
            return RecordWriter<RTCommandReply>({ZV_ASSIGNOR("SetCommandReplyDynData"), "SetCommandReplyData fail!",
                                                 "SetCommandReplyData func not found! DataType:"});
        case F::DirectCmdPollST:
            return RecordWriter<DirectCmdPollST>({ZV_ASSIGNOR("SetDirectCmdPollSTDynData"),
                                                  "SetDirectCmdPollSTData fail!",
                                                  "SetDirectCmdPollSTData func not found! DataType:"});
        case F::RedundancyInfo:
            return RecordWriter<RedundancyInfo>({ZV_ASSIGNOR("SetRedundancyInfoDynData"),
                                                 "SetRedundancyInfoDynData fail!",
                                                 "SetRedundancyInfoDynData func not found! DataType:"});
        case F::TaskRunState:
            return RecordWriter<TaskRunState>({ZV_ASSIGNOR("SetTaskRunStateDynData"), "SetTaskRunStateDynData fail!",
                                               "SetTaskRunStateDynData func not found! DataType:"});
        case F::SessionDisconnectInfo:
            return RecordWriter<SessionDisconnectInfo>({ZV_ASSIGNOR("SetSessionDisconnectInfoDynData"),
                                                        "SetSessionDisconnectInfoDynData fail!",
                                                        "SetSessionDisconnectInfoDynData func not found! DataType:"});
        case F::RTSPBlob:
            return RecordWriter<RTSPBlob>({ZV_ASSIGNOR("SetRTSPBlobDynData"), "SetRTSPBlobDynData fail!",
                                           "SetRTSPBlobDynData func not found! DataType:"});
        case F::TraceFileChangeInfo:
            return RecordWriter<TraceFileChangeInfo>({ZV_ASSIGNOR("SetTraceFileChangeInfoDynData"),
                                                      "SetTraceFileChangeInfoDynData fail!",
                                                      "SetTraceFileChangeInfoDynData func not found! DataType:"});
        case F::TraceValue:
            return RecordWriter<TraceValue>({ZV_ASSIGNOR("SetTraceValueDynData"), "SetTraceValueDynData fail!",
                                             "SetTraceValueDynData func not found! DataType:"});
        // The one family here whose value is a vector of records, so it has its own writer.
        case F::NetworkStatusInfos:
            return SetNetworkStatusInfoVector;
        default:
            // A family that is no record, such as UInt32, gives an empty writer; callers must test
            // for it before calling.
            return nullptr;
    }
}

}  // namespace Varnix::PF::DDSAgent
