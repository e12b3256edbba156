/*
 * Writes C++ attribute values into the members of a dynamic sample. DynDataAssignorMap gives one
 * writer for each known member type code, taken from RecordAssignor when that has one for the
 * family and from PlainWriter otherwise. A writer receives the value as an untyped address and
 * trusts its family for the real type, so code and value must belong together. Scalars are set
 * directly on the sample, while arrays, sequences and maps go through a borrowed member that is
 * cleared first.
 */
#include "ddsagent/DynTypeAssignor.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "objectmodel/ByteBool.h"

namespace Varnix::PF::DDSAgent {

namespace {

using dds::DynamicData;
using dds::kAllItems;

// Copies the bytes instead of casting the pointer, so the address need not be aligned for T. T
// must be trivially copyable, and sizeof(T) bytes must be readable there.
template <class T>
T ValueAt(const unsigned char* address) {
    T value;
    std::memcpy(&value, address, sizeof(T));
    return value;
}

// The setter is a template argument, so the returned lambda captures nothing and the setter's type
// fixes how many bytes are read.
template <class T, int (DynamicData::*Setter)(T, dds::MemberId)>
DynDataAssignorFunc ScalarWriter() {
    return [](DynamicData* target, unsigned char* value, const DynMemberRef& member, const unsigned&) {
        return (target->*Setter)(ValueAt<T>(value), member.memberId) == 0;
    };
}

bool SetBool(DynamicData* target, unsigned char* value, const DynMemberRef& member, const unsigned&) {
    // Only the lowest bit counts: 1 and 3 give true, 0 and 2 give false.
    return target->SetBoolValue((ValueAt<std::uint8_t>(value) & 1) != 0, member.memberId) == 0;
}

// Writes into the borrowed, cleared member with write(loan); false when the loan is refused.
template <class Write>
bool WriteLoaned(DynamicData* target, std::uint32_t memberId, Write write) {
    dds::DynamicDataLoan loan = target->LoanValue(memberId);
    if (!loan) {
        return false;
    }
    // Clearing comes before the write because a map write only adds pairs, and pairs from an
    // earlier write would otherwise remain. It also means that a write refused later leaves the
    // member without its former content.
    loan->ClearAllValues();
    return write(*loan);
}

// Writes count items item(i) with set, stopping at the first refusal.
template <class Item, class Set>
bool WriteItems(std::uint32_t count, Item item, Set set) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (set(item(i), i) != 0) {
            return false;
        }
    }
    return true;
}

bool SetString(DynamicData* target, unsigned char* value, const DynMemberRef& member, const unsigned&) {
    // The address is that of a live std::string object, not of its characters.
    const std::string& text = *reinterpret_cast<const std::string*>(value);
    // This test must match the one in PlainType, which declares a string for these two lengths and
    // a byte array for others. With length 8, "abc" is written as its three characters and five
    // zeros, and a text of ten characters loses its last two.
    if (member.length == 0 || member.length == kLongStringLength) {
        return target->SetStringValue(text, member.memberId) == 0;
    }
    // The text as that many bytes, zero after its end.
    return WriteLoaned(target, member.memberId, [&](DynamicData& bytes) {
        return WriteItems(
            member.length, [&](std::uint32_t i) { return i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0; },
            [&](std::uint8_t byte, std::uint32_t i) { return bytes.SetUint8Value(byte, i); });
    });
}

bool SetUInt8Array(DynamicData* target, unsigned char* value, const DynMemberRef& member, const unsigned&) {
    // The value must be a whole std::array of this size, as exactly kByteArrayItems bytes are read
    // from it.
    const auto& items = *reinterpret_cast<const std::array<std::uint8_t, kByteArrayItems>*>(value);
    return WriteLoaned(target, member.memberId, [&](DynamicData& array) {
        return WriteItems(
            kByteArrayItems, [&](std::uint32_t i) { return items[i]; },
            [&](std::uint8_t byte, std::uint32_t i) { return array.SetUint8Value(byte, i); });
    });
}

