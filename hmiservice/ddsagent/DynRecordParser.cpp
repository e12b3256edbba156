/*
 * Reads composite record members out of a dynamic sample and turns them into the byte value of an
 * attribute. RecordParser picks a reader for a family; that reader borrows the member from the
 * sample, fills a C++ record through ReadRecord and ReadField, and stores it as a record image or
 * as compact JSON text. Members are found by position: the shared walk over the registered schema
 * gives each its nested id, so schema and model version must agree with those the type was built
 * from. A failed read gives false and leaves the attribute's old value in place.
 */
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "DynLog.h"
#include "DynRecordWalk.h"
#include "DynTypeParser.h"
#include "RecordImage.h"
#include "serializer/JsonForms.h"

namespace Varnix::PF::DDSAgent {

namespace {

using dds::DynamicData;
using dds::kAllItems;
using Bytes = std::vector<std::uint8_t>;

// The lines of one record reader; notFoundText null: the reader does not check the member type codes.
struct RecordParse {
    // The reader functions copy these as bare pointers, so they must point to text that lives as
    // long as the program, as string literals do.
    const char* function;
    const char* failText;
    const char* notFoundText;
};

// Joins adjacent string literals at compile time, so the argument must itself be a literal:
// ZV_PARSER("X") is the single text "Varnix::PF::DDSAgent::DynTypeParser::X".
#define ZV_PARSER(name) "Varnix::PF::DDSAgent::DynTypeParser::" name

constexpr std::uint32_t kIndextedBlobVectorCode = 45;

// Reads into a typed local and copies it over only when the getter answers 0, so a failed read
// leaves the field as it was. T must have the field's exact size, because the untyped pointer
// gives the compiler nothing to check.
template <class T, int (DynamicData::*Getter)(T&, dds::MemberId) const>
bool ReadScalarField(void* field, DynamicData& source, std::uint32_t id) {
    T value{};
    if ((source.*Getter)(value, id) != 0) {
        return false;
    }
    std::memcpy(field, &value, sizeof(T));
    return true;
}

bool ReadBytesField(Bytes& field, DynamicData& source, std::uint32_t id) {
    dds::DynamicDataLoan loan = source.LoanValue(id);
    // The loan is tested first, because a refused one must not be dereferenced.
    return loan && loan->GetUint8SequenceValue(field, kAllItems) == 0;
}

bool ReadArrayField(std::array<std::uint8_t, kByteArrayItems>& field, DynamicData& source, std::uint32_t id) {
    dds::DynamicDataLoan loan = source.LoanValue(id);
    if (!loan) {
        return false;
    }
    // Within the borrowed array the member id is the item index, so the ids run from 0 to
    // kByteArrayItems - 1.
    for (std::uint32_t i = 0; i < kByteArrayItems; ++i) {
        loan->GetUint8Value(field[i], i);
    }
    return true;
}

// Declared ahead because the calls form a cycle: ReadField reads a blob vector through
// ReadRecordSequence and ReadRecord, which comes back to ReadField for the members of each
// element.
bool GetRTIndextedBlobVector(std::vector<RTIndextedBlob>& blobs, DynamicData& source, std::uint32_t id,
                             unsigned version);

// Reads one schema member of a record into its field. A text member of a record whose texts travel as bytes
// (textAsBytes) is read as bytes.
bool ReadField(void* field, const Serializer::StructMemberData& member, DynamicData& source, std::uint32_t id,
               unsigned version, bool textAsBytes) {
    // Tested before the family lookup because the elements are records of their own: their walk
    // needs the model version, which the plain readers below do not take.
    if (member.m_typeId == kIndextedBlobVectorCode) {
        return GetRTIndextedBlobVector(*static_cast<std::vector<RTIndextedBlob>*>(field), source, id, version);
    }
    const auto found = DynMemberFamilies().find(member.m_typeId);
    if (found == DynMemberFamilies().end()) {
        return false;
    }
    using F = DynFamily;
    // The field pointer carries no type, so the cast or getter in a case must match the type the
    // record declares for that family. A family without a case ends in false, which stops the
    // whole record.
    switch (found->second) {
        case F::UInt8:
            return ReadScalarField<std::uint8_t, &DynamicData::GetUint8Value>(field, source, id);
        case F::UInt16:
            return ReadScalarField<std::uint16_t, &DynamicData::GetUint16Value>(field, source, id);
        case F::Int32:
            return ReadScalarField<std::int32_t, &DynamicData::GetInt32Value>(field, source, id);
        case F::UInt32:
            return ReadScalarField<std::uint32_t, &DynamicData::GetUint32Value>(field, source, id);
        case F::UInt64:
            return ReadScalarField<std::uint64_t, &DynamicData::GetUint64Value>(field, source, id);
        case F::Float32:
            return ReadScalarField<float, &DynamicData::GetFloat32Value>(field, source, id);
        case F::ByteSequence:
            return ReadBytesField(*static_cast<Bytes*>(field), source, id);
        case F::ByteArray:
            return ReadArrayField(*static_cast<std::array<std::uint8_t, kByteArrayItems>*>(field), source, id);
        case F::String: {
            std::string& text = *static_cast<std::string*>(field);
            if (!textAsBytes) {
                return source.GetStringValue(text, id) == 0;
            }
            Bytes bytes;
            if (!ReadBytesField(bytes, source, id)) {
                return false;
            }
            // The length comes from the sequence and not from a terminator, so zero bytes inside
            // the text are kept.
            text.assign(bytes.begin(), bytes.end());
            return true;
        }
        default:
            return false;
    }
}

// Fills the record from the struct `source`, member by member in schema order; false with the reader's line
// when the class is not registered or (readers that check) a member type code has no reader.
template <class Record>
bool ReadRecord(Record& record, DynamicData& source, const RecordParse& parse, unsigned version) {
    // The type builder declares the texts of this one class as byte sequences, so they have to be
    // read as such here; the two places must change together.
    constexpr bool textAsBytes = std::is_same_v<Record, TraceFileChangeInfo>;
    const WalkResult result =
        WalkRecordMembers(Record::kClassId, version, [&](const Serializer::StructMemberData& member, std::uint32_t id) {
            // Passing this check does not yet promise a read: ReadField still answers false,
            // without a line, for a family its switch does not list.
            if (parse.notFoundText != nullptr && DynDataParserMap().count(member.m_typeId) == 0) {
                LogDynError(parse.function, parse.notFoundText, member.m_typeName);
                return false;
            }
            void* field = nullptr;
            Record::GetMemberAddress(&record, member.m_nameId, field);
            // A member for which no address was given is passed over, but the walk still counts
            // its id. With members 0, 1 and 2 and no address for 1, the last is still read from id
            // 2.
            return field == nullptr || ReadField(field, member, source, id, version, textAsBytes);
        });
    // Only a missing class is logged here; a stopped walk has either written its line above or
    // failed in a read, and just gives false.
    if (result == WalkResult::NotRegistered) {
        LogDynError(parse.function, parse.failText, "");
    }
    return result == WalkResult::Done;
}

// Reads every element of the borrowed sequence `id` of `source` as a record.
template <class Record>
bool ReadRecordSequence(std::vector<Record>& records, DynamicData& source, std::uint32_t id, const RecordParse& parse,
                        unsigned version) {
    dds::DynamicDataLoan sequence = source.LoanValue(id);
    if (!sequence) {
        return false;
    }
    const std::uint32_t count = sequence->GetItemCount();
    // An empty sequence succeeds and adds nothing. When an element fails, the records read before
    // it stay in the vector, so callers must drop the vector on false, as those here do.
    for (std::uint32_t i = 0; i < count; ++i) {
        // This loan ends with each pass of the loop, before the next element is borrowed and
        // before the loan of the sequence itself ends.
        dds::DynamicDataLoan element = sequence->LoanValue(i);
        Record record;
        if (!element || !ReadRecord(record, *element, parse, version)) {
            return false;
        }
        records.push_back(std::move(record));
    }
    return true;
}

const RecordParse kIndextedBlob{ZV_PARSER("ParseRTIndextedBlobDynData"), "ParseRTIndextedBlobDynData fail!", nullptr};
const RecordParse kNetworkStatusInfo{ZV_PARSER("ParseNetworkStatusInfoDynData"), "ParseSampleDynData fail!", nullptr};

bool GetRTIndextedBlobVector(std::vector<RTIndextedBlob>& blobs, DynamicData& source, std::uint32_t id,
                             unsigned version) {
    return ReadRecordSequence(blobs, source, id, kIndextedBlob, version);
}

// The compact JSON text of a value; texts that are not UTF-8 get replacement characters rather than failing.
Bytes JsonBytes(const nlohmann::json& value) {
    std::string text;
    try {
        text = Serializer::DumpCompact(value);
    } catch (const std::exception&) {
        text = Serializer::DumpCompactReplacing(value);
    }
    return Bytes(text.begin(), text.end());
}

// How a filled record becomes the attribute value. It is a template argument, so the branch not
// taken is not instantiated, and a record needs support for its own form only.
enum class Form { Image, Json };

template <class Record, Form form>
DynDataParserFunc RecordReader(RecordParse parse) {
    return [parse](AttributeData& target, DynamicData* sample, const DynMemberRef& member, const unsigned& version) {
        // Conversion and allocation can throw; the catch turns that into the same false as a
        // failed read, so the caller has one kind of failure to handle.
        try {
            Record record;
            {
                // The block around this loan ends it once the record is filled, so the conversion
                // below works on the copied record alone.
                dds::DynamicDataLoan loan = sample->LoanValue(member.memberId);
                if (!loan || !ReadRecord(record, *loan, parse, version)) {
                    return false;
                }
            }
            if constexpr (form == Form::Image) {
                target.Value = RecordImageOf(record);
            } else {
                nlohmann::json value;
                Serializer::ToJson(value, record);
                target.Value = JsonBytes(value);
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
}

// Needs its own reader because the member is a sequence of records and not one struct. The whole
// list is read first, so one bad element means that no value is stored at all.
bool GetNetworkStatusInfoVector(AttributeData& target, DynamicData* sample, const DynMemberRef& member,
                                const unsigned& version) {
    try {
        std::vector<NetworkStatusInfo> list;
        if (!ReadRecordSequence(list, *sample, member.memberId, kNetworkStatusInfo, version)) {
            return false;
        }
        target.Value = JsonBytes(Serializer::NetworkStatusArray(list));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Answers with an empty function for a family that has no record reader, so the result must be
// tested before it is called.
DynDataParserFunc RecordParser(DynFamily family) {
    using F = DynFamily;
    switch (family) {
        case F::CPUStatistics:
            return RecordReader<RTCPUStatistics, Form::Image>({ZV_PARSER("ParseCPUStatisticsDynData"),
                                                               "SetCPUStatisticsDynData fail!",
                                                               "SetCPUStatisticsDynData func not found! DataType:"});
        case F::CommandReply:
            return RecordReader<RTCommandReply, Form::Image>({ZV_PARSER("ParseCommandReplyDynData"),
                                                              "SetRTCommandReplyDynData fail!",
                                                              "SetRTCommandReplyDynData func not found! DataType:"});
        case F::DirectCmdPollST:
            return RecordReader<DirectCmdPollST, Form::Image>(
                {ZV_PARSER("ParseDirectCmdPollSTDynData"), "ParseDirectCmdPollSTDynData fail!",
                 "ParseDirectCmdPollSTDynData func not found! DataType:"});
        case F::RedundancyInfo:
            return RecordReader<RedundancyInfo, Form::Image>({ZV_PARSER("ParseRedundancyInfoDynData"),
                                                              "SetRedundancyInfoDynTypefail!",
                                                              "SetRedundancyInfoDynData func not found! DataType:"});
        case F::TaskRunState:
            return RecordReader<TaskRunState, Form::Image>({ZV_PARSER("ParseTaskRunStateDynData"),
                                                            "SetTaskRunStateDynData fail!",
                                                            "SetTaskRunStateDynData func not found! DataType:"});
        case F::SessionDisconnectInfo:
            return RecordReader<SessionDisconnectInfo, Form::Json>(
                {ZV_PARSER("ParseSessionDisconnectInfoDynData"), "ParseSessionDisconnectInfoDynData fail!",
                 "ParseSessionDisconnectInfoDynData func not found! DataType:"});
        // This record and the next two pass null as the last text, so a member code without a
        // reader is not logged by its code and ends as a plain false from ReadField.
        case F::RTSPBlob:
            return RecordReader<RTSPBlob, Form::Json>(
                {ZV_PARSER("ParseRTSPBlobDynData"), "ParseRTSPBlobDynData fail!", nullptr});
        case F::TraceFileChangeInfo:
            return RecordReader<TraceFileChangeInfo, Form::Json>(
                {ZV_PARSER("ParseTraceFileChangeInfoDynData"), "ParseTraceFileChangeInfoDynData fail!", nullptr});
        case F::TraceValue:
            return RecordReader<TraceValue, Form::Json>(
                {ZV_PARSER("ParseTraceValueDynData"), "ParseTraceValueDynData fail!", nullptr});
        case F::NetworkStatusInfos:
            return GetNetworkStatusInfoVector;
        default:
            return nullptr;
    }
}

}  // namespace Varnix::PF::DDSAgent
