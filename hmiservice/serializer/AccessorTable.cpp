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

template <class Getter, class Setter>
struct Family {
    using GetterType = Getter;
    using SetterType = Setter;
};

template <class M>
struct FamilyOf {  // a value record held by value
    using type = Family<GetCompositeTypeData<M>, SetCompositeTypeData<M>>;
};

template <class M>
requires std::is_arithmetic_v<M> || std::is_enum_v<M> || std::is_same_v<M, ByteBool>
struct FamilyOf<M> {  // numbers, enumerations and truth values move as their bytes
    using Unsigned = typename UnsignedOfSize<sizeof(M)>::type;
    using type = Family<GetUintData<Unsigned>, SetUintData<Unsigned>>;
};

template <>
struct FamilyOf<std::string> {
    using type = Family<GetStringData, SetStringData>;
};

template <>
struct FamilyOf<RTObjectData*> {
    using type = Family<GetRTObjectData, SetRTObjectData>;
};

template <class E>
struct FamilyOf<std::vector<E>> {
    using type = Family<GetVecCompositeTypeData<E>, SetVecCompositeTypeData<E>>;
};

template <>
struct FamilyOf<std::vector<RTObjectData*>> {
    using type = Family<GetVecRTObjectData, SetVecRTObjectData>;
};

template <class K, class V>
struct FamilyOf<std::map<K, V>> {
    using type = Family<GetMapCompositeTypeData<K, V>, SetMapCompositeTypeData<K, V>>;
};

template <class E, std::size_t N>
struct FamilyOf<std::array<E, N>> {
    using type = Family<GetArrayCompositeTypeData<E, N>, SetArrayCompositeTypeData<E, N>>;
};

// Runs an accessor of type A once through `call`, made on the stack; an accessor compiled elsewhere
// brings its own Run.
template <class A, auto call>
ResultCode RunOnce(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
    if constexpr (requires { &A::Run; }) {
        return A::Run(address, version, buffer, context);
    } else {
        A accessor(address, version, buffer, context);
        return (accessor.*call)();
    }
}

template <std::uint32_t MemberTypeId>
AccessorFamilyEntry EntryFor() {
    using F = typename FamilyOf<MemberType<MemberTypeId>>::type;
    return {MemberTypeId,
            [](void* address, std::uint32_t version, IBuffer& buffer, Context& context) -> IGetData* {
                return new typename F::GetterType(address, version, buffer, context);
            },
            [](void* address, std::uint32_t version, IBuffer& buffer, Context& context) -> ISetData* {
                return new typename F::SetterType(address, version, buffer, context);
            },
            &RunOnce<typename F::GetterType, &F::GetterType::GetData>,
            &RunOnce<typename F::SetterType, &F::SetterType::SetData>};
}

template <std::size_t... I>
std::vector<AccessorFamilyEntry> BuildTable(std::index_sequence<I...>) {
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
    return found != table.end() && found->memberTypeId == memberTypeId ? &*found : nullptr;
}

}  // namespace Varnix::PF::Serializer
