/*
 * Turns one member of a received dynamic sample into the raw bytes kept in an AttributeData.
 * ParseDynData maps the member's type name to a numeric code, finds the reader for that code in a
 * table and runs it. The table is built once, on first use, from the member families: a record
 * reader is taken where there is one, otherwise a plain reader from this file. The plain readers
 * fetch into a local value first and touch the target last, so a refused read keeps the earlier
 * bytes.
 */
#include "DynTypeParser.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/LogStatement.h"
#include "objectmodel/MemberTypeTable.h"

namespace Varnix::PF::DDSAgent {

namespace {

using dds::DynamicData;
using dds::kAllItems;
using Bytes = std::vector<std::uint8_t>;

template <class T>
void StoreScalar(AttributeData& target, const T& value) {
    // The resize comes first because memcpy needs the room. Bytes are copied in the host's order:
    // on a little-endian host the 16-bit value 0x0102 is stored as 02 01.
    target.Value.resize(sizeof(T));
    std::memcpy(target.Value.data(), &value, sizeof(T));
}

// The getter is a template argument, not a captured value, so the returned lambda has no state. T
// must match the getter's output type and also fixes the stored width, for example 2 bytes for
// std::int16_t and 8 for std::int64_t.
template <class T, int (DynamicData::*Getter)(T&, dds::MemberId) const>
DynDataParserFunc ScalarReader() {
    return [](AttributeData& target, DynamicData* sample, const DynMemberRef& member, const unsigned&) {
        T value{};
        if ((sample->*Getter)(value, member.memberId) != 0) {
            return false;
        }
        StoreScalar(target, value);
        return true;
    };
}

// Reads the borrowed member with read(loan, value); false when the loan or the read is refused.
template <class Read>
bool ReadLoaned(AttributeData& target, DynamicData* sample, std::uint32_t memberId, Read read) {
    dds::DynamicDataLoan loan = sample->LoanValue(memberId);
    if (!loan) {
        return false;
    }
    // read fills this buffer instead of the target, because it may fail halfway; the target is
    // replaced only after success.
    Bytes value;
    if (!read(*loan, value)) {
        return false;
    }
    target.Value = std::move(value);
    return true;
}

bool ReadBytes(DynamicData& loan, Bytes& value) { return loan.GetUint8SequenceValue(value, kAllItems) == 0; }

bool GetStringOrBytes(AttributeData& target, DynamicData* sample, const DynMemberRef& member, const unsigned&) {
    // A length other than 0 and kLongStringLength marks a member held as bytes, so it is borrowed
    // and read as a byte sequence; the two exceptions are read as a string.
    if (member.length != 0 && member.length != kLongStringLength) {
        return ReadLoaned(target, sample, member.memberId, ReadBytes);
    }
    std::string text;
    if (sample->GetStringValue(text, member.memberId) != 0) {
        return false;
    }
    // An empty text becomes a single zero byte, so this branch never yields an empty Value; "ab"
    // becomes 61 62 without a terminator.
    target.Value = text.empty() ? Bytes{0} : Bytes(text.begin(), text.end());
    return true;
}

bool GetUInt8Sequence(AttributeData& target, DynamicData* sample, const DynMemberRef& member, const unsigned&) {
    return ReadLoaned(target, sample, member.memberId, ReadBytes);
}

bool GetUInt16Sequence(AttributeData& target, DynamicData* sample, const DynMemberRef& member, const unsigned&) {
    return ReadLoaned(target, sample, member.memberId, [](DynamicData& loan, Bytes& value) {
        std::vector<std::uint16_t> words;
        if (loan.GetUint16SequenceValue(words, kAllItems) != 0) {
            return false;
        }
        value.resize(words.size() * sizeof(std::uint16_t));
        std::memcpy(value.data(), words.data(), value.size());
        return true;
    });
}

bool GetUInt8Array16(AttributeData& target, DynamicData* sample, const DynMemberRef& member, const unsigned&) {
    return ReadLoaned(target, sample, member.memberId, [](DynamicData& loan, Bytes& value) {
        value.assign(kByteArrayItems, 0);
        for (std::uint32_t i = 0; i < kByteArrayItems; ++i) {
            loan.GetUint8Value(value[i], i);  // an item the array does not have stays 0
        }
        return true;
    });
}

void AppendLine(Bytes& value, const std::string& text) {
    value.insert(value.end(), text.begin(), text.end());
    value.push_back('\n');
}

// Each text gets a closing newline, the last one too: "a" and "b" give a, newline, b, newline. An
// empty sequence gives an empty Value.
bool GetStringSequence(AttributeData& target, DynamicData* sample, const DynMemberRef& member, const unsigned&) {
    return ReadLoaned(target, sample, member.memberId, [](DynamicData& loan, Bytes& value) {
        std::vector<std::string> texts;
        loan.GetStringSequenceValue(texts, kAllItems);
        for (const std::string& text : texts) {
            AppendLine(value, text);
        }
        return true;
    });
}

bool GetStringMap(AttributeData& target, DynamicData* sample, const DynMemberRef& member, const unsigned&) {
    return ReadLoaned(target, sample, member.memberId, [](DynamicData& loan, Bytes& value) {
        // Collecting into a std::map first puts the output in key order, whatever order the items
        // arrive in; for a repeated key the last text wins.
        std::map<std::string, std::string> pairs;
        const std::uint32_t count = loan.GetItemCount();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string key;
            std::string text;
            // Pair i has its key at id 2i and its text at 2i + 1, so the second pair is read from
            // ids 2 and 3.
            loan.GetStringValue(key, 2 * i);
            loan.GetStringValue(text, 2 * i + 1);
            pairs[key] = std::move(text);
        }
        for (const auto& [key, text] : pairs) {
            AppendLine(value, key);
            AppendLine(value, text);
        }
        return true;
    });
}

DynDataParserFunc PlainReader(DynFamily family) {
    using F = DynFamily;
    switch (family) {
        case F::UInt8:
            return ScalarReader<std::uint8_t, &DynamicData::GetUint8Value>();
        case F::Int8:
            return ScalarReader<std::uint8_t, &DynamicData::GetByteValue>();
        case F::Char8:
            return ScalarReader<char, &DynamicData::GetChar8Value>();
        case F::Bool:
            return ScalarReader<bool, &DynamicData::GetBoolValue>();
        case F::Int16:
            return ScalarReader<std::int16_t, &DynamicData::GetInt16Value>();
        case F::UInt16:
            return ScalarReader<std::uint16_t, &DynamicData::GetUint16Value>();
        case F::Int32:
            return ScalarReader<std::int32_t, &DynamicData::GetInt32Value>();
        case F::UInt32:
            return ScalarReader<std::uint32_t, &DynamicData::GetUint32Value>();
        case F::Int64:
            return ScalarReader<std::int64_t, &DynamicData::GetInt64Value>();
        case F::UInt64:
            return ScalarReader<std::uint64_t, &DynamicData::GetUint64Value>();
        case F::Float32:
            return ScalarReader<float, &DynamicData::GetFloat32Value>();
        case F::Float64:
            return ScalarReader<double, &DynamicData::GetFloat64Value>();
        case F::String:
            return GetStringOrBytes;
        case F::ByteSequence:
            return GetUInt8Sequence;
        case F::StringSequence:
            return GetStringSequence;
        case F::StringMap:
            return GetStringMap;
        case F::ByteArray:
            return GetUInt8Array16;
        case F::WordArray:
            return GetUInt16Sequence;
        // MakeParserMap comes here only for families that RecordParser declined, so an empty
        // function means that neither side has a reader.
        default:
            return nullptr;
    }
}

std::map<std::uint32_t, DynDataParserFunc> MakeParserMap() {
    std::map<std::uint32_t, DynDataParserFunc> map;
    for (const auto& [code, family] : DynMemberFamilies()) {
        DynDataParserFunc reader = RecordParser(family);
        map.emplace(code, reader ? std::move(reader) : PlainReader(family));
    }
    return map;
}

}  // namespace

const std::map<std::uint32_t, DynDataParserFunc>& DynDataParserMap() {
    // A local static is initialised once even when several threads arrive together, and it is
    // const afterwards, so lookups need no lock.
    static const std::map<std::uint32_t, DynDataParserFunc> map = MakeParserMap();
    return map;
}

bool DynTypeParser::ParseDynData(AttributeData& target, dds::DynamicData* sample, const DynMemberRef& member,
                                 const unsigned& modelVersion) {
    const auto& readers = DynDataParserMap();
    const auto found = readers.find(Serializer::GetMemberTypeId(member.typeName));
    if (found == readers.end()) {
        ZV_LOG(Error, "Varnix::PF::DDSAgent::DynTypeParser::ParseDynData",
               "DynType parse func not found! DataType:", member.typeName);
        return false;
    }
    return found->second(target, sample, member, modelVersion);
}

}  // namespace Varnix::PF::DDSAgent