bool SetUInt16Array(DynamicData* target, unsigned char* value, const DynMemberRef& member, const unsigned&) {
    const auto& words = *reinterpret_cast<const std::array<std::uint16_t, kWordArrayItems>*>(value);
    // The same default as in PlainType, so the count written equals the size of the declared
    // array. A smaller count sends only the first words, and a larger one is filled up with zeros.
    const std::uint32_t count = member.length == 0 ? kWordArrayItems : member.length;
    return WriteLoaned(target, member.memberId, [&](DynamicData& array) {
        return WriteItems(
            count, [&](std::uint32_t i) { return i < words.size() ? words[i] : std::uint16_t{0}; },
            [&](std::uint16_t word, std::uint32_t i) { return array.SetUint16Value(word, i); });
    });
}

// A sequence member holding the items, refused above the sequence's bound.
template <class Item, int (DynamicData::*Append)(const std::vector<Item>&, dds::MemberId)>
bool SetSequence(DynamicData* target, unsigned char* value, const DynMemberRef& member, const unsigned&) {
    const auto& items = *reinterpret_cast<const std::vector<Item>*>(value);
    return WriteLoaned(target, member.memberId, [&](DynamicData& sequence) {
        // A vector exactly as long as the bound is still accepted. The size is compared first, so
        // an oversized one is never handed to the setter, though the member has already been
        // cleared by then.
        return items.size() <= sequence.GetSequenceBound() && (sequence.*Append)(items, kAllItems) == 0;
    });
}

bool SetStringMap(DynamicData* target, unsigned char* value, const DynMemberRef& member, const unsigned&) {
    const auto& pairs = *reinterpret_cast<const std::map<std::string, std::string>*>(value);
    return WriteLoaned(target, member.memberId, [&](DynamicData& map) {
        // The pairs go in by key order, and an empty map leaves the member cleared and counts as
        // success.
        for (const auto& [key, text] : pairs) {
            map.AddStringMapData(key, text);
        }
        return true;
    });
}

DynDataAssignorFunc PlainWriter(DynFamily family) {
    using F = DynFamily;
    switch (family) {
        // Both are a single byte, and the setter takes the bits as they are, so the sign makes no
        // difference here.
        case F::UInt8:
        case F::Int8:
            return ScalarWriter<std::uint8_t, &DynamicData::SetByteValue>();
        case F::Char8:
            return ScalarWriter<char, &DynamicData::SetChar8Value>();
        case F::Bool:
            return SetBool;
        case F::Int16:
            return ScalarWriter<std::int16_t, &DynamicData::SetInt16Value>();
        case F::UInt16:
            return ScalarWriter<std::uint16_t, &DynamicData::SetUint16Value>();
        case F::Int32:
            return ScalarWriter<std::int32_t, &DynamicData::SetInt32Value>();
        case F::UInt32:
            return ScalarWriter<std::uint32_t, &DynamicData::SetUint32Value>();
        case F::Int64:
            return ScalarWriter<std::int64_t, &DynamicData::SetInt64Value>();
        case F::UInt64:
            return ScalarWriter<std::uint64_t, &DynamicData::SetUint64Value>();
        case F::Float32:
            return ScalarWriter<float, &DynamicData::SetFloat32Value>();
        case F::Float64:
            return ScalarWriter<double, &DynamicData::SetFloat64Value>();
        case F::String:
            return SetString;
        case F::ByteSequence:
            return SetSequence<std::uint8_t, &DynamicData::SetUint8SequenceValue>;
        case F::StringSequence:
            return SetSequence<std::string, &DynamicData::SetStringSequenceValue>;
        case F::StringMap:
            return SetStringMap;
        case F::ByteArray:
            return SetUInt8Array;
        case F::WordArray:
            return SetUInt16Array;
        default:
            return nullptr;
    }
}

std::map<std::uint32_t, DynDataAssignorFunc> MakeAssignorMap() {
    std::map<std::uint32_t, DynDataAssignorFunc> map;
    for (const auto& [code, family] : DynMemberFamilies()) {
        // The record writer is asked for first; PlainWriter answers only for the families that
        // have none.
        DynDataAssignorFunc writer = RecordAssignor(family);
        map.emplace(code, writer ? std::move(writer) : PlainWriter(family));
    }
    return map;
}

}  // namespace

// Built on the first call and then shared unchanged. Initialisation of a local static is
// thread-safe, and the returned reference stays valid until the program ends.
const std::map<std::uint32_t, DynDataAssignorFunc>& DynDataAssignorMap() {
    static const std::map<std::uint32_t, DynDataAssignorFunc> map = MakeAssignorMap();
    return map;
}

}  // namespace Varnix::PF::DDSAgent
