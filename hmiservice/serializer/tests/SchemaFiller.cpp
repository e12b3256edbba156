/*
 * Turns a running counter into member values, choosing the kind of value from the member's C++
 * type. The schema walk in Fill hands a member's type id and address to FillMember, whose table
 * recovers the type and calls FillValue. That function recurses into containers and goes back to
 * Fill for nested records and, through MakeObject, for pointer members. Runtime objects made on
 * the way belong to the filler, so it must outlive any use of the pointers it stored.
 */
#include "SchemaFiller.h"

#include <array>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "objectmodel/ByteBool.h"
#include "objectmodel/MemberTypeTraits.h"
#include "objectmodel/ObjectFactories.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V>
struct IsMap<std::map<K, V>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class E, std::size_t N>
struct IsArray<std::array<E, N>> : std::true_type {};

// Classes of runtime objects that pointer members receive: the root itself and a session, both known
// to every project version.
constexpr std::uint32_t kObjectClasses[] = {1, 901};

template <class M>
void FillValue(SchemaFiller& filler, M& value) {
    if constexpr (std::is_same_v<M, ByteBool>) {
        value = (filler.Next() & 1) != 0;
    } else if constexpr (std::is_enum_v<M>) {
        value = static_cast<M>(filler.Next() & 0xFFFF);
    } else if constexpr (std::is_arithmetic_v<M>) {
        // Seven bits keep the value within 0 to 127, which fits even a signed one-byte type;
        // values repeat once the counter has moved on by 128.
        value = static_cast<M>(filler.Next() & 0x7F);
    } else if constexpr (std::is_same_v<M, std::string>) {
        value = "v" + std::to_string(filler.Next());
    } else if constexpr (std::is_same_v<M, RTObjectData*>) {
        // A counter of 1 gives an object of class 901, a counter of 2 one of class 1.
        value = filler.MakeObject(kObjectClasses[filler.Next() % std::size(kObjectClasses)]);
    } else if constexpr (IsVector<M>::value) {
        value.resize(2);
        for (auto& element : value) FillValue(filler, element);
    } else if constexpr (IsMap<M>::value) {
        // The key is filled before its value, so a string map begun at counter 1 holds v1 with v2
        // and v3 with v4.
        for (int i = 0; i < 2; ++i) {
            typename M::key_type key{};
            FillValue(filler, key);
            FillValue(filler, value[key]);
        }
    } else if constexpr (IsArray<M>::value) {
        for (auto& element : value) FillValue(filler, element);
    } else {
        filler.Fill(value);
    }
}

using FillFunction = void (*)(SchemaFiller&, void*);

template <std::size_t... I>
std::map<std::uint32_t, FillFunction> BuildFillers(std::index_sequence<I...>) {
    // The lambda captures nothing, so it converts to the plain function pointer the table stores.
    return {{kMemberTypeIds[I], [](SchemaFiller& filler, void* address) {
                 FillValue(filler, *static_cast<MemberType<kMemberTypeIds[I]>*>(address));
             }}...};
}

const std::map<std::uint32_t, FillFunction>& Fillers() {
    static const auto fillers = BuildFillers(std::make_index_sequence<std::size(kMemberTypeIds)>{});
    return fillers;
}

}  // namespace

SchemaFiller::~SchemaFiller() {
    for (RTObjectData* object : mObjects) delete object;
}

// A type id outside the table makes at() throw instead of leaving the member silently unfilled.
void SchemaFiller::FillMember(std::uint32_t memberTypeId, void* address) { Fillers().at(memberTypeId)(*this, address); }

RTObjectData* SchemaFiller::MakeObject(std::uint32_t classId) {
    RTObjectData* object = nullptr;
    CreateObjectDataByClassId(object, classId);
    mObjects.push_back(object);
    Fill(*object);
    return object;
}

}  // namespace Varnix::PF::Serializer::Testing
