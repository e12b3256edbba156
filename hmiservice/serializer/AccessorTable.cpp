/*
 * Builds, at compile time, the choice of codec for each member type id and keeps the result in one
 * sorted table. `MemberType` gives the C++ type of an id, `FamilyOf` maps that type to a codec,
 * and `EntryFor` packs the codec's functions and sizes into an entry. The table is made on first
 * use and stays constant, so pointers to its entries remain valid. Lookup is a binary search and
 * therefore depends on the ids being in ascending order.
 */
#include "serializer/AccessorTable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "objectmodel/ByteBool.h"
#include "objectmodel/MemberTypeTraits.h"
#include "ArrayAccessors.h"
#include "MapAccessors.h"
#include "ObjectAccessors.h"
#include "RecordAccessors.h"
#include "CodecAccessors.h"
#include "ScalarAccessors.h"
#include "serializer/Serialize.h"
#include "StringAccessors.h"
#include "VectorAccessors.h"

namespace Varnix::PF::Serializer {
namespace {

// The family of a member follows from the C++ type its field has in the data classes.
template <std::size_t Bytes>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
    using type = unsigned char;
};
template <>
struct UnsignedOfSize<2> {
    using type = unsigned short;
};
template <>
struct UnsignedOfSize<4> {
    using type = unsigned int;
};
template <>
struct UnsignedOfSize<8> {
    using type = std::uint64_t;
};

template <class M>
struct FamilyOf {  // a value record held by value
    using type = RecordCodec<M>;
};

// Only the size matters here, not the signedness or the kind of number: a float and a 4-byte
// enumeration both use the codec for `unsigned int`. A size other than 1, 2, 4 or 8 does not
// compile, because `UnsignedOfSize` has no definition for it.
template <class M>
requires std::is_arithmetic_v<M> || std::is_enum_v<M> || std::is_same_v<M, ByteBool>
struct FamilyOf<M> {  // numbers, enumerations and truth values move as their bytes
    using Unsigned = typename UnsignedOfSize<sizeof(M)>::type;
    using type = UintCodec<Unsigned>;
};

template <>
struct FamilyOf<std::string> {
    using type = StringCodec;
};

template <>
struct FamilyOf<RTObjectData*> {
    using type = ObjectCodec;
};

template <class E>
struct FamilyOf<std::vector<E>> {
    using type = VectorCodec<E>;
};

// As a full specialization this wins over the one for `std::vector<E>`, so vectors of object
// pointers do not reach `VectorCodec`.
template <>
struct FamilyOf<std::vector<RTObjectData*>> {
    using type = ObjectVectorCodec;
};

template <class K, class V>
struct FamilyOf<std::map<K, V>> {
    using type = MapCodec<K, V>;
};

template <class E, std::size_t N>
struct FamilyOf<std::array<E, N>> {
    using type = ArrayCodec<E, N>;
};

template <std::uint32_t MemberTypeId>
AccessorFamilyEntry EntryFor() {
    using C = typename FamilyOf<MemberType<MemberTypeId>>::type;
    // The lambdas capture nothing, so they convert to plain function pointers. The zeros are the
    // values kept by a codec that declares neither a fixed size nor a record class.
    AccessorFamilyEntry entry{MemberTypeId,
                              [](void* address, std::uint32_t version, IBuffer& buffer, Context& context) -> IGetData* {
                                  return new CodecGetter<&C::Write>(address, version, buffer, context);
                              },
                              [](void* address, std::uint32_t version, IBuffer& buffer, Context& context) -> ISetData* {
                                  return new CodecSetter<&C::Read>(address, version, buffer, context);
                              },
                              &C::Write,
                              &C::Read,
                              0,
                              0,
                              0,
                              0};
    // Tests whether the codec declares a fixed size. An array of four 4-byte elements gives 16; a
    // codec without the constant leaves 0, which the search for fixed runs takes as not fixed.
    if constexpr (requires { C::kFixedBytes; }) {
        entry.fixedBytes = C::kFixedBytes;
        entry.fixedWritten = C::kWritten;
        entry.fixedRead = C::kRead;
    }
    if constexpr (requires { C::kRecordClassId; }) entry.recordClassId = C::kRecordClassId;
    return entry;
}

template <std::size_t... I>
std::vector<AccessorFamilyEntry> BuildTable(std::index_sequence<I...>) {
    // The entries follow the order of `kMemberTypeIds`, and nothing sorts them later, so that list
    // has to be ascending for `FindAccessorFamily` to work.
    return {EntryFor<kMemberTypeIds[I]>()...};
}

}  // namespace

const std::vector<AccessorFamilyEntry>& AccessorTable() {
    static const std::vector<AccessorFamilyEntry> table =
        BuildTable(std::make_index_sequence<std::size(kMemberTypeIds)>{});
    return table;
}

const AccessorFamilyEntry* FindAccessorFamily(std::uint32_t memberTypeId) {
    const std::vector<AccessorFamilyEntry>& table = AccessorTable();
    const auto found =
        std::lower_bound(table.begin(), table.end(), memberTypeId,
                         [](const AccessorFamilyEntry& entry, std::uint32_t id) { return entry.memberTypeId < id; });
    // `lower_bound` stops at the first id that is not smaller, which may be a different one. With
    // ids 25, 27 and 37, a search for 26 stops at 27 and the comparison turns that into null.
    return found != table.end() && found->memberTypeId == memberTypeId ? &*found : nullptr;
}

}  // namespace Varnix::PF::Serializer
